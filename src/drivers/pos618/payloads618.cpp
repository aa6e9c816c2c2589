// Terminal 618: the payloads of the command frames, from the parameter
// text. A number that does not fit its field, a field longer than its
// width and a short card or key text are refused (104) before anything
// goes out.
#include <string_view>

#include "drivers/pos618/commands.h"
#include "kit/fields.h"

namespace orvi::pos618 {

namespace {


// Callers pass only characters that fields::isHex accepted, so anything that is not a digit or a
// lowercase letter is taken as an uppercase A to F.
uint8_t hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return static_cast<uint8_t>(c - 'A' + 10);
}

// `count` bytes from 2 * count hex digits at pos; false when one is not a
// hex digit (or the text ends first).
bool hexBytes(const Request& rb, size_t pos, int count, Frame& f) {
    const std::string_view s = rb.textString();
    // The text must hold all the digits: for example, pos 2 and count 6 need at least 14
    // characters.
    if (s.size() < pos + 2 * static_cast<size_t>(count)) return false;
    for (int i = 0; i < count; ++i) {
        const char hi = s[pos + 2 * i], lo = s[pos + 2 * i + 1];
        if (!fields::isHex(hi) || !fields::isHex(lo)) return false;
        // The first digit is the high nibble, so "1F" puts 0x1F.
        f.put(static_cast<uint8_t>(hexValue(hi) << 4 | hexValue(lo)));
    }
    return true;
}

// A decimal field of at most `width` characters with a value up to max.
bool decimal(std::string_view field, size_t width, uint64_t max, uint64_t& value) {
    // The width is checked apart from the value, so "0255" is refused for a width of 3 even though
    // 255 fits.
    return field.size() <= width && fields::unsignedField(field, max, value);
}

}  // namespace

Status noPayload(const Request&, Frame&) { return kSuccess; }

// Only the first three characters count, and the value may be at most 255.
Status newAddress(const Request& rb, Frame& f) {
    uint64_t v = 0;
    if (!fields::unsignedField(rb.textSlice(0, 3), 0xFF, v)) return kInvalidRequest;
    f.put(static_cast<uint8_t>(v));
    return kSuccess;
}

// Six bytes come from the first twelve characters, with positions past the end read as '\0'. This
// payload never refuses.
Status hexDatetime(const Request& rb, Frame& f) {
    const std::string_view text = rb.textString();
    auto at = [&](size_t pos) { return pos < text.size() ? text[pos] : '\0'; };
    for (size_t pos = 0; pos < 12; pos += 2) {
        const char pair[2] = {at(pos), at(pos + 1)};
        f.put(codec::hexPairToByte(pair));
    }
    return kSuccess;
}

Status byteOfThreeDigits(const Request& rb, Frame& f) { return newAddress(rb, f); }

Status icSector(const Request& rb, Frame& f) {
    const std::string_view s = rb.textSlice(0, 2);
    // Only the first two characters are read, and values outside 1 to 15 are refused.
    const long v = boundedAtoi(s.data(), s.size());
    if (v < 1 || v > 15) return kInvalidRequest;
    f.put(static_cast<uint8_t>(v));
    return kSuccess;
}

Status word16(const Request& rb, Frame& f) {
    uint64_t v = 0;
    // Only the first field is used, with at most five characters and a value up to 65535.
    if (!decimal(fields::Cursor(rb.textString()).next(), 5, 0xFFFF, v)) return kInvalidRequest;
    f.put16(static_cast<uint16_t>(v));
    return kSuccess;
}

// Eight hex digits at the start make the four card bytes.
Status cardNumber(const Request& rb, Frame& f) { return hexBytes(rb, 0, 4, f) ? kSuccess : kInvalidRequest; }

Status menuPrice(const Request& rb, Frame& f) {
    const std::string_view text = rb.textString();
    // A text with no ';' is refused before any field is read.
    if (text.find(';') == std::string_view::npos) return kInvalidRequest;
    fields::Cursor c(text);
    uint64_t menu = 0, price = 0;
    // For example, "12;001500" puts the menu byte 12 and then 1500 as four bytes.
    if (!decimal(c.next(), 3, 0xFF, menu) || !decimal(c.next(), 6, 0xFFFFFFFF, price)) return kInvalidRequest;
    f.put(static_cast<uint8_t>(menu));
    f.put32(static_cast<uint32_t>(price));
    return kSuccess;
}

