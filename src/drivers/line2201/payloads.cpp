// Line 2201: the payloads built from the parameter text. A number that
// does not fit its byte (or word) is refused rather than cut.
#include <cctype>
#include <cstring>

#include "drivers/line2201/fields2201.h"
#include "drivers/line2201/rows.h"
#include "kit/fields.h"

namespace orvi::line2201 {

bool byteValue(std::string_view s, uint8_t& out) {
    // Decimal through boundedAtoi; "300" and "-1" are refused rather than cut to a byte.
    const long v = boundedAtoi(s.data(), s.size());
    if (v < 0 || v > 0xFF) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

bool hexValue(std::string_view s, uint64_t max, uint64_t& out) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // The first non-hex character ends the number with what was read so far. Text with no
        // digits, or one starting with '-', gives 0 and true.
        if (d < 0) break;
        v = v * 16 + static_cast<uint64_t>(d);
        // The value is checked after each digit, so with max 0xFF the text "100" fails on its
        // third digit, and v never grows past max * 16 + 15.
        if (v > max) return false;
    }
    out = v;
    return true;
}

size_t splitFields(std::string_view text, std::string_view* out, size_t max) {
    size_t n = 0, pos = 0;
    // Empty fields between two ';' count: "a;;b;" gives "a", "" and "b", three fields. Empty text
    // gives none, and text past the max-th field is dropped.
    while (pos < text.size() && n < max) {
        size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        out[n++] = text.substr(pos, end - pos);
        pos = end + 1;
    }
    return n;
}

