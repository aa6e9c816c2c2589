// The host's 1049-byte request buffer: reading its fields, the two
// transport tests, and bounded access to the text area. Nothing here reads
// or writes outside the 1049 bytes, whatever the host wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvi/orvi.h"

namespace orvi {

class Request {
public:
    static constexpr size_t kSize = ORVI_BUFFER_SIZE;
    static constexpr size_t kTextOffset = ORVI_TEXT_OFFSET;
    static constexpr size_t kTextSize = ORVI_TEXT_SIZE;
    static constexpr size_t kTcpPortOffset = ORVI_TCPPORT_OFFSET;
    static constexpr size_t kIpOffset = ORVI_IPADDRESS_OFFSET;
    static constexpr size_t kIpSize = ORVI_IPADDRESS_SIZE;

    explicit Request(char* raw) : raw_(raw) {}

    char* raw() { return raw_; }
    const char* raw() const { return raw_; }

    // Port number 1..255, or 0 when absent or out of range.
    int comPort() const;
    // Leading digits of the address field (0..999, 0 when none).
    int addressValue() const;
    // The station address: addressValue() modulo 256.
    uint8_t address() const { return static_cast<uint8_t>(addressValue() & 0xFF); }
    uint16_t tcpPort() const;
    // Up to 15 characters before the first ';' (or NUL).
    std::string ipText() const;
    // First character of the IP text is '1'..'9'.
    bool firstDigitTest() const;
    // The IP text is a dotted quad with a non-empty fourth field that
    // converts to an IPv4 address other than 255.255.255.255.
    bool dottedQuadTest() const;

    // --- text area (1024 bytes) ---
    char* text() { return raw_ + kTextOffset; }
    const char* text() const { return raw_ + kTextOffset; }
    // Byte at a position of the text; 0 beyond the text area.
    char textAt(size_t pos) const { return pos < kTextSize ? text()[pos] : '\0'; }
    // The text up to its NUL, at most the 1024 bytes of the area.
    std::string_view textString() const;
    // The characters at [pos, pos+len) cut at the area's end; not cut at NUL.
    std::string_view textSlice(size_t pos, size_t len) const;
    // Clears the 1024 bytes.
    void clearText();
    // Clears the area and writes s (cut to 1023 characters) with a NUL.
    void setText(std::string_view s);
    // Clears the area and writes the bytes as upper-case hex pairs.
    void setHex(const uint8_t* bytes, size_t n);

private:
    char* raw_;
};

// Reads the leading decimal digits of [p, p+maxDigits), stopping at the
// first non-digit; -1 when there is none.
int leadingDigits(const char* p, size_t maxDigits);

// The standard text-to-integer conversion of at most maxLen characters
// (leading blanks, a sign, digits up to the first non-digit), never
// reading past maxLen.
long boundedAtoi(const char* p, size_t maxLen);

// The standard dotted-decimal conversion; false for a malformed text or
// the all-ones result.
bool parseDottedQuad(std::string_view text, uint32_t* addressOut = nullptr);

}  // namespace orvi