Status timeSlot(const Request& rb, Frame& f) {
    const std::string_view text = rb.textString();
    const size_t semicolon = text.find(';');
    uint64_t slot = 0;
    // The slot is the text before the first ';', then four hex bytes follow it; "01;08001200" puts
    // 01 08 00 12 00.
    if (semicolon == std::string_view::npos || !decimal(text.substr(0, semicolon), 2, 0xFF, slot))
        return kInvalidRequest;
    f.put(static_cast<uint8_t>(slot));
    return hexBytes(rb, semicolon + 1, 4, f) ? kSuccess : kInvalidRequest;
}

Status rate(const Request& rb, Frame& f) {
    struct Field {
        size_t width;
        int bytes;
        uint64_t max;
    };
    // The widths 2, 3, 3, 8, 8 and 5 characters give 1+1+1+4+4+2 = 13 bytes.
    static constexpr Field kFields[] = {{2, 1, 0xFF},       {3, 1, 0xFF}, {3, 1, 0xFF},
                                        {8, 4, 0xFFFFFFFF}, {8, 4, 0xFFFFFFFF}, {5, 2, 0xFFFF}};
    const std::string_view text = rb.textString();
    size_t pos = 0;
    for (const Field& field : kFields) {
        // Once the text runs out, the remaining fields are empty, and unsignedField decides
        // whether that is refused.
        const size_t start = pos < text.size() ? pos : text.size();
        size_t end = start;
        while (end < text.size() && end - start < field.width && text[end] != ';') ++end;
        // A field longer than its width would shift every field after it.
        if (end < text.size() && text[end] != ';') return kInvalidRequest;
        uint64_t v = 0;
        if (!fields::unsignedField(text.substr(start, end - start), field.max, v)) return kInvalidRequest;
        // Bytes go high first: 1500 in four bytes puts 00 00 05 DC.
        for (int shift = 8 * (field.bytes - 1); shift >= 0; shift -= 8) f.put(static_cast<uint8_t>(v >> shift));
        // The next field starts after the ';' that ended this one.
        pos = end + 1;
    }
    // Three zero bytes end the payload, making 16 bytes in all.
    for (int i = 0; i < 3; ++i) f.put(0);
    return kSuccess;
}

Status cardKey(const Request& rb, Frame& f) {
    const char type = rb.textAt(0);
    // Any first character other than 'A' or 'a' selects 0x61.
    f.put(type == 'A' || type == 'a' ? 0x60 : 0x61);
    // The character at position 1 is skipped unchecked, and the twelve key digits follow it.
    return hexBytes(rb, 2, 6, f) ? kSuccess : kInvalidRequest;
}

Status adminPassword(const Request& rb, Frame& f) {
    const std::string_view pwd = fields::Cursor(rb.textString()).next();
    // A password longer than six characters is cut to six, and a shorter one is padded with zero
    // bytes. It is never refused.
    for (size_t i = 0; i < 6; ++i) f.put(i < pwd.size() ? static_cast<uint8_t>(pwd[i]) : 0x00);
    return kSuccess;
}

Status typeValue(const Request& rb, Frame& f) {
    uint64_t v = 0;
    if (!decimal(fields::Cursor(rb.textString()).next(), 3, 0xFF, v)) return kInvalidRequest;
    f.put(static_cast<uint8_t>(v));
    return kSuccess;
}

Status ration(const Request& rb, Frame& f) {
    const std::string_view text = rb.textString();
    const char kind = rb.textAt(0);
    // Up to eight digits are taken from position 2, after the single-digit kind and one skipped
    // character.
    const std::string_view digits = text.size() > 2 ? text.substr(2, 8) : std::string_view{};
    uint64_t v = 0;
    if (kind < '0' || kind > '9' || !fields::unsignedField(digits, 0xFFFFFFFF, v)) return kInvalidRequest;
    f.put(static_cast<uint8_t>(kind - '0'));
    f.put32(static_cast<uint32_t>(v));
    return kSuccess;
}

Status amount32(const Request& rb, Frame& f) {
    uint64_t v = 0;
    // Only the first eight characters are read, and their value must fit 32 bits.
    if (!fields::unsignedField(rb.textSlice(0, 8), 0xFFFFFFFF, v)) return kInvalidRequest;
    f.put32(static_cast<uint32_t>(v));
    return kSuccess;
}

}  // namespace orvi::pos618
