// A request buffer for tests, filled field by field.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "api/request.h"

namespace orvi::test {

struct Buffer {
    char raw[Request::kSize];

    Buffer() { std::memset(raw, 0, sizeof raw); }
    Buffer(int com, int addr, const std::string& text = "", const std::string& ip = "", int tcpPort = 0) : Buffer() {
        std::snprintf(raw, 4, "%03d", com);
        std::snprintf(raw + 3, 4, "%03d", addr);
        setText(text);
        setIp(ip, tcpPort);
    }
    Buffer& setText(const std::string& t) {
        std::memset(raw + Request::kTextOffset, 0, Request::kTextSize);
        std::memcpy(raw + Request::kTextOffset, t.data(), std::min(t.size(), Request::kTextSize));
        return *this;
    }
    Buffer& setIp(const std::string& ip, int tcpPort) {
        std::memset(raw + Request::kTcpPortOffset, 0, 4 + Request::kIpSize);
        if (tcpPort) {
            char p[8];
            std::snprintf(p, sizeof p, "%d", tcpPort);
            std::memcpy(raw + Request::kTcpPortOffset, p, std::min<size_t>(std::strlen(p), 4));
        }
        std::string field = ip.size() < Request::kIpSize && !ip.empty() ? ip + ";" : ip;
        std::memcpy(raw + Request::kIpOffset, field.data(), std::min(field.size(), Request::kIpSize));
        return *this;
    }
    std::string text() const { return std::string(raw + Request::kTextOffset, strnlen(raw + Request::kTextOffset, Request::kTextSize)); }
    Request request() { return Request(raw); }
};

}  // namespace orvi::test
