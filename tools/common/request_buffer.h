// The 1049-byte request buffer, filled field by field: for the command-line
// host, the demos, benchmarks and tests. Needs only the public header.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "orvi/orvi.h"

namespace orvi::host {

struct RequestBuffer {
    char raw[ORVI_BUFFER_SIZE] = {};

    RequestBuffer() = default;

    // Port and station as three digits; the converter's address (ended by
    // ';' when shorter than its field) and TCP port when tcpPort is not 0.
    RequestBuffer(int com, int station, std::string_view text = {}, std::string_view ip = {}, int tcpPort = 0) {
        setNumber(ORVI_COMPORT_OFFSET, com);
        setNumber(ORVI_ADDRESS_OFFSET, station);
        setText(text);
        setConverter(ip, tcpPort);
    }

    // Every field exactly as given (cut at its size): any text a host may write.
    RequestBuffer(std::string_view com, std::string_view station, std::string_view text, std::string_view ip = {},
                  std::string_view tcpPort = {}) {
        setField(ORVI_COMPORT_OFFSET, ORVI_COMPORT_SIZE, com);
        setField(ORVI_ADDRESS_OFFSET, ORVI_ADDRESS_SIZE, station);
        setText(text);
        setField(ORVI_TCPPORT_OFFSET, ORVI_TCPPORT_SIZE, tcpPort);
        setField(ORVI_IPADDRESS_OFFSET, ORVI_IPADDRESS_SIZE, ip);
    }

    // Writes value into [offset, offset + size), cut at size, the rest zeroed.
    RequestBuffer& setField(size_t offset, size_t size, std::string_view value) {
        std::memset(raw + offset, 0, size);
        if (!value.empty()) std::memcpy(raw + offset, value.data(), std::min(value.size(), size));
        return *this;
    }

    RequestBuffer& setText(std::string_view t) { return setField(ORVI_TEXT_OFFSET, ORVI_TEXT_SIZE, t); }

    RequestBuffer& setConverter(std::string_view ip, int tcpPort) {
        char port[12] = {};
        if (tcpPort) std::snprintf(port, sizeof port, "%d", tcpPort);
        setField(ORVI_TCPPORT_OFFSET, ORVI_TCPPORT_SIZE, port);
        std::string field(ip);
        if (!field.empty() && field.size() < ORVI_IPADDRESS_SIZE) field += ';';
        return setField(ORVI_IPADDRESS_OFFSET, ORVI_IPADDRESS_SIZE, field);
    }

    char* textField() { return raw + ORVI_TEXT_OFFSET; }
    // The text up to its NUL or the end of its field.
    std::string text() const {
        return std::string(raw + ORVI_TEXT_OFFSET, strnlen(raw + ORVI_TEXT_OFFSET, ORVI_TEXT_SIZE));
    }

private:
    void setNumber(size_t offset, int value) {
        char digits[12];
        std::snprintf(digits, sizeof digits, "%03d", value);
        setField(offset, 3, digits);
    }
};

}  // namespace orvi::host
