// Line 2600: selection and release, the command exchange, the reply
// messages, and the configuration, card-list and query operations.
#include <cstring>

#include "drivers/line2600/commands.h"
#include "drivers/line2600/line2600.h"
#include "drivers/line2600/params.h"
#include "drivers/line2600/rows.h"
#include "kit/reads.h"

namespace orvi {

using namespace line2600;

// --- helpers ------------------------------------------------------------------

Driver2600::Frame Driver2600::makeFrame(uint8_t address, const Command& c) {
    // The frame begins address, LEN, command in that order; a payload function appends its bytes
    // after these, and seal adds the check byte, so the payload must be complete before sealing.
    Frame f;
    f.put(address);
    // LEN comes from the command as given, not from the payload's size.
    f.put(c.len);
    f.put(c.code);
    return f;
}

Driver2600::Frame Driver2600::sealedFrame(uint8_t address, const Command& c) {
    Frame f = makeFrame(address, c);
    // Used for commands that carry no payload, such as the card-read confirmation.
    f.seal(kCheck);
    return f;
}

bool Driver2600::readMessage(Link& link, uint8_t* msg, int attemptsL, int attemptsRest) {
    // Zeroing all 257 bytes means that after a short or failed read, the type and flag tests on
    // msg[1] and msg[3] see zero rather than an earlier message.
    std::memset(msg, 0, 257);
    // L is one byte: the body (L + 1 bytes) always fits the 257.
    return reads::headBody(link, msg, 257, 1, [](const uint8_t* head) { return head[0] + 1; },
                           {attemptsL, kAttemptPauseMs}, {attemptsRest, kAttemptPauseMs}) == reads::HeadBody::Complete;
}

// msg[0] is L; the check covers the L + 1 bytes from L itself, and the check byte sits right after
// them. Example: L = 3 checks bytes 0..3 and compares byte 4. The index is at most 256, inside the
// 257-byte buffer.
bool Driver2600::messageChecks(const uint8_t* msg) { return msg[msg[0] + 1] == kCheck(msg, msg[0] + 1u); }

Status Driver2600::checkAck(const uint8_t* msg, bool verifyCheck) {
    // The tests run in this order: type, length, flag bit 0, flag bit 1, then the check byte. So
    // flags 0x03 give kCheckError, and a set flag is reported even when the check byte would not
    // match.
    if (msg[1] != kMsgAck) return kNotAcknowledged;
    // An acknowledgement carries three bytes after L; another length is
    // not one the controller sends.
    if (msg[0] < 3 || msg[0] > kMaxReplyBody) return kCheckError;
    if (msg[3] & 0x01) return kCheckError;
    if (msg[3] & 0x02) return kRefusedFlag2;
    // testDevice passes false and takes the acknowledgement without its check byte.
    if (verifyCheck && !messageChecks(msg)) return kCheckError;
    return kSuccess;
}

// --- selection and release --------------------------------------------------------

Status Driver2600::selectOn(const Request& rb, Link& link, const SelectWaits& waits) {
    // Only the checks run here; the link must already be started. The address goes out with mark
    // parity, then one echo byte is read, then space parity returns before the echo is compared,
    // so a wrong echo still leaves space parity set.
    if (Status s = beginOn(rb, link, kChecks); s != kSuccess) return s;
    const uint8_t address = rb.address();
    if (!link.writeInMark(&address, 1)) return kWriteIncomplete;
    // A settle time of zero skips the pause.
    if (waits.settleMs) pause(waits.settleMs);
    uint8_t echo = 0;
    if (!reads::whole(link, &echo, 1, {waits.echoAttempts, kAttemptPauseMs})) return kNoDeviceReply;
    if (!link.backToSpace()) return kWriteIncomplete;
    return echo == address ? kSuccess : kWrongEcho;
}

Status Driver2600::select(const Request& rb, Link& link) {
    // Both the waits and whether the selection's status counts are chosen per route. Where it does
    // not count, kSuccess is returned even on a wrong echo, and callers go on to write their
    // frame.
    const Status s = selectOn(rb, link, link.pick(kSelectWaits));
    return link.pick(kSelectionDecides) ? s : Status{kSuccess};
}

Status Driver2600::releaseOn(const Request& rb, Link& link) {
    if (Status s = beginOn(rb, link, kChecks); s != kSuccess) return s;
    // FB goes out with mark parity; the pause of 5 comes before parity is switched back to space.
    if (!link.writeInMark(&kRelease, 1)) return kWriteIncomplete;
    pause(5);
    if (!link.backToSpace()) return kWriteIncomplete;
    return kSuccess;
}

Status Driver2600::release(const Request& rb, Link& link) {
    const Status s = releaseOn(rb, link);
    // The same per-route rule as select: the release's own status can be replaced by kSuccess.
    return link.pick(kSelectionDecides) ? s : Status{kSuccess};
}

// As exports, selection and release use the serial port.
Status Driver2600::Startup(Request& rb) {
    // The exported selection and release always use the serial route, whatever route the request's
    // port would pick.
    Link l = link(rb, RouteRule::SerialOnly);
    return select(rb, l);
}

Status Driver2600::Stopx(Request& rb) {
    Link l = link(rb, RouteRule::SerialOnly);
    return release(rb, l);
}

namespace {

// How a search goes on each route.
enum class Search : uint8_t {
    EchoThenRelease,    // the echo awaited briefly, the line released before space parity returns
    SelectThenRelease,  // a whole selection, then a release; a failed selection is a wrong echo
};
// Serial ports take the brief echo path; converters take a full selection followed by a release.
constexpr ByRoute<Search> kSearch{.serial = Search::EchoThenRelease, .converter = Search::SelectThenRelease};

}  // namespace

Status Driver2600::SearchCtrl(Request& rb) {
    // Unlike Startup, this starts the link with kStart, which can connect.
    auto [l, started] = start(rb, kStart);
    if (started != kSuccess) return started;
    if (l.pick(kSearch) == Search::SelectThenRelease) {
        // Any failed selection, including one with no reply, is reported as kWrongEcho; the
        // release's status is ignored.
        if (selectOn(rb, l, l.pick(kSelectWaits)) != kSuccess) return kWrongEcho;
        release(rb, l);
        return kSuccess;
    }
    const uint8_t address = rb.address();
    if (!l.writeInMark(&address, 1)) return kWriteIncomplete;
    uint8_t echo = 0;
    // The attempt count here is kSearchAttempts, not the selection's echoAttempts.
    bool got = reads::whole(l, &echo, 1, {kSearchAttempts, kAttemptPauseMs});
    // The release goes out before space parity returns and whether or not an echo came; the
    // statuses of the release and of backToSpace are both ignored.
    release(rb, l);
    l.backToSpace();
    // The echo outcome is reported only after the line has been released.
    if (!got) return kNoDeviceReply;
    return echo == address ? kSuccess : kWrongEcho;
}

// --- the command exchange --------------------------------------------------------

Status Driver2600::openExchange(Request& rb, Link& link, const Command& c, PayloadFn payload, Status selectFailure) {
    // Every parameter is checked before anything goes out.
    Frame f = makeFrame(rb.address(), c);
    if (Status s = beginOn(rb, link, kStart,
                           [&] {
                               // The payload's own failure status, such as kInvalidRequest, is
                               // passed through; a seal that fails becomes kInvalidRequest.
                               if (Status p = payload(rb, rb.address(), f); p != kSuccess) return p;
                               return f.seal(kCheck) ? Status{kSuccess} : Status{kInvalidRequest};
                           });
        s != kSuccess)
        return s;
    // A nonzero selectFailure from the row replaces the selection's status; 0 keeps it.
    if (Status s = select(rb, link); s != kSuccess) return selectFailure ? selectFailure : s;
    // kSuccess here means only that the frame was written; the caller reads the replies and
    // releases.
    if (!link.write(f.data(), f.count()).complete(f.count())) return kWriteIncomplete;
    return kSuccess;
}

Status Driver2600::run(const Row& row, Request& rb) {
    Link l = link(rb, kStart.route);
    // A failure before the frame write returns at once; after the write, the row's reply kind
    // picks the waiting step.
    if (Status s = openExchange(rb, l, row.command, row.payload, row.selectFailure); s != kSuccess) return s;
    Status s = row.reply == Reply::Completion ? awaitCompletion(l) : awaitDeleteResult(l);
    // The release runs after either reply outcome; its status is dropped, and the reply's status
    // is returned.
    release(rb, l);
    return s;
}

Status Driver2600::ackThenMessage(Link& link, uint8_t* msg) {
    // Both messages use the same buffer, so the acknowledgement is overwritten. Only the
    // acknowledgement's check is verified here; callers test the second message's type, length and
    // check.
    if (!readMessage(link, msg, kReplyAttempts, kReplyAttempts)) return kNoDeviceReply;
    if (Status s = checkAck(msg, true); s != kSuccess) return s;
    if (!readMessage(link, msg, kReplyAttempts, kReplyAttempts)) return kNoDeviceReply;
    return kSuccess;
}

Status Driver2600::awaitCompletion(Link& link) {
    uint8_t msg[257];
    if (Status s = ackThenMessage(link, msg); s != kSuccess) return s;
    // The type is tested before the length and check, so a message of another type gives
    // kNotCompleted even if it is damaged.
    if (msg[1] != kMsgCompletion) return kNotCompleted;
    if (msg[0] > kMaxReplyBody || !messageChecks(msg)) return kCheckError;
    return kSuccess;
}

Status Driver2600::awaitDeleteResult(Link& link) {
    uint8_t msg[257];
    if (Status s = ackThenMessage(link, msg); s != kSuccess) return s;
    if (msg[1] != kMsgResult) return kNotResult;
    if (msg[0] < 2 || msg[0] > kMaxReplyBody) return kCheckError;
    // Any set bit in the low nibble of byte 2 is a failed delete, and it is reported before the
    // check byte is verified.
    if (msg[2] & 0x0F) return kDeleteFailed;
    if (!messageChecks(msg)) return kCheckError;
    return kSuccess;
}

// --- configuration ----------------------------------------------------------------

namespace line2600 {

// A card index: the characters up to the first ';', at most four, 0..4999.
static bool cardIndex(std::string_view field, uint16_t& index) {
    uint64_t v = 0;
    // Both a length and a value limit apply: "4999" passes, "5000" fails on value, and "01234"
    // fails on length.
    if (field.size() > 4 || !fields::unsignedField(field, 4999, v)) return false;
    index = static_cast<uint16_t>(v);
    return true;
}

Status sevenTwoDigitFields(const Request& rb, uint8_t, Frame& f) {
    // Positions 0, 2, …, 12 give seven bytes from text characters 0..13.
    for (size_t pos = 0; pos <= 12; pos += 2) f.put(fields::twoDigits(rb, pos));
    return kSuccess;
}

Status threeTwoDigitFields(const Request& rb, uint8_t, Frame& f) {
    // Positions 0, 2 and 4 give three bytes from characters 0..5.
    for (size_t pos = 0; pos <= 4; pos += 2) f.put(fields::twoDigits(rb, pos));
    return kSuccess;
}

Status indexPayload(const Request& rb, uint8_t address, Frame& f) {
    uint16_t index = 0;
    // Only the field before the first ';' is used. The index goes high byte first after the
    // address: 1234 = 0x04D2 gives 0x04, 0xD2.
    if (!cardIndex(fields::Cursor(rb.textString()).next(), index)) return kInvalidRequest;
    f.put(address);
    f.put(static_cast<uint8_t>(index >> 8));
    f.put(static_cast<uint8_t>(index));
    return kSuccess;
}

Status newStation(const Request& r, uint8_t, Frame& f) {
    uint8_t id = fields::station(r.text());
    // Stations above kMaxStation (250) are rejected before any byte is added.
    if (id > kMaxStation) return kInvalidRequest;
    f.put(id);
    return kSuccess;
}

Status bellMode(const Request& r, uint8_t, Frame& f) {
    // A byte whose character is not one of the listed ones is left out;
    // LEN keeps its value.
    char mode = r.textAt(0), bell = r.textAt(2);
    // Characters 0 and 2 are read. A mode of '0'..'2' becomes 0xF0..0xF2, and the bell values are
    // inverted: '0' gives 0x01 and '1' gives 0x00. So "1;0" yields F1 01.
    if (mode >= '0' && mode <= '2') f.put(static_cast<uint8_t>(0xF0 + (mode - '0')));
    if (bell == '0') f.put(0x01);
    if (bell == '1') f.put(0x00);
    return kSuccess;
}

Status bellTime(const Request& r, uint8_t, Frame& f) {
    // Character 0 equal to '0' gives 0xF0; any other character gives 0xF1.
    f.put(r.textAt(0) == '0' ? 0xF0 : 0xF1);
    f.put(fields::twoDigits(r, 2));
    uint8_t v = fields::twoDigits(r, 5);
    // The field at 5 is kept only below 33; 33 or more is sent as 0xFF.
    f.put(v < 33 ? v : 0xFF);
    // Positions 14 and 7 are skipped, so each group of two-digit fields follows a one-character
    // gap. In total nine bytes follow the mode byte.
    for (size_t pos : {8, 10, 12, 15, 17, 19}) f.put(fields::twoDigits(r, pos));
    return kSuccess;
}

Status workMode(const Request& r, uint8_t, Frame& f) {
    // Any character other than '0', including a missing one, gives 1.
    f.put(r.textAt(0) == '0' ? 0x00 : 0x01);
    return kSuccess;
}

Status lockParam(const Request& r, uint8_t, Frame& f) {
    char lock = r.textAt(0);
    // A lock character other than '0' or '1' adds no byte; the three two-digit fields at 2, 4 and
    // 6 are still added.
    if (lock == '0' || lock == '1') f.put(static_cast<uint8_t>(lock - '0'));
    for (size_t pos = 2; pos <= 6; pos += 2) f.put(fields::twoDigits(r, pos));
    return kSuccess;
}

Status registerCard(const Request& r, uint8_t address, Frame& f) {
    fields::Cursor c(r.textString());
    std::string_view number = c.next();
    uint64_t card = 0;
    // A card number is at most ten digits and fits 32 bits.
    if (number.size() > 10 || !fields::unsignedField(number, 0xFFFFFFFFu, card)) return kInvalidRequest;
    uint16_t index = 0;
    if (!cardIndex(c.next(), index)) return kInvalidRequest;
    // The flag is one character, and the next take skips the separator. A zero flag means no text
    // is read.
    char flag = c.take();
    c.take();  // separator
    std::string_view text = flag ? c.next() : std::string_view{};
    if (text.size() > 10) return kInvalidRequest;
    f.put(address);
    f.put(static_cast<uint8_t>(index >> 8));
    f.put(static_cast<uint8_t>(index));
    // Only '0' gives 0x00; any other flag, including an absent one, gives 0x01.
    f.put(flag == '0' ? 0x00 : 0x01);
    f.put32(static_cast<uint32_t>(card));
    // The text is sent as exactly ten bytes, padded with spaces: "AB" becomes 'A', 'B' and eight
    // 0x20.
    for (size_t i = 0; i < 10; ++i) f.put(i < text.size() ? static_cast<uint8_t>(text[i]) : 0x20);
    return kSuccess;
}

}  // namespace line2600

// Each of these is one row run through the common exchange; the row fixes the command, payload,
// reply kind and selection-failure status.
Status Driver2600::ResetCtrl(Request& rb) { return run(rows::kResetCtrl, rb); }
Status Driver2600::SetCtrlDatetime(Request& rb) { return run(rows::kSetCtrlDatetime, rb); }
Status Driver2600::SetCtrlID(Request& rb) { return run(rows::kSetCtrlID, rb); }
Status Driver2600::SetInterval(Request& rb) { return run(rows::kSetInterval, rb); }
Status Driver2600::SetBellMode(Request& rb) { return run(rows::kSetBellMode, rb); }
Status Driver2600::SetBellTime(Request& rb) { return run(rows::kSetBellTime, rb); }
Status Driver2600::SetWorkMode(Request& rb) { return run(rows::kSetWorkMode, rb); }
Status Driver2600::SetLockParam(Request& rb) { return run(rows::kSetLockParam, rb); }
Status Driver2600::RegisterCard(Request& rb) { return run(rows::kRegisterCard, rb); }
Status Driver2600::RegisterCardDr(Request& rb) { return run(rows::kRegisterCardDr, rb); }
Status Driver2600::UnRegisterCard(Request& rb) { return run(rows::kUnRegisterCard, rb); }
Status Driver2600::UnRegisterCardDr(Request& rb) { return run(rows::kUnRegisterCardDr, rb); }

// --- queries ----------------------------------------------------------------------

Status Driver2600::GetDeviceState(Request& rb) { return getDeviceState(rb, cmd::kGetDeviceState); }
Status Driver2600::TestDevice(Request& rb) { return testDevice(rb, cmd::kTestDevice); }

// Only the acknowledgement is read, and its check byte is not verified.
Status Driver2600::getDeviceState(Request& rb, const Command& c) {
    Link l = link(rb, kStart.route);
    if (Status s = openExchange(rb, l, c, noPayload); s != kSuccess) return s;
    uint8_t msg[257];
    if (!readMessage(l, msg, kReplyAttempts, kReplyAttempts)) return kNoDeviceReply;
    if (msg[1] != kMsgAck) return kNotAcknowledged;
    if (msg[0] < 3 || msg[0] > kMaxReplyBody) return kCheckError;
    // The state character is written before the flag bits are tested, so it is already set when a
    // flag status is returned.
    rb.clearText();
    rb.text()[0] = (msg[3] & 0x80) ? '1' : '0';
    if (msg[3] & 0x01) return kCheckError;
    if (msg[3] & 0x02) return kRefusedFlag2;
    release(rb, l);
    return kSuccess;
}

Status Driver2600::testDevice(Request& rb, const Command& c) {
    Link l = link(rb, kStart.route);
    if (Status s = openExchange(rb, l, c, noPayload); s != kSuccess) return s;
    uint8_t msg[257];
    if (!readMessage(l, msg, kReplyAttempts, kReplyAttempts)) return kNoDeviceReply;
    if (Status s = checkAck(msg, false); s != kSuccess) return s;
    // The result gets its own attempt count. The release comes before the result is examined, so
    // every outcome after this read is released.
    bool got = readMessage(l, msg, kTestResultAttempts, kTestResultAttempts);
    release(rb, l);
    if (!got) return kNoDeviceReply;
    if (msg[1] != kMsgResult) return kNotResult;
    if (msg[0] < 3 || msg[0] > kMaxReplyBody || !messageChecks(msg)) return kCheckError;
    char* text = rb.text();
    // Sixteen characters are written, most significant bit first: byte 2 then byte 3. 0xA0 gives
    // "10100000". The text is not cleared first.
    for (int i = 0; i < 8; ++i) {
        text[i] = (msg[2] >> (7 - i)) & 1 ? '1' : '0';
        text[8 + i] = (msg[3] >> (7 - i)) & 1 ? '1' : '0';
    }
    return kSuccess;
}

Status Driver2600::GetCardNo(Request& rb) {
    Link l = link(rb, kStart.route);
    if (Status s = openExchange(rb, l, cmd::kGetCardNo, noPayload); s != kSuccess) return s;
    uint8_t msg[257];
    // The acknowledgement comes when a card is presented.
    if (!readMessage(l, msg, kCardAttempts, kReplyAttempts)) return kNoDeviceReply;
    if (Status s = checkAck(msg, true); s != kSuccess) return s;
    if (!readMessage(l, msg, kReplyAttempts, kReplyAttempts)) return kNoDeviceReply;
    if (msg[1] != kMsgCard) return kNotCardMessage;
    if (msg[0] < 6 || msg[0] > kMaxCardBody || !messageChecks(msg)) return kCheckError;
    // Bytes 3..6 form the card number, high byte first: 00 01 E2 40 gives 123456.
    uint32_t card = static_cast<uint32_t>(msg[3]) << 24 | static_cast<uint32_t>(msg[4]) << 16 |
                    static_cast<uint32_t>(msg[5]) << 8 | msg[6];
    codec::numberToDigits(rb.text(), card, 10);
    // The confirmation runs on the same selection, before the release, and its status is the
    // operation's result.
    Status s = confirmCardRead(rb, l);
    release(rb, l);
    return s;
}

Status Driver2600::confirmCardRead(const Request& rb, Link& link) {
    // Only the checks run; there is no new selection, and the selection from GetCardNo is still in
    // force.
    if (Status s = beginOn(rb, link, kChecks); s != kSuccess) return s;
    const Frame f = sealedFrame(rb.address(), cmd::kConfirmCardRead);
    if (!link.write(f.data(), f.count()).complete(f.count())) return kWriteIncomplete;
    return awaitCompletion(link);
}

}  // namespace orvi
