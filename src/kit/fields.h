// Reading the parameter text: fixed-position fields, ';'-separated fields,
// the station-address rule, hex pairs and dates. Nothing here reads past
// the text area or (for the field walkers) past the text's NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/request.h"
#include "kit/codecs.h"

namespace orvi::fields {

// One character alone through the standard text-to-integer conversion:
// '0'..'9' give 0..9, anything else 0.
constexpr uint8_t digitValue(char c) { return c >= '0' && c <= '9' ? static_cast<uint8_t>(c - '0') : 0; }

// '0'..'9', 'A'..'F', 'a'..'f'.
constexpr bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Two characters at pos through the standard conversion, low 8 bits ("05"
// 5, "5;" 5, "-1" 0xFF).
inline uint8_t twoDigits(const Request& rb, size_t pos) {
    const std::string_view s = rb.textSlice(pos, 2);
    return static_cast<uint8_t>(boundedAtoi(s.data(), s.size()) & 0xFF);
}

// The same over a text that may end early (characters past its end read
// as absent).
inline uint8_t twoDigits(std::string_view text, size_t pos) {
    const std::string_view s = pos < text.size() ? text.substr(pos, 2) : std::string_view{};
    return static_cast<uint8_t>(boundedAtoi(s.data(), s.size()) & 0xFF);
}

// The station-address rule: up to three leading digits, none gives 0, low
// 8 bits.
inline uint8_t station(const char* p) {
    const int v = leadingDigits(p, 3);
    return static_cast<uint8_t>((v < 0 ? 0 : v) & 0xFF);
}

// Two characters at pos as a hex pair, by hexPairToByteAlt.
inline uint8_t hexPair(const Request& rb, size_t pos) {
    const std::string_view s = rb.textSlice(pos, 2);
    const char pair[2] = {s.size() > 0 ? s[0] : '\0', s.size() > 1 ? s[1] : '\0'};
    return codec::hexPairToByteAlt(pair);
}

// The standard conversion of a whole field into an unsigned number:
// leading blanks, an optional '+', digits up to the first non-digit.
// False for a '-' sign or a value above max.
inline bool unsignedField(std::string_view f, uint64_t max, uint64_t& value) {
    size_t i = 0;
    while (i < f.size() && (f[i] == ' ' || (f[i] >= '\t' && f[i] <= '\r'))) ++i;
    if (i < f.size() && f[i] == '-') return false;
    if (i < f.size() && f[i] == '+') ++i;
    uint64_t v = 0;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(f[i] - '0');
        if (v > max) return false;
    }
    value = v;
    return true;
}

// Walks a text (up to its NUL) field by field.
class Cursor {
public:
    explicit Cursor(std::string_view text, size_t pos = 0) : text_(text), pos_(pos) {}
    // Characters up to the next ';' (or the end); steps past the ';'.
    std::string_view next() {
        if (pos_ >= text_.size()) {
            pos_ = text_.size() + 1;
            return {};
        }
        size_t end = text_.find(';', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view f = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return f;
    }
    // The character at the cursor (NUL past the end); steps over it.
    char take() {
        char c = pos_ < text_.size() ? text_[pos_] : '\0';
        ++pos_;
        return c;
    }
    size_t pos() const { return pos_; }
    // The rest of the text from the cursor.
    std::string_view rest() const { return pos_ < text_.size() ? text_.substr(pos_) : std::string_view{}; }

private:
    std::string_view text_;
    size_t pos_;
};

// Day of the year (1 January = 1) of a Gregorian date; 0 when the date
// does not exist.
constexpr int dayOfYear(int year, int month, int day) {
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    auto length = [&](int m) { return kDays[m - 1] + (m == 2 && leap ? 1 : 0); };
    if (day > length(month)) return 0;
    int n = day;
    for (int m = 1; m < month; ++m) n += length(m);
    return n;
}

}  // namespace orvi::fields
