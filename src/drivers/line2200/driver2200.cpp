// Line 2200: the frame, the selection without echo, the command exchange
// and the payloads of the configuration and card-list operations.
#include <string_view>

#include "drivers/line2200/line2200.h"
#include "drivers/line2200/rows.h"
#include "kit/fields.h"
#include "kit/reads.h"

namespace orvi {

using namespace line2200;

namespace line2200 {

namespace {

// The character at pos of the text; NUL past its end (what the buffer
// holds after the text's NUL is not part of the request).
char charAt(const Request& rb, size_t pos) {
    const std::string_view t = rb.textString();
    return pos < t.size() ? t[pos] : '\0';
}

// Hex pairs at the positions, each two hex characters; false (nothing put)
// when one is missing or not hex.
template <size_t N>
bool putHexPairs(const Request& rb, const size_t (&at)[N], Frame& f) {
    for (size_t pos : at)
        if (!fields::isHex(charAt(rb, pos)) || !fields::isHex(charAt(rb, pos + 1))) return false;
    for (size_t pos : at) f.put(fields::hexPair(rb, pos));
    return true;
}

// A field of 1..maxDigits decimal digits and nothing else, at most max.
bool digitsField(std::string_view s, size_t maxDigits, uint64_t max, uint64_t& value) {
    if (s.empty() || s.size() > maxDigits) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) return false;
    value = v;
    return true;
}

// The character at pos must be '0' or '1': the byte for each.
bool flag(const Request& rb, size_t pos, uint8_t zero, uint8_t one, Frame& f) {
    const char c = charAt(rb, pos);
    if (c != '0' && c != '1') return false;
    f.put(c == '0' ? zero : one);
    return true;
}

// A card number: up to ten digits, at most 4294967295.
bool cardNumberField(std::string_view s, uint32_t& card) {
    uint64_t v = 0;
    if (!digitsField(s, 10, 0xFFFFFFFFu, v)) return false;
    card = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

Status noPayload(const Request&, Frame&) { return kSuccess; }

Status newStation(const Request& rb, Frame& f) {
    const int v = leadingDigits(rb.text(), 3);
    if (v < 1 || v > 255) return kInvalidRequest;
    f.put(static_cast<uint8_t>(v));
    return kSuccess;
}

Status datetimePairs(const Request& rb, Frame& f) {
    static constexpr size_t kAt[] = {0, 2, 4, 6, 8, 10, 12};
    return putHexPairs(rb, kAt, f) ? kSuccess : kInvalidRequest;
}

Status threePairs(const Request& rb, Frame& f) {
    static constexpr size_t kAt[] = {0, 2, 4};
    return putHexPairs(rb, kAt, f) ? kSuccess : kInvalidRequest;
}

Status bellTimePairs(const Request& rb, Frame& f) {
    static constexpr size_t kAt[] = {0, 3, 6, 8, 10, 13, 15, 17};
    return putHexPairs(rb, kAt, f) ? kSuccess : kInvalidRequest;
}

// A mode character other than '0' or '1' would leave its byte out and move
// the check byte: refused instead.
Status bellMode(const Request& rb, Frame& f) {
    return flag(rb, 0, 0xF0, 0xF1, f) && flag(rb, 2, 0xF0, 0xF1, f) ? kSuccess : kInvalidRequest;
}

Status workMode(const Request& rb, Frame& f) { return flag(rb, 0, 0x01, 0x00, f) ? kSuccess : kInvalidRequest; }

Status keyboard(const Request& rb, Frame& f) { return flag(rb, 0, 0xF0, 0xF1, f) ? kSuccess : kInvalidRequest; }

// card;index;text of up to 11;text of up to 8
Status registerCard(const Request& rb, Frame& f) {
    fields::Cursor c(rb.textString());
    uint32_t card = 0;
    if (!cardNumberField(c.next(), card)) return kInvalidRequest;
    uint64_t index = 0;
    if (!digitsField(c.next(), 4, 9999, index)) return kInvalidRequest;
    const std::string_view name = c.next();
    const std::string_view extra = c.next();
    if (name.size() > 11 || extra.size() > 8) return kInvalidRequest;
    f.put(0x00);
    f.put32(card);
    // Four digits, each pair one byte: 1234 -> 12 34.
    f.put(static_cast<uint8_t>(index / 100));
    f.put(static_cast<uint8_t>(index % 100));
    f.put(0x00);
    for (size_t i = 0; i < 11; ++i) f.put(i < name.size() ? static_cast<uint8_t>(name[i]) : 0x20);
    for (size_t i = 0; i < 8; ++i) f.put(i < extra.size() ? static_cast<uint8_t>(extra[i]) : 0x20);
    return kSuccess;
}

Status cardNumber(const Request& rb, Frame& f) {
    uint32_t card = 0;
    if (!cardNumberField(fields::Cursor(rb.textString()).next(), card)) return kInvalidRequest;
    f.put(0x00);
    f.put32(card);
    return kSuccess;
}

}  // namespace line2200

Status Driver2200::buildFrame(const Row& row, const Request& rb, uint8_t station, Frame& f) {
    f.put(row.len);
    f.put(row.code);
    if (Status s = row.payload(rb, f); s != kSuccess) return s;
    // Every payload byte is there: LEN counts them and the command.
    if (f.overflowed() || f.size() != row.len + 1u) return kInvalidRequest;
    return f.seal(kFrameCheck, station) ? kSuccess : kInvalidRequest;
}

Status Driver2200::send(Link& link, uint8_t station, const Frame& f, uint16_t pauseMs) {
    link.setParity(kParityMark);
    if (!link.write(&station, 1).complete(1)) return kCommFailure;
    pause(pauseMs);
    link.setParity(kParitySpace);
    return link.write(f.data(), f.count()).complete(f.count()) ? Status{kSuccess} : Status{kCommFailure};
}

Status Driver2200::runOn(const Row& row, Request& rb, Link& link, Request* out) {
    if (Status s = beginOn(rb, link, kStart); s != kSuccess) return s;
    const uint8_t station = rb.address();
    Frame f;
    if (Status s = buildFrame(row, rb, station, f); s != kSuccess) return s;
    if (Status s = send(link, station, f, row.selectPauseMs); s != kSuccess) return s;
    uint8_t reply[5] = {};
    if (!reads::whole(link, reply, row.replySize, {row.attempts, kReadPauseMs})) return kNoReply2200;
    if (out) {
        if (row.result == Result::Hex) {
            out->setHex(reply, row.replySize);
        } else if (row.result == Result::Count) {
            out->clearText();
            codec::numberToDigits(out->text(), static_cast<uint32_t>(reply[2] << 8 | reply[3]), 5);
        }
    }
    return reply[1] == row.success ? kSuccess : kCommFailure;
}

Status Driver2200::run(const Row& row, Request& rb) {
    Link l = link(rb, kStart.route);
    return runOn(row, rb, l, &rb);
}

Status Driver2200::SearchCtrl(Request& rb) { return run(rows::kSearchCtrl, rb); }
Status Driver2200::ResetCtrl(Request& rb) { return run(rows::kResetCtrl, rb); }
Status Driver2200::SetCtrlID(Request& rb) { return run(rows::kSetCtrlID, rb); }
Status Driver2200::SetCtrlDatetime(Request& rb) { return run(rows::kSetCtrlDatetime, rb); }
Status Driver2200::SetInterval(Request& rb) { return run(rows::kSetInterval, rb); }
Status Driver2200::SetBellMode(Request& rb) { return run(rows::kSetBellMode, rb); }
Status Driver2200::SetBellTime(Request& rb) { return run(rows::kSetBellTime, rb); }
Status Driver2200::SetWorkMode(Request& rb) { return run(rows::kSetWorkMode, rb); }
Status Driver2200::EnableKeyBoard(Request& rb) { return run(rows::kEnableKeyBoard, rb); }
Status Driver2200::GetNewRecordCount(Request& rb) { return run(rows::kGetNewRecordCount, rb); }
Status Driver2200::RegisterCard(Request& rb) { return run(rows::kRegisterCard, rb); }
Status Driver2200::UnRegisterCard(Request& rb) { return run(rows::kUnRegisterCard, rb); }
Status Driver2200::RegisterCardDr(Request& rb) { return run(rows::kRegisterCardDr, rb); }
Status Driver2200::UnRegisterCardDr(Request& rb) { return run(rows::kUnRegisterCardDr, rb); }
Status Driver2200::Validate(Request& rb) { return run(rows::kValidate, rb); }
Status Driver2200::DeleteRecord(Request& rb) { return run(rows::kDeleteRecord, rb); }

}  // namespace orvi
