// Reading the parameter texts of line 2600: fixed-position fields and
// ';'-separated fields, never past the text area or the text's NUL.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/request.h"
#include "drivers/line2600/line2600.h"

namespace orvi::line2600 {

// Two characters at pos by the standard conversion, low 8 bits ("05" 5,
// "5;" 5, "-1" 0xFF).
inline uint8_t twoDigitField(const Request& rb, size_t pos) {
    std::string_view s = rb.textSlice(pos, 2);
    return static_cast<uint8_t>(boundedAtoi(s.data(), s.size()) & 0xFF);
}

// The station address rule: up to three leading digits, none gives 0,
// low 8 bits.
inline uint8_t stationRule(const char* p) {
    int v = leadingDigits(p, 3);
    return static_cast<uint8_t>((v < 0 ? 0 : v) & 0xFF);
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

// Walks the text (up to its NUL) field by field.
class FieldCursor {
public:
    explicit FieldCursor(std::string_view text, size_t pos = 0) : text_(text), pos_(pos) {}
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

// A command without payload.
inline Status noPayload(const Request&, uint8_t, Frame&) { return kSuccess; }

// A 32-bit number, most significant byte first.
inline void putWord32(Frame& f, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) f.put(static_cast<uint8_t>(v >> shift));
}

}  // namespace orvi::line2600
