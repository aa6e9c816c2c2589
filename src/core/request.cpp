/*
 * Reads the fixed fields of the request buffer by taking leading digits within fixed widths, so a
 * missing or garbled field yields a fallback value and no read goes past its field. It also parses
 * the IP field as inet_addr-style text and writes the text area so that a terminating NUL always
 * remains.
 */
#include "core/request.h"

#include <climits>
#include <cstring>

namespace orvi {

// Returning -1 tells "no digit" apart from a written 0; with maxDigits 3, "07x" gives 7 and "x12"
// gives -1.
int leadingDigits(const char* p, size_t maxDigits) {
    int v = -1;
    for (size_t i = 0; i < maxDigits && p[i] >= '0' && p[i] <= '9'; ++i)
        v = (v < 0 ? 0 : v * 10) + (p[i] - '0');
    return v;
}

long boundedAtoi(const char* p, size_t maxLen) {
    size_t i = 0;
    while (i < maxLen && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r'))) ++i;
    bool neg = false;
    if (i < maxLen && (p[i] == '+' || p[i] == '-')) neg = p[i++] == '-';
    long long v = 0;
    for (; i < maxLen && p[i] >= '0' && p[i] <= '9'; ++i) {
        // Digits past the cap are consumed but ignored, so the long long never overflows; the
        // result is then clamped, and a negative overflow gives -LONG_MAX.
        if (v < 100000000000LL) v = v * 10 + (p[i] - '0');
    }
    // long has 32 bits on Windows: saturate instead of overflowing.
    if (v > LONG_MAX) v = LONG_MAX;
    return static_cast<long>(neg ? -v : v);
}

int Request::comPort() const {
    int v = leadingDigits(raw_, 3);
    // For example, "300" gives 0 and "12;" gives 12.
    return (v >= 1 && v <= 255) ? v : 0;
}

int Request::addressValue() const {
    int v = leadingDigits(raw_ + 3, 3);
    return v < 0 ? 0 : v;
}

uint16_t Request::tcpPort() const {
    // Four digits at most, so the largest value, 9999, fits the 16-bit result.
    int v = leadingDigits(raw_ + kTcpPortOffset, 4);
    return static_cast<uint16_t>(v < 0 ? 0 : v);
}

std::string Request::ipText() const {
    const char* p = raw_ + kIpOffset;
    size_t n = 0;
    while (n < kIpSize && p[n] != ';' && p[n] != '\0') ++n;
    return std::string(p, n);
}

bool Request::firstDigitTest() const {
    char c = raw_[kIpOffset];
    return c >= '1' && c <= '9';
}

bool Request::dottedQuadTest() const { return parseDottedQuad(ipText()); }

// inet_addr-style: 1 to 4 parts of decimal, octal (0 prefix) or hex (0x
// prefix); the test additionally wants four parts with a non-empty last.
bool parseDottedQuad(std::string_view text, uint32_t* addressOut) {
    uint32_t parts[4] = {};
    size_t count = 0, i = 0;
    while (true) {
        // This also ends an empty text, a trailing dot and a fifth part.
        if (count == 4 || i >= text.size()) return false;
        uint64_t v = 0;
        unsigned base = 10;
        size_t start = i;
        if (text[i] == '0') {
            base = 8;
            ++i;
            if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
                base = 16;
                ++i;
            }
        }
        size_t digits = 0;
        for (; i < text.size(); ++i, ++digits) {
            char c = text[i];
            unsigned d;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
            else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
            else break;
            if (d >= base) return false;
            v = v * base + d;
            if (v > 0xFFFFFFFFull) return false;
        }
        // A lone "0" is a valid octal zero; "0x" with no digits after it, or an empty part, is
        // rejected.
        if (digits == 0 && !(base == 8 && i == start + 1)) return false;
        parts[count++] = static_cast<uint32_t>(v);
        if (i == text.size()) break;
        if (text[i] != '.') return false;
        ++i;
    }
    // Unlike inet_addr, fewer than four parts fail the test, e.g. "10.1".
    if (count != 4) return false;
    for (auto p : parts)
        if (p > 255) return false;
    uint32_t a = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
    if (a == 0xFFFFFFFFu) return false;
    if (addressOut) *addressOut = a;
    return true;
}

std::string_view Request::textString() const {
    const char* t = text();
    size_t n = 0;
    while (n < kTextSize && t[n] != '\0') ++n;
    return {t, n};
}

std::string_view Request::textSlice(size_t pos, size_t len) const {
    if (pos >= kTextSize) return {};
    if (len > kTextSize - pos) len = kTextSize - pos;
    return {text() + pos, len};
}

void Request::clearText() { std::memset(text(), 0, kTextSize); }

void Request::setText(std::string_view s) {
    clearText();
    // At most 1023 bytes are copied, so the NUL written by clearText stays at the end.
    std::memcpy(text(), s.data(), s.size() < kTextSize ? s.size() : kTextSize - 1);
}

void Request::setHex(const uint8_t* bytes, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    clearText();
    // 511 bytes give 1022 hex characters, leaving the last byte NUL.
    if (n > (kTextSize - 1) / 2) n = (kTextSize - 1) / 2;
    char* t = text();
    for (size_t i = 0; i < n; ++i) {
        t[2 * i] = kHex[bytes[i] >> 4];
        t[2 * i + 1] = kHex[bytes[i] & 15];
    }
}

}  // namespace orvi
