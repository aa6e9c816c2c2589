// Line 5400: frames, the parameter text, the link, the waits, the status
// reply, and the core commands.
#include <cstdio>
#include <cstring>

#include "drivers/line5400/line5400.h"
#include "drivers/line5400/rows.h"
#include "kit/fields.h"
#include "kit/reads.h"
#include "kit/codecs.h"

namespace orvi {

using namespace line5400;

namespace line5400 {

// L counts the code and the payload. A 4-byte payload gives L of 5 and, once the check byte is
// sealed on, a 9-byte frame.
Frame makeFrame(uint8_t address, uint8_t code, const Frame& payload) {
    Frame f;
    f.put(address);
    f.put(kMarker);
    f.put(static_cast<uint8_t>(1 + payload.size()));
    f.put(code);
    // If the payload overflowed or does not fit, the frame is returned before seal, without its
    // check byte.
    if (payload.overflowed() || !f.put(payload.data(), payload.size())) return f;
    f.seal(kCheck);
    return f;
}

// The receipt is code 99 with three payload bytes, so L is 4 and the frame is 8 bytes,
// kReceiptSize.
Frame makeReceipt(uint8_t address, uint8_t code, uint8_t head5, uint8_t head6) {
    Frame payload;
    payload.put(code);
    payload.put(head5);
    payload.put(head6);
    return makeFrame(address, kStatusCode, payload);
}

Fields::Fields(std::string_view text, char separator) : text_(text), sep_(separator) {
    // Each pass records one field up to the next separator: "a;;b" gives a, an empty field and b,
    // a count of 3. An empty text still gives one empty field, so has(0) is always true. After 64
    // fields, the rest of the text is left out.
    size_t pos = 0;
    while (count_ < kMax) {
        size_t end = text_.find(sep_, pos);
        start_[count_] = pos;
        end_[count_] = end == std::string_view::npos ? text_.size() : end;
        ++count_;
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
}

std::string_view Fields::operator[](size_t k) const {
    // Fields past the count read as empty, and decimal turns an empty field into 0.
    return k < count_ ? text_.substr(start_[k], end_[k] - start_[k]) : std::string_view{};
}

// Leading blanks and one sign are skipped, then digits are read up to the first other character.
// There is no overflow test. " -7x" gives -7, and decimal8("300") keeps only the low byte, 44.
int64_t decimal(std::string_view s, bool* digits) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint64_t v = 0;
    bool any = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        any = true;
    }
    // A result of 0 with digits false lets card() tell an empty field apart from "0".
    if (digits) *digits = any;
    return static_cast<int64_t>(negative ? 0 - v : v);
}

uint8_t hex8(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // A 0x prefix is dropped after the sign. Reading stops at the first non-hex character and only
    // the low 8 bits are kept: "0x1FF" gives 0xFF, and "-1" also gives 0xFF.
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return static_cast<uint8_t>(negative ? 0 - v : v);
}

}  // namespace line5400

// --- link, waits, replies ------------------------------------------------------------

Status Driver5400::send(Link& link, const Frame& f) {
    // An overflowed frame is refused before any byte is written; a partial write returns
    // kWriteIncomplete.
    if (f.overflowed()) return kInvalidRequest;
    return link.write(f.data(), f.count()).complete(f.count()) ? kSuccess : kWriteIncomplete;
}

Status Driver5400::sendReceipt(Link& link, const Request& rb, uint8_t code, const uint8_t* head) {
    // Bytes 5 and 6 of the block reply's head are sent back in the receipt.
    return send(link, makeReceipt(rb.address(), code, head[5], head[6]));
}

Status Driver5400::awaitBytes(Link& link, uint8_t* buffer, int32_t n, int reads) {
    // A zero or negative count is refused here instead of being read.
    if (n <= 0) return kInvalidRequest;
    // Only the whole count is a reply.
    return reads::gathered(link, buffer, n, {reads, kAwaitPauseMs}) ? kSuccess : kNoDeviceReply;
}

Status Driver5400::checkStatusReply(Link& link) {
    uint8_t r[kStatusReplySize] = {};
    if (Status s = awaitBytes(link, r, kStatusReplySize); s != kSuccess) return s;
    // The marker and code 99 are checked first.
    if (r[1] != kMarker || r[3] != kStatusCode) return kInvalidRequest;
    // These byte-4 codes map to their statuses before the check byte is looked at. Any other value
    // counts as success only when its check byte matches.
    switch (r[4]) {
        case 0xFB:
        case 0xFE:
            return kCommFailure;
        case 0xFA:
            return kNoDeviceReply;
        case 0xFF:
            return kWrongEcho;
        case 0x5A:
            return kStatus5A;
        case 0x6A:
            return kStatus6A;
        default:
            return kCheck(r, 5) == r[5] ? kSuccess : kCheckError;
    }
}

Status Driver5400::checkFixedReply(const uint8_t* reply, int n) {
    // An n below 2 is refused before reply[1] is read. The check covers every byte before the
    // last.
    if (n < 2 || reply[1] != kMarker) return kInvalidRequest;
    return kCheck(reply, static_cast<size_t>(n - 1)) == reply[n - 1] ? kSuccess : kCheckError;
}

