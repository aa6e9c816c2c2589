#include <cstring>

#include "drivers/line2000/commands.h"
#include "drivers/line2000/frame.h"

namespace orvi {

using namespace line2000;

Status Driver2000::OpenComm(Request& rb) {
    Status s = DeviceDriver::OpenComm(rb);
    if (s == kSuccess) setParity(rb.comPort(), kParitySpace);
    return s;
}

Status Driver2000::prologue(Request& rb, Link link, TcpScope& tcp, int& port, uint8_t& station) {
    if (link == Link::FirstDigit && rb.firstDigitTest() && !tcp.connect(rb, true)) return kCommFailure;
    port = rb.comPort();
    if (port == 0) return kInvalidRequest;
    if (!tcpActive() && !isPortOpen(port)) return kPortNotOpen;
    station = rb.address();
    if (station == 0) return kInvalidRequest;
    return 0;
}

Status Driver2000::exchange(const Command& c, int port, uint8_t station, const uint8_t* payload,
                            Request* out) {
    const Frame frame = makeFrame(station, c.code, payload);
    const int32_t written = writeBytes(port, frame.bytes, kFrameSize);
    if (c.zeroWriteFails ? written == 0 : written != kFrameSize) return kCommFailure;

    uint8_t reply[kFrameSize] = {};
    if (!readReply(port, reply, kFrameSize, c.firstReads, kReadPauseMs)) return kCommFailure;
    if (out && c.hex == Hex::Each) out->setHex(reply, kFrameSize);
    if (reply[0] == c.reject) return kRejected;
    if (reply[0] != kReplyAccepted) return kCommFailure;
    if (c.pauseMs) pause(c.pauseMs);

    std::memset(reply, 0, sizeof reply);
    const bool got = readReply(port, reply, kFrameSize, c.secondReads, kReadPauseMs);
    if (out && (c.hex == Hex::Each || c.hex == Hex::Second)) {
        if (got)
            out->setHex(reply, kFrameSize);
        else
            out->clearText();
    }
    if (!got || reply[0] != kReplyCarriedOut) return kCommFailure;
    if (sumChecksum(reply, kFrameSize - 2) != reply[kFrameSize - 1]) return kCheckError;
    if (out && c.hex == Hex::SecondOnSuccess) out->setHex(reply, kFrameSize);
    return kSuccess;
}

Status Driver2000::run(const Command& c, Request& rb) {
    TcpScope tcp(*this);
    int port = 0;
    uint8_t station = 0;
    if (Status s = prologue(rb, c.link, tcp, port, station)) return s;
    uint8_t payload[kPayloadSize] = {};
    if (!buildPayload(c, rb, payload)) return kInvalidRequest;
    return exchange(c, port, station, payload, &rb);
}

Status Driver2000::SearchCtrl(Request& rb) {
    TcpScope tcp(*this);
    int port = 0;
    uint8_t station = 0;
    if (Status s = prologue(rb, Link::FirstDigit, tcp, port, station)) return s;
    const uint8_t empty[kPayloadSize] = {};
    const Frame frame = makeFrame(station, kSearchCode, empty, 1);
    if (writeBytes(port, frame.bytes, kFrameSize) != kFrameSize) return kCommFailure;
    uint8_t reply[kFrameSize] = {};
    const bool got = readReply(port, reply, kFrameSize, kSearchReads, kReadPauseMs);
    if (!got) {
        rb.clearText();
        return kCommFailure;
    }
    rb.setHex(reply, kFrameSize);
    const bool ok = reply[0] == kReplyRejected && reply[1] == station &&
                    sumChecksum(reply, kFrameSize - 2) == reply[kFrameSize - 1];
    return ok ? kSuccess : kCommFailure;
}

Status Driver2000::ResetCtrl(Request& rb) { return run(kResetCtrl, rb); }
Status Driver2000::SetCtrlID(Request& rb) { return run(kSetCtrlID, rb); }
Status Driver2000::SetCtrlDatetime(Request& rb) { return run(kSetCtrlDatetime, rb); }
Status Driver2000::SetInterval(Request& rb) { return run(kSetInterval, rb); }
Status Driver2000::RegisterCard(Request& rb) { return run(kRegisterCard, rb); }
Status Driver2000::UnRegisterCard(Request& rb) { return run(kUnRegisterCard, rb); }
Status Driver2000::ReSend(Request& rb) { return run(kReSend, rb); }
Status Driver2000::DeleteRecord(Request& rb) { return run(kDeleteRecord, rb); }
Status Driver2000::ChangeCard(Request& rb) { return run(kChangeCard, rb); }
Status Driver2000::Collect(Request& rb) { return collect(kCollect2000, rb); }

// Types 30 and 60.
Status Driver30::ResetCtrl(Request& rb) { return run(kResetCtrl30, rb); }
Status Driver30::DeleteRecord(Request& rb) { return run(kDeleteRecord30, rb); }
Status Driver30::DeleteRecordDr(Request& rb) { return run(kDeleteRecordDr30, rb); }
Status Driver30::Collect(Request& rb) { return collect(kCollect30, rb); }

Status Driver60::ResetCtrl(Request& rb) { return run(kResetCtrl60, rb); }
Status Driver60::DeleteRecord(Request& rb) { return run(kDeleteRecord30, rb); }
Status Driver60::DeleteRecordDr(Request& rb) { return run(kDeleteRecordDr60, rb); }
Status Driver60::Collect(Request& rb) { return collect(kCollect60, rb); }

}  // namespace orvi