namespace {

// A pair of characters by the standard base-16 conversion.
uint8_t hexPairStd(std::string_view pair) {
    uint64_t v = 0;
    // Two digits cannot exceed 0xFF, so the return value carries nothing.
    hexValue(pair, 0xFF, v);
    return static_cast<uint8_t>(v);
}

// Characters 0..7 in pairs, four bytes.
void putCard(std::string_view eight, Frame& f) {
    // Missing characters give 0 bytes: "12345" yields 0x12, 0x34, 0x05 and 0x00.
    for (size_t i = 0; i < 8; i += 2) f.put(hexPairStd(i < eight.size() ? eight.substr(i, 2) : std::string_view{}));
}

// The characters at [pos, pos + len) of the text, cut at its NUL.
std::string_view textPart(const Request& rb, size_t pos, size_t len) {
    const std::string_view t = rb.textString();
    // A position at or past the NUL gives an empty view.
    return pos < t.size() ? t.substr(pos, len) : std::string_view{};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of the number at the start of s (after blanks and a sign).
size_t leadingDigitCount(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t n = 0;
    while (i + n < s.size() && isDigit(s[i + n])) ++n;
    return n;
}

}  // namespace

Status noPayload(const Request&, Frame&) { return kSuccess; }

Status newStation(const Request& rb, Frame& f) {
    uint8_t v = 0;
    // Only characters 0..2 are read: "1234" is taken as 123.
    if (!byteValue(textPart(rb, 0, 3), v)) return kInvalidRequest;
    f.put(v);
    return kSuccess;
}

Status hexDatetime(const Request& rb, Frame& f) {
    // Seven bytes from characters 0..13, each pair through codec::hexPairToByte with no check on
    // the digits. The status is always kSuccess.
    for (size_t pos = 0; pos < 14; pos += 2) {
        const std::string_view s = rb.textSlice(pos, 2);
        f.put(codec::hexPairToByte(s.data()));
    }
    return kSuccess;
}

// Three digits at most: a fourth would be cut off the value.
Status interval(const Request& rb, Frame& f) {
    const std::string_view field = fields::Cursor(rb.textString()).next();
    uint8_t v = 0;
    if (leadingDigitCount(field) > 3 || !byteValue(field, v)) return kInvalidRequest;
    f.put(v);
    return kSuccess;
}

Status workMode(const Request& rb, Frame& f) {
    // '1' sends 0x01; any other first character sends 0xFF.
    f.put(rb.textAt(0) == '1' ? 0x01 : 0xFF);
    return kSuccess;
}

Status cardNumber(const Request& rb, Frame& f) {
    putCard(textPart(rb, 0, 8), f);
    return kSuccess;
}

Status blockId(const Request& rb, Frame& f) {
    uint8_t v = 0;
    // Two characters are read as decimal: "7" gives 7, and "255" is read as "25".
    if (!byteValue(textPart(rb, 0, 2), v)) return kInvalidRequest;
    f.put(v);
    return kSuccess;
}

Status twoDigitValue(const Request& rb, Frame& f) { return blockId(rb, f); }

Status collectWindow(const Request& rb, Frame& f) {
    // Seven pairs are read at characters 0, 2, 4, 6, 9, 11 and 13. Character 8 lies between the
    // fourth and fifth pair and is not read.
    for (size_t pos : {0, 2, 4, 6, 9, 11, 13}) f.put(fields::hexPair(rb, pos));
    return kSuccess;
}

// digit, one character skipped, 8 card digits;text6;text8; (type 2201 and
// 100). Exactly 8 card digits, each field ended by ';', no text longer
// than its slot.
struct Registration {
    uint8_t digit = 0;
    uint8_t card[4] = {};
    std::string_view text6, text8;
};

static Status parseRegistration(const Request& rb, Registration& r) {
    const std::string_view t = rb.textString();
    // Character 0 is the digit. Character 1 is skipped unread, and the fields start at character
    // 2.
    if (t.size() < 2 || !isDigit(t[0])) return kInvalidRequest;
    r.digit = static_cast<uint8_t>(t[0] - '0');
    fields::Cursor c(t, 2);
    auto field = [&](std::string_view& out) {
        const size_t start = c.pos();
        out = c.next();
        // Ended by ';': the cursor stopped inside the text.
        return start <= t.size() && c.pos() <= t.size() && t[c.pos() - 1] == ';';
    };
    std::string_view card;
    // Exactly eight hex characters are required, so each of the four pairs converts from hex
    // digits only.
    if (!field(card) || card.size() != 8) return kInvalidRequest;
    for (char ch : card)
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return kInvalidRequest;
    for (size_t i = 0; i < 4; ++i) r.card[i] = codec::hexPairToByteAlt(card.data() + 2 * i);
    // Both texts need their own ';' too, even when empty.
    if (!field(r.text6) || !field(r.text8)) return kInvalidRequest;
    // A text longer than its slot would be cut.
    if (r.text6.size() > 6 || r.text8.size() > 8) return kInvalidRequest;
    return kSuccess;
}

static void putPadded(std::string_view s, size_t width, Frame& f) {
    // Callers have already limited s to width; shorter text is filled with spaces.
    for (size_t i = 0; i < width; ++i) f.put(i < s.size() ? static_cast<uint8_t>(s[i]) : 0x20);
}

Status registration2201(const Request& rb, Frame& f) {
    Registration r;
    if (Status s = parseRegistration(rb, r); s != kSuccess) return s;
    // 19 payload bytes: the card in 4, text6 in 6, the digit, then text8 in 8.
    for (uint8_t b : r.card) f.put(b);
    putPadded(r.text6, 6, f);
    f.put(r.digit);
    putPadded(r.text8, 8, f);
    return kSuccess;
}

Status registration100(const Request& rb, Frame& f) {
    Registration r;
    if (Status s = parseRegistration(rb, r); s != kSuccess) return s;
    for (uint8_t b : r.card) f.put(b);
    char six[6];
    // text6, filled with spaces to six characters, is sent as three bytes from hex pairs rather
    // than as characters, giving 16 payload bytes in all.
    for (size_t i = 0; i < 6; ++i) six[i] = i < r.text6.size() ? r.text6[i] : ' ';
    for (size_t i = 0; i < 6; i += 2) f.put(codec::hexPairToByte(six + i));
    f.put(r.digit);
    putPadded(r.text8, 8, f);
    return kSuccess;
}

Status registration2700(const Request& rb, Frame& f) {
    std::string_view v[6];
    if (splitFields(rb.textString(), v, 6) < 6) return kInvalidRequest;
    uint8_t high = 0, low = 0;
    uint64_t card = 0, value24 = 0;
    // Fields 0 and 5 are nibbles, packed as field0 << 4 | field5, so 3 and 10 give 0x3A.
    if (!byteValue(v[0], high) || high > 15 || !byteValue(v[5], low) || low > 15) return kInvalidRequest;
    // The card is 32 bits and field 2 is 24 bits, both hex, sent high byte first.
    if (!hexValue(v[1], 0xFFFFFFFFu, card) || !hexValue(v[2], 0xFFFFFFu, value24)) return kInvalidRequest;
    if (v[3].size() > 8) return kInvalidRequest;
    uint8_t digits[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        // Up to three digits of field 4 are used, missing ones as '0': "7" gives 7, 0, 0.
        // Characters past the third are ignored.
        const char ch = i < v[4].size() ? v[4][i] : '0';
        if (!isDigit(ch)) return kInvalidRequest;
        digits[i] = static_cast<uint8_t>(ch - '0');
    }
    for (int shift = 24; shift >= 0; shift -= 8) f.put(static_cast<uint8_t>(card >> shift));
    for (int shift = 16; shift >= 0; shift -= 8) f.put(static_cast<uint8_t>(value24 >> shift));
    for (uint8_t d : digits) f.put(d);
    f.put(static_cast<uint8_t>(high << 4 | low));
    // Eight bytes of a field of spaces holding the text and its NUL.
    uint8_t name[10];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, v[3].data(), v[3].size());
    // name has ten bytes, so the NUL fits even after an eight-character text; it then falls at
    // index 8 and is not sent. "AB" sends A, B, NUL and five spaces.
    name[v[3].size()] = 0;
    for (size_t i = 0; i < 8; ++i) f.put(name[i]);
    return kSuccess;
}