// --- exchanges -------------------------------------------------------------------------

Status Driver5400::open(Request& rb, Link& link, uint8_t code, PayloadFn payload) {
    // Every field is read before anything goes out.
    Frame p;
    // The payload is built and the frame sized before the link is begun, so bad parameter text
    // sends nothing. A null builder gives an empty payload.
    if (payload)
        if (Status s = payload(Fields(rb.textString()), p); s != kSuccess) return s;
    const Frame f = makeFrame(rb.address(), code, p);
    if (f.overflowed()) return kInvalidRequest;
    if (Status s = beginOn(rb, link, kStart); s != kSuccess) return s;
    return send(link, f);
}

Status Driver5400::run(const Row& row, Request& rb) {
    // Rows go out on kStart's route and are answered by a six-byte status reply.
    Link l = link(rb, kStart.route);
    if (Status s = open(rb, l, row.code, row.payload); s != kSuccess) return s;
    return checkStatusReply(l);
}

Status Driver5400::awaitFixed(Link& link, uint8_t* reply, int n, Status noReply) {
    // The buffer is cleared so a failed read leaves no stale bytes. A short reply is reported as
    // noReply, not as awaitBytes' status.
    std::memset(reply, 0, static_cast<size_t>(n));
    if (awaitBytes(link, reply, n) != kSuccess) return noReply;
    return checkFixedReply(reply, n);
}

// --- payloads --------------------------------------------------------------------------

namespace line5400 {

Status byteOfField0(const Fields& f, Frame& p) {
    // Field 0 always exists, so an empty text sends 0.
    p.put(decimal8(f[0]));
    return kSuccess;
}

Status twoBytes(const Fields& f, Frame& p) {
    // Needs field 1, that is at least one separator. Both values are cut to 8 bits.
    if (!f.has(1)) return kInvalidRequest;
    p.put(decimal8(f[0]));
    p.put(decimal8(f[1]));
    return kSuccess;
}

Status twoNumbers(const Fields& f, Frame& p) {
    if (!f.has(1)) return kInvalidRequest;
    // Each number is the low 32 bits of its decimal value.
    p.put32(decimal32(f[0]));
    p.put32(decimal32(f[1]));
    return kSuccess;
}

Status number32(const Fields& f, Frame& p) {
    p.put32(decimal32(f[0]));
    return kSuccess;
}

}  // namespace line5400

// The whole text is needed here, not a field of it.
static Status datetimePayload(const Request& rb, Frame& p) {
    const std::string_view t = rb.textString();
    // The first 12 characters must all be hex and become six bytes: "0A0B0C0D0E0F" gives 0A
    // through 0F. Any characters after them are ignored.
    if (t.size() < 12) return kInvalidRequest;
    for (size_t i = 0; i < 12; ++i)
        if (!fields::isHex(t[i])) return kInvalidRequest;
    for (size_t i = 0; i < 12; i += 2) p.put(codec::hexPairToByte(t.data() + i));
    return kSuccess;
}

// --- core commands ---------------------------------------------------------------------

Status Driver5400::ResetCtrl(Request& rb) { return run(rows::kResetCtrl, rb); }
Status Driver5400::SetCtrlID(Request& rb) { return run(rows::kSetCtrlID, rb); }

Status Driver5400::SetCtrlDatetime(Request& rb) {
    Frame p;
    // The payload is built before start, so invalid text opens no link. The builder needs the
    // whole text rather than Fields, so open is not used here.
    if (Status s = datetimePayload(rb, p); s != kSuccess) return s;
    auto [l, started] = start(rb, kStart);
    if (started != kSuccess) return started;
    if (Status s = send(l, makeFrame(rb.address(), rows::kSetCtrlDatetime.code, p)); s != kSuccess) return s;
    return checkStatusReply(l);
}

Status Driver5400::SearchCtrl(Request& rb) {
    Link l = link(rb, kStart.route);
    if (Status s = open(rb, l, rows::kSearchCtrl.code, rows::kSearchCtrl.payload); s != kSuccess) return s;
    uint8_t r[kSearchCtrlReply];
    if (Status s = awaitFixed(l, r, kSearchCtrlReply, kCommFailure); s != kSuccess) return s;
    // Byte 5 of the checked reply decides the result: zero is success, anything else is
    // kCommFailure.
    return r[5] == 0 ? kSuccess : kCommFailure;
}

Status Driver5400::GetCtrlDatetime(Request& rb) {
    Link l = link(rb, kStart.route);
    if (Status s = open(rb, l, rows::kGetCtrlDatetime.code, nullptr); s != kSuccess) return s;
    uint8_t r[kDatetimeReply];
    if (Status s = awaitFixed(l, r, kDatetimeReply, kCommFailure); s != kSuccess) return s;
    char text[64];
    // Bytes 4..9 are printed as two-digit decimals in the order the reply gives them.
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d", r[4], r[5], r[6], r[7], r[8], r[9]);
    rb.setText(text);
    return kSuccess;
}

}  // namespace orvi
