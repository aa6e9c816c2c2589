// Line 2600: selection and release, the command exchange, the reply
// messages, and the configuration, card-list and query operations.
#include <cstring>

#include "drivers/line2600/commands.h"
#include "drivers/line2600/line2600.h"
#include "drivers/line2600/params.h"

namespace orvi {

using namespace line2600;

namespace {

constexpr uint8_t kMarkPacket[5] = {0xFF, 0xFF, 0xFF, 0x15, 0x01};
constexpr uint8_t kSpacePacket[5] = {0xFF, 0xFF, 0xFF, 0x15, 0x02};

}  // namespace

uint8_t Driver2600::sumChecksum(const uint8_t* bytes, int n) {
    uint8_t x = 0;
    for (int i = 0; i <= n; ++i) x ^= bytes[i];
    return x;
}

// --- helpers ------------------------------------------------------------------

Status Driver2600::target(const Request& rb, Via via, Target& t, Order order) const {
    t.port = rb.comPort();
    t.address = rb.address();
    t.tcp = via == Via::Request ? rb.firstDigitTest() : via == Via::Link ? tcpActive() : false;
    if (t.port == 0) return kInvalidRequest;
    if (order == Order::AddressFirst && t.address > kMaxStation) return kInvalidRequest;
    if (!t.tcp && !isPortOpen(t.port)) return kPortNotOpen;
    if (t.address > kMaxStation) return kInvalidRequest;
    return kSuccess;
}

Driver2600::Frame Driver2600::makeFrame(uint8_t address, const Command& c) const {
    Frame f;
    f.put(address);
    f.put(c.len);
    f.put(c.code);
    return f;
}

void Driver2600::seal(Frame& f) { f.put(sumChecksum(f.bytes, f.size - 1)); }

bool Driver2600::readMessage(int port, uint8_t* msg, int attemptsL, int attemptsRest) {
    std::memset(msg, 0, 257);
    if (!readReply(port, msg, 1, attemptsL, kAttemptPauseMs)) return false;
    return readReply(port, msg + 1, msg[0] + 1, attemptsRest, kAttemptPauseMs);
}

bool Driver2600::messageChecks(const uint8_t* msg) { return msg[msg[0] + 1] == sumChecksum(msg, msg[0]); }

Status Driver2600::checkAck(const uint8_t* msg, bool verifyCheck) {
    if (msg[1] != kMsgAck) return kNotAcknowledged;
    // An acknowledgement carries three bytes after L; another length is
    // not one the controller sends.
    if (msg[0] < 3 || msg[0] > kMaxReplyBody) return kCheckError;
    if (msg[3] & 0x01) return kCheckError;
    if (msg[3] & 0x02) return kRefusedFlag2;
    if (verifyCheck && !messageChecks(msg)) return kCheckError;
    return kSuccess;
}

// --- selection and release --------------------------------------------------------

Status Driver2600::Startup(Request& rb) {
    if (tcpActive()) {
        tcpSelect(rb);
        return kSuccess;
    }
    Target t;
    if (Status s = target(rb, Via::Serial, t); s != kSuccess) return s;
    setParity(t.port, kParityMark);
    if (writeBytes(t.port, &t.address, 1) != 1) return kWriteIncomplete;
    uint8_t echo = 0;
    if (!readReply(t.port, &echo, 1, kEchoAttempts, kAttemptPauseMs)) return kNoDeviceReply;
    setParity(t.port, kParitySpace);
    return echo == t.address ? kSuccess : kWrongEcho;
}

Status Driver2600::tcpSelect(Request& rb) {
    const int port = rb.comPort();
    const uint8_t address = rb.address();
    if (port == 0 || address > kMaxStation) return kInvalidRequest;
    if (writeBytes(port, kMarkPacket, 5) != 5) return kWriteIncomplete;
    if (writeBytes(port, &address, 1) != 1) return kWriteIncomplete;
    pause(100);
    uint8_t echo = 0;
    if (!readReply(port, &echo, 1, kTcpEchoAttempts, kAttemptPauseMs)) return kNoDeviceReply;
    if (writeBytes(port, kSpacePacket, 5) != 5) return kWriteIncomplete;
    return echo == address ? kSuccess : kWrongEcho;
}

Status Driver2600::Stopx(Request& rb) {
    if (tcpActive()) {
        tcpRelease(rb);
        return kSuccess;
    }
    Target t;
    if (Status s = target(rb, Via::Serial, t); s != kSuccess) return s;
    setParity(t.port, kParityMark);
    if (writeBytes(t.port, &kRelease, 1) != 1) return kWriteIncomplete;
    pause(5);
    setParity(t.port, kParitySpace);
    return kSuccess;
}

Status Driver2600::tcpRelease(Request& rb) {
    const int port = rb.comPort();
    if (port == 0 || rb.address() > kMaxStation) return kInvalidRequest;
    if (writeBytes(port, kMarkPacket, 5) != 5) return kWriteIncomplete;
    if (writeBytes(port, &kRelease, 1) != 1) return kWriteIncomplete;
    pause(5);
    if (writeBytes(port, kSpacePacket, 5) != 5) return kWriteIncomplete;
    return kSuccess;
}

Status Driver2600::SearchCtrl(Request& rb) {
    Target t;
    if (Status s = target(rb, Via::Request, t); s != kSuccess) return s;
    if (t.tcp) {
        TcpScope link(*this);
        if (!link.connect(rb, true)) return kCommFailure;
        if (tcpSelect(rb) != kSuccess) return kWrongEcho;
        Stopx(rb);
        return kSuccess;
    }
    setParity(t.port, kParityMark);
    if (writeBytes(t.port, &t.address, 1) != 1) return kWriteIncomplete;
    uint8_t echo = 0;
    bool got = readReply(t.port, &echo, 1, kSearchAttempts, kAttemptPauseMs);
    Stopx(rb);
    setParity(t.port, kParitySpace);
    if (!got) return kNoDeviceReply;
    return echo == t.address ? kSuccess : kWrongEcho;
}

// --- the command exchange --------------------------------------------------------

Status Driver2600::openExchange(Request& rb, const Command& c, const PayloadFn& payload, TcpScope& link, Target& t,
                                Status selectFailure) {
    // Every parameter is checked before anything goes out.
    if (Status s = target(rb, Via::Request, t); s != kSuccess) return s;
    Frame f = makeFrame(t.address, c);
    if (Status s = payload(rb, t.address, f); s != kSuccess) return s;
    seal(f);
    if (t.tcp && !link.connect(rb, true)) return kCommFailure;
    if (Status s = Startup(rb); s != kSuccess) return selectFailure ? selectFailure : s;
    if (writeBytes(t.port, f.bytes, f.size) != f.size) return kWriteIncomplete;
    return kSuccess;
}

Status Driver2600::commandExchange(Request& rb, const Command& c, const PayloadFn& payload, Reply reply,
                                   Status selectFailure) {
    TcpScope link(*this);
    Target t;
    if (Status s = openExchange(rb, c, payload, link, t, selectFailure); s != kSuccess) return s;
    Status s = reply == Reply::Completion ? awaitCompletion(rb) : awaitDeleteResult(rb);
    Stopx(rb);
    return s;
}

Status Driver2600::ackThenMessage(Request& rb, uint8_t* msg) {
    Target t;
    if (Status s = target(rb, Via::Link, t); s != kSuccess) return s;
    if (!readMessage(t.port, msg, kReplyAttempts, kReplyAttempts)) return kNoDeviceReply;
    if (Status s = checkAck(msg, true); s != kSuccess) return s;
    if (!readMessage(t.port, msg, kReplyAttempts, kReplyAttempts)) return kNoDeviceReply;
    return kSuccess;
}

Status Driver2600::awaitCompletion(Request& rb) {
    uint8_t msg[257];
    if (Status s = ackThenMessage(rb, msg); s != kSuccess) return s;
    if (msg[1] != kMsgCompletion) return kNotCompleted;
    if (msg[0] > kMaxReplyBody || !messageChecks(msg)) return kCheckError;
    return kSuccess;
}

Status Driver2600::awaitDeleteResult(Request& rb) {
    uint8_t msg[257];
    if (Status s = ackThenMessage(rb, msg); s != kSuccess) return s;
    if (msg[1] != kMsgResult) return kNotResult;
    if (msg[0] < 2 || msg[0] > kMaxReplyBody) return kCheckError;
    if (msg[2] & 0x0F) return kDeleteFailed;
    if (!messageChecks(msg)) return kCheckError;
    return kSuccess;
}

// --- configuration ----------------------------------------------------------------

namespace {

// Seven two-digit fields at 0, 2, ..., 12.
Status sevenTwoDigitFields(const Request& rb, uint8_t, Driver2600::Frame& f) {
    for (size_t pos = 0; pos <= 12; pos += 2) f.put(twoDigitField(rb, pos));
    return kSuccess;
}

// A card index: the characters up to the first ';', at most four, 0..4999.
bool cardIndex(std::string_view field, uint16_t& index) {
    uint64_t v = 0;
    if (field.size() > 4 || !unsignedField(field, 4999, v)) return false;
    index = static_cast<uint16_t>(v);
    return true;
}

Status indexPayload(const Request& rb, uint8_t address, Driver2600::Frame& f) {
    uint16_t index = 0;
    if (!cardIndex(FieldCursor(rb.textString()).next(), index)) return kInvalidRequest;
    f.put(address);
    f.put(static_cast<uint8_t>(index >> 8));
    f.put(static_cast<uint8_t>(index));
    return kSuccess;
}

}  // namespace

Status Driver2600::ResetCtrl(Request& rb) { return commandExchange(rb, cmd::kResetCtrl, sevenTwoDigitFields); }

Status Driver2600::SetCtrlDatetime(Request& rb) {
    return commandExchange(rb, cmd::kSetCtrlDatetime, sevenTwoDigitFields);
}

Status Driver2600::SetCtrlID(Request& rb) {
    return commandExchange(rb, cmd::kSetCtrlID, [](const Request& r, uint8_t, Frame& f) {
        uint8_t id = stationRule(r.text());
        if (id > kMaxStation) return kInvalidRequest;
        f.put(id);
        return kSuccess;
    });
}

Status Driver2600::SetInterval(Request& rb) {
    return commandExchange(
        rb, cmd::kSetInterval,
        [](const Request& r, uint8_t, Frame& f) {
            for (size_t pos = 0; pos <= 4; pos += 2) f.put(twoDigitField(r, pos));
            return kSuccess;
        },
        Reply::Completion, kCommFailure);
}

Status Driver2600::SetBellMode(Request& rb) {
    return commandExchange(rb, cmd::kSetBellMode, [](const Request& r, uint8_t, Frame& f) {
        // A byte whose character is not one of the listed ones is left out;
        // LEN keeps its value.
        char mode = r.textAt(0), bell = r.textAt(2);
        if (mode >= '0' && mode <= '2') f.put(static_cast<uint8_t>(0xF0 + (mode - '0')));
        if (bell == '0') f.put(0x01);
        if (bell == '1') f.put(0x00);
        return kSuccess;
    });
}

Status Driver2600::SetBellTime(Request& rb) {
    return commandExchange(rb, cmd::kSetBellTime, [](const Request& r, uint8_t, Frame& f) {
        f.put(r.textAt(0) == '0' ? 0xF0 : 0xF1);
        f.put(twoDigitField(r, 2));
        uint8_t v = twoDigitField(r, 5);
        f.put(v < 33 ? v : 0xFF);
        for (size_t pos : {8, 10, 12, 15, 17, 19}) f.put(twoDigitField(r, pos));
        return kSuccess;
    });
}

Status Driver2600::SetWorkMode(Request& rb) {
    return commandExchange(rb, cmd::kSetWorkMode, [](const Request& r, uint8_t, Frame& f) {
        f.put(r.textAt(0) == '0' ? 0x00 : 0x01);
        return kSuccess;
    });
}

Status Driver2600::SetLockParam(Request& rb) {
    return commandExchange(rb, cmd::kSetLockParam, [](const Request& r, uint8_t, Frame& f) {
        char lock = r.textAt(0);
        if (lock == '0' || lock == '1') f.put(static_cast<uint8_t>(lock - '0'));
        for (size_t pos = 2; pos <= 6; pos += 2) f.put(twoDigitField(r, pos));
        return kSuccess;
    });
}

Status Driver2600::RegisterCard(Request& rb) {
    return commandExchange(rb, cmd::kRegisterCard, [](const Request& r, uint8_t address, Frame& f) {
        FieldCursor c(r.textString());
        std::string_view number = c.next();
        uint64_t card = 0;
        // A card number is at most ten digits and fits 32 bits.
        if (number.size() > 10 || !unsignedField(number, 0xFFFFFFFFu, card)) return kInvalidRequest;
        uint16_t index = 0;
        if (!cardIndex(c.next(), index)) return kInvalidRequest;
        char flag = c.take();
        c.take();  // separator
        std::string_view text = flag ? c.next() : std::string_view{};
        if (text.size() > 10) return kInvalidRequest;
        f.put(address);
        f.put(static_cast<uint8_t>(index >> 8));
        f.put(static_cast<uint8_t>(index));
        f.put(flag == '0' ? 0x00 : 0x01);
        putWord32(f, static_cast<uint32_t>(card));
        for (size_t i = 0; i < 10; ++i) f.put(i < text.size() ? static_cast<uint8_t>(text[i]) : 0x20);
        return kSuccess;
    });
}

Status Driver2600::RegisterCardDr(Request& rb) { return commandExchange(rb, cmd::kRegisterCardDr, indexPayload); }
Status Driver2600::UnRegisterCard(Request& rb) { return commandExchange(rb, cmd::kUnRegisterCard, indexPayload); }
Status Driver2600::UnRegisterCardDr(Request& rb) { return commandExchange(rb, cmd::kUnRegisterCardDr, indexPayload); }

// --- queries ----------------------------------------------------------------------

Status Driver2600::GetDeviceState(Request& rb) { return getDeviceState(rb, cmd::kGetDeviceState); }
Status Driver2600::TestDevice(Request& rb) { return testDevice(rb, cmd::kTestDevice); }

Status Driver2600::getDeviceState(Request& rb, const Command& c) {
    TcpScope link(*this);
    Target t;
    if (Status s = openExchange(rb, c, noPayload, link, t); s != kSuccess) return s;
    uint8_t msg[257];
    if (!readMessage(t.port, msg, kReplyAttempts, kReplyAttempts)) return kNoDeviceReply;
    if (msg[1] != kMsgAck) return kNotAcknowledged;
    if (msg[0] < 3 || msg[0] > kMaxReplyBody) return kCheckError;
    rb.clearText();
    rb.text()[0] = (msg[3] & 0x80) ? '1' : '0';
    if (msg[3] & 0x01) return kCheckError;
    if (msg[3] & 0x02) return kRefusedFlag2;
    Stopx(rb);
    return kSuccess;
}

Status Driver2600::testDevice(Request& rb, const Command& c) {
    TcpScope link(*this);
    Target t;
    if (Status s = openExchange(rb, c, noPayload, link, t); s != kSuccess) return s;
    uint8_t msg[257];
    if (!readMessage(t.port, msg, kReplyAttempts, kReplyAttempts)) return kNoDeviceReply;
    if (Status s = checkAck(msg, false); s != kSuccess) return s;
    bool got = readMessage(t.port, msg, kTestResultAttempts, kTestResultAttempts);
    Stopx(rb);
    if (!got) return kNoDeviceReply;
    if (msg[1] != kMsgResult) return kNotResult;
    if (msg[0] < 3 || msg[0] > kMaxReplyBody || !messageChecks(msg)) return kCheckError;
    char* text = rb.text();
    for (int i = 0; i < 8; ++i) {
        text[i] = (msg[2] >> (7 - i)) & 1 ? '1' : '0';
        text[8 + i] = (msg[3] >> (7 - i)) & 1 ? '1' : '0';
    }
    return kSuccess;
}

Status Driver2600::GetCardNo(Request& rb) {
    TcpScope link(*this);
    Target t;
    if (Status s = openExchange(rb, cmd::kGetCardNo, noPayload, link, t); s != kSuccess) return s;
    uint8_t msg[257];
    // The acknowledgement comes when a card is presented.
    if (!readMessage(t.port, msg, kCardAttempts, kReplyAttempts)) return kNoDeviceReply;
    if (Status s = checkAck(msg, true); s != kSuccess) return s;
    if (!readMessage(t.port, msg, kReplyAttempts, kReplyAttempts)) return kNoDeviceReply;
    if (msg[1] != kMsgCard) return kNotCardMessage;
    if (msg[0] < 6 || msg[0] > kMaxCardBody || !messageChecks(msg)) return kCheckError;
    uint32_t card = static_cast<uint32_t>(msg[3]) << 24 | static_cast<uint32_t>(msg[4]) << 16 |
                    static_cast<uint32_t>(msg[5]) << 8 | msg[6];
    codec::numberToDigits(rb.text(), card, 10);
    Status s = confirmCardRead(rb);
    Stopx(rb);
    return s;
}

Status Driver2600::confirmCardRead(Request& rb) {
    Target t;
    if (Status s = target(rb, Via::Link, t); s != kSuccess) return s;
    Frame f = makeFrame(t.address, cmd::kConfirmCardRead);
    seal(f);
    if (writeBytes(t.port, f.bytes, f.size) != f.size) return kWriteIncomplete;
    return awaitCompletion(rb);
}

}  // namespace orvi