Status doorTime(const Request& rb, Frame& f) {
    std::string_view v[4];
    if (splitFields(rb.textString(), v, 4) < 4) return kInvalidRequest;
    uint8_t a = 0, b = 0;
    if (!byteValue(v[0], a) || !byteValue(v[1], b)) return kInvalidRequest;
    f.put(a);
    f.put(b);
    // Fields 2 and 3 each hold four ':'-separated hex bytes, so "08:00:17:30" gives 08 00 17 30.
    // The last piece runs to its next ':' or the end, and a missing ':' among the first three is
    // refused.
    for (size_t k = 2; k < 4; ++k) {
        std::string_view rest = v[k];
        for (int i = 0; i < 4; ++i) {
            const size_t end = rest.find(':');
            if (i < 3 && end == std::string_view::npos) return kInvalidRequest;
            uint64_t x = 0;
            if (!hexValue(rest.substr(0, end), 0xFF, x)) return kInvalidRequest;
            f.put(static_cast<uint8_t>(x));
            if (i < 3) rest = rest.substr(end + 1);
        }
    }
    return kSuccess;
}

Status twoFields(const Request& rb, Frame& f) {
    std::string_view v[2];
    if (splitFields(rb.textString(), v, 2) < 2) return kInvalidRequest;
    uint8_t a = 0, b = 0;
    if (!byteValue(v[0], a) || !byteValue(v[1], b)) return kInvalidRequest;
    f.put(a);
    f.put(b);
    return kSuccess;
}

Status firstField(const Request& rb, Frame& f) {
    uint8_t v = 0;
    if (!byteValue(fields::Cursor(rb.textString()).next(), v)) return kInvalidRequest;
    f.put(v);
    return kSuccess;
}

Status password(const Request& rb, Frame& f) {
    const std::string_view field = fields::Cursor(rb.textString()).next();
    for (size_t i = 0; i < 3; ++i) {
        // Three digits, missing ones sent as 0: "12" gives 1, 2, 0. Characters past the third are
        // ignored.
        const char ch = i < field.size() ? field[i] : '0';
        if (!isDigit(ch)) return kInvalidRequest;
        f.put(static_cast<uint8_t>(ch - '0'));
    }
    return kSuccess;
}

Status autoReg(const Request& rb, Frame& f) {
    // '1' sends 0x01; anything else sends 0x02.
    f.put(rb.textAt(0) == '1' ? 0x01 : 0x02);
    return kSuccess;
}

Status maxRegs(const Request& rb, Frame& f) {
    const std::string_view field = fields::Cursor(rb.textString()).next();
    const long v = boundedAtoi(field.data(), field.size());
    // 0..65535 is sent high byte first: 1000 gives 03 E8. An empty field is refused.
    if (field.empty() || v < 0 || v > 0xFFFF) return kInvalidRequest;
    f.put(static_cast<uint8_t>(v >> 8));
    f.put(static_cast<uint8_t>(v));
    return kSuccess;
}

}  // namespace orvi::line2201
