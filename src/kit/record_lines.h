// Record lines and record files: the pieces every collection shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/request.h"
#include "kit/codecs.h"
#include "transport/record_file.h"

namespace orvi {

// Builds one record line into a fixed buffer; never writes past it (what
// does not fit is cut, and the line still ends with its NUL).
template <size_t N>
class RecordLine {
public:
    RecordLine() { buf_[0] = '\0'; }
    // value in decimal, cut or left-padded with '0' to width (padDigits).
    RecordLine& dec(int64_t value, int width) {
        char digits[24] = {};
        codec::padDigits(value, digits, 10, width < 23 ? width : 23);
        return text(std::string_view(digits, static_cast<size_t>(width < 23 ? width : 23)));
    }
    // Two digits of a byte's decimal form ("%02u", cut to its first two).
    RecordLine& twoDigits(uint8_t value) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02u", static_cast<unsigned>(value));
        return text(std::string_view(digits, 2));
    }
    RecordLine& text(std::string_view s) {
        for (char c : s)
            if (n_ + 1 < N) buf_[n_++] = c;
        buf_[n_] = '\0';
        return *this;
    }
    RecordLine& end() { return text("\n"); }
    const char* c_str() const { return buf_; }
    std::string_view view() const { return {buf_, n_}; }

private:
    char buf_[N];
    size_t n_ = 0;
};

// The file name of a collection: the parameter text up to the first ';'
// or NUL (at most 255 characters); empty (a new file named after the local
// time, see RecordFileWriter::openOrDefault) when there is none.
inline std::string recordFileNameUpToSeparator(const Request& rb) {
    const std::string_view t = rb.textString();
    size_t n = 0;
    while (n < t.size() && n < 255 && t[n] != ';') ++n;
    return std::string(t.substr(0, n));
}

}  // namespace orvi
