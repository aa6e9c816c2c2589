// Line 2201: the payloads of the bells and the display messages, and the
// 48-byte display field.
#include "drivers/line2201/fields2201.h"
#include "drivers/line2201/rows.h"
#include "kit/fields.h"

namespace orvi::line2201 {

namespace {

// A bell field of two hex digits (one digit is the high one); empty, or
// longer than three characters, or above max: false.
bool bellHex(std::string_view f, uint8_t max, uint8_t& out) {
    // Only the first two characters are converted; a third is allowed and ignored. A single
    // character passes NUL as its second.
    if (f.empty() || f.size() > 3) return false;
    const char pair[2] = {f[0], f.size() > 1 ? f[1] : '\0'};
    out = codec::hexPairToByteAlt(pair);
    return out <= max;
}

// Characters 0..7 of a field as four bytes, each pair by the standard
// base-16 conversion.
void putCardDigits(std::string_view eight, Frame& f) {
    for (size_t i = 0; i < 8; i += 2) {
        uint64_t v = 0;
        // Two hex digits never exceed 0xFF, so the result goes unchecked. A non-hex character ends
        // the digits: "1G" gives 0x01 and "G1" gives 0.
        hexValue(eight.substr(i, 2), 0xFF, v);
        f.put(static_cast<uint8_t>(v));
    }
}

}  // namespace

void displayField(const Request& rb, size_t pos, uint8_t out[kDisplayBytes]) {
    // Unfilled bytes stay 0, so a short message ends in NULs.
    for (int i = 0; i < kDisplayBytes; ++i) out[i] = 0;
    // The message ends at its NUL: what follows is not part of it.
    const std::string_view t = rb.textString();
    // At most 48 source characters are read, but ASCII takes two bytes each, so 24 ASCII
    // characters already fill the field.
    const std::string_view src = pos < t.size() ? t.substr(pos, kDisplayBytes) : std::string_view{};
    int o = 0;
    for (char ch : src) {
        if (o >= kDisplayBytes) break;
        const uint8_t b = static_cast<uint8_t>(ch);
        // Bytes from 0x80 up are copied as one byte. A space becomes A1 A1, and other ASCII above
        // 0x20 becomes A3 followed by the byte plus 0x80 ('A', 0x41, gives A3 C1). A control
        // character gives 00 00.
        if (b >= 0x80) {
            out[o++] = b;
            continue;
        }
        uint8_t pair[2] = {0, 0};
        if (b == 0x20) {
            pair[0] = pair[1] = 0xA1;
        } else if (b > 0x20) {
            pair[0] = 0xA3;
            pair[1] = static_cast<uint8_t>(b + 0x80);
        }
        out[o++] = pair[0];
        // A pair that would start at byte 47 keeps only its first byte.
        if (o < kDisplayBytes) out[o++] = pair[1];
    }
}

// The fields are a bell (up to 0x16), a second value, six hex digits as three bytes, and a decimal
// count 0..65535 sent high byte first (300 gives 01 2C).
Status bellTime(const Request& rb, Frame& f) {
    std::string_view v[4];
    if (splitFields(rb.textString(), v, 4) < 4) return kInvalidRequest;
    uint8_t bell = 0, second = 0;
    if (!bellHex(v[0], 0x16, bell) || !bellHex(v[1], 0xFF, second)) return kInvalidRequest;
    if (v[2].size() < 6 || v[3].empty()) return kInvalidRequest;
    const long count = boundedAtoi(v[3].data(), v[3].size());
    if (count < 0 || count > 0xFFFF) return kInvalidRequest;
    f.put(bell);
    f.put(second);
    for (size_t i = 0; i < 6; i += 2) f.put(codec::hexPairToByteAlt(v[2].data() + i));
    f.put(static_cast<uint8_t>(count >> 8));
    f.put(static_cast<uint8_t>(count));
    return kSuccess;
}

Status bellIndex(const Request& rb, Frame& f) {
    std::string_view v[2];
    if (splitFields(rb.textString(), v, 2) < 2) return kInvalidRequest;
    uint8_t first = 0, second = 0;
    if (!bellHex(v[0], 0x31, first) || !bellHex(v[1], 0x17, second)) return kInvalidRequest;
    // The second field is sent before the first.
    f.put(second);
    f.put(first);
    return kSuccess;
}

Status messageNumber(const Request& rb, Frame& f) {
    const std::string_view t = rb.textString();
    uint8_t v = 0;
    // Only the first three characters are read, as a decimal byte.
    if (!byteValue(t.substr(0, 3), v)) return kInvalidRequest;
    f.put(v);
    return kSuccess;
}

Status commonMessage(const Request& rb, Frame& f) {
    const std::string_view number = fields::Cursor(rb.textString()).next();
    // An empty number field is kCommFailure, not kInvalidRequest. The display text starts at
    // character 4 whatever the field's length.
    if (number.empty()) return kCommFailure;
    uint8_t v = 0;
    if (!byteValue(number, v)) return kInvalidRequest;
    f.put(v);
    uint8_t display[kDisplayBytes];
    displayField(rb, 4, display);
    for (uint8_t b : display) f.put(b);
    return kSuccess;
}

Status personalMessage(const Request& rb, Frame& f) {
    fields::Cursor c(rb.textString());
    const std::string_view card = c.next();
    // The card needs at least eight characters. The display text is read from character 13.
    if (card.size() < 8) return kInvalidRequest;
    const std::string_view number = c.next();
    if (number.empty()) return kCommFailure;
    uint8_t v = 0;
    if (!byteValue(number, v)) return kInvalidRequest;
    putCardDigits(card, f);
    f.put(v);
    uint8_t display[kDisplayBytes];
    displayField(rb, 13, display);
    for (uint8_t b : display) f.put(b);
    return kSuccess;
}

}  // namespace orvi::line2201
