// Terminal 618: links, frames, replies, packets and answers, the command
// and query exchanges and the core commands.
#include <cstdio>
#include <cstring>

#include "drivers/pos618/commands.h"
#include "drivers/pos618/pos618.h"
#include "kit/address_step.h"

namespace orvi {

using namespace pos618;

// The status is also written into the text as decimal digits, then returned unchanged.
Status Driver618::OpenComm(Request& rb) {
    const Status s = DeviceDriver::OpenComm(rb);
    std::snprintf(rb.text(), Request::kTextSize, "%d", s);
    return s;
}

// --- links --------------------------------------------------------------------

Link Driver618::perCall(const Request& rb) { return link(rb, RouteRule::DottedQuad); }

// Runs beginOn with kChecks; command, query and SearchCtrl call it before building any frame.
Status Driver618::checkRoute(const Request& rb, Link& link) { return beginOn(rb, link, kChecks); }

// After connectLast the mark-parity packet is re-sent, so every exchange starts with it; command's
// long erase wait repeats it on each empty attempt.
Status Driver618::connect(const Request& rb, Link& link) {
    if (Status s = connectLast(rb, link, kConnect); s != kSuccess) return s;
    link.repeatConverterMode(kParityMark);
    return kSuccess;
}

// --- frames, replies, packets, answers --------------------------------------------

Driver618::Frame Driver618::frameOf(uint8_t address, uint8_t code) {
    // Bytes 0..3 are address, kMarker, LEN and code, so a payload builder's first byte is f[4].
    Frame f;
    f.put(address);
    f.put(kMarker);
    f.put(1);  // LEN, set by seal
    f.put(code);
    return f;
}

void Driver618::seal(Frame& f, check::Fn check, uint8_t len) {
    // LEN is set before f.seal, from the size at that moment: address, marker, LEN, code and one
    // payload byte give 5 - 3 = 2; a nonzero len overrides it.
    f.set(2, len ? len : static_cast<uint8_t>(f.size() - 3));
    f.seal(check);
}

Status Driver618::send(Link& link, const uint8_t* frame, int n) {
    if (!link.usable()) return kPortNotOpen;
    // An unusable link is refused with kPortNotOpen before anything is written.
    return address_step::sendAddressed(link, frame, static_cast<size_t>(n), kWriteIncomplete);
}

Status Driver618::judgeReply(const uint8_t* r, uint8_t address) {
    // Checks run in order: sender and marker, then the check over bytes 0..3 against byte 4, then
    // the code at byte 3.
    if (r[0] != address || r[1] != kMarker) return kInvalidRequest;
    if (r[4] != kFrameCheck(r, 4)) return kCheckError;
    if (r[3] == kAccepted || r[3] == kAcceptedToo) return kSuccess;
    // A code byte equal to kSuccess is not taken as success: it becomes kCodeReadsAsSuccess, which
    // refusal turns into kCommFailure; any other code is returned as the status.
    return r[3] == kSuccess ? kCodeReadsAsSuccess : Status{r[3]};
}

Status Driver618::judgeHead(const uint8_t* head, uint8_t address) {
    if (head[0] != address || head[1] != kMarker) return kInvalidRequest;
    return head[4] == kFrameCheck(head, 4) ? Status{kSuccess} : Status{kCheckError};
}

Status Driver618::readTerminalReply(Link& link, uint8_t address, uint8_t* code) {
    uint8_t r[kReplySize] = {};
    // Only a whole reply is judged: a part of one is no reply.
    if (!reads::whole(link, r, kReplySize, {kReplyAttempts, kAttemptPauseMs})) return kNoDeviceReply;
    // The code is handed back before judging, so refusal sees r[3] even when the reply fails its
    // check; with no whole reply, *code keeps the caller's value.
    if (code) *code = r[3];
    return judgeReply(r, address);
}

Status Driver618::readPacket(Link& link, uint8_t address, uint8_t* buffer, int n) {
    if (!reads::within(link, buffer, n, kPacketWindowMs)) return kNoDeviceReply;
    // Only sender and marker are checked; the packet's check byte is not compared here.
    if (buffer[0] != address || buffer[1] != kMarker) return kInvalidRequest;
    return kSuccess;
}

Status Driver618::sendAnswer(Link& link, uint8_t address, bool accept) {
    // An answer carries no payload, so seal sets LEN to 4 - 3 = 1.
    Frame f = frameOf(address, accept ? kAck : kReject);
    seal(f);
    return send(link, f.data(), f.count());
}

Status Driver618::sendAnswerAndRead(Link& link, uint8_t address, bool accept) {
    if (Status s = sendAnswer(link, address, accept); s != kSuccess) return s;
    // The terminal's reply to the answer is judged against the same address.
    return readTerminalReply(link, address);
}

Status Driver618::refusal(Request& rb, Status s, uint8_t code, bool collecting) {
    // Only kCodeReadsAsSuccess, or while collecting a status of at least kRecordsBase that equals
    // the code byte, becomes kCommFailure with the code put into the text as one hex byte; every
    // other status passes through.
    if (s == kCodeReadsAsSuccess || (collecting && s >= kRecordsBase && s == code)) {
        rb.setHex(&code, 1);
        return kCommFailure;
    }
    return s;
}

// --- the command exchange -----------------------------------------------------------

Status Driver618::command(const Command& c, Request& rb) {
    Link l = perCall(rb);
    if (Status s = checkRoute(rb, l); s != kSuccess) return s;
    Frame f = frameOf(rb.address(), c.code);
    // A refusing builder or an overflowed frame stops the command before connect, so nothing is
    // sent.
    if (Status s = c.payload(rb, f); s != kSuccess) return s;
    seal(f, c.check, c.len);
    // A payload that did not fit is refused before anything goes out.
    if (f.overflowed()) return kInvalidRequest;
    if (Status s = connect(rb, l); s != kSuccess) return s;
    if (Status s = send(l, f.data(), f.count()); s != kSuccess) return s;
    uint8_t code = 0;
    Status s = readTerminalReply(l, rb.address(), &code);
    // A failed first reply ends the command; no second reply is awaited.
    if (s != kSuccess) return refusal(rb, s, code);

    // The second reply's expected sender comes from the row: the station, 0 for Second::Zero, or
    // f[4] for Second::NewAddress.
    uint8_t second = rb.address();
    if (c.second == Second::Zero) second = 0;
    if (c.second == Second::NewAddress) second = f[4];
    if (c.second != Second::LongWait) {
        s = readTerminalReply(l, second, &code);
        return refusal(rb, s, code);
    }
    // A full erase answers after minutes; over a converter every empty
    // attempt re-sends the mark-parity packet.
    uint8_t r[kReplySize] = {};
    if (!reads::whole(l, r, kReplySize, {l.pick(kEraseAttempts), kAttemptPauseMs},
                      [](Link& x) { x.repeatConverterMode(kParityMark); }))
        return kNoDeviceReply;
    // The code passed on is r[3] of the long-wait reply, whatever judgeReply found.
    return refusal(rb, judgeReply(r, second), r[3]);
}

Status Driver618::query(const Query& q, Request& rb) {
    Link l = perCall(rb);
    if (Status s = checkRoute(rb, l); s != kSuccess) return s;
    Frame f = frameOf(rb.address(), q.code);
    seal(f);
    if (Status s = connect(rb, l); s != kSuccess) return s;
    if (Status s = send(l, f.data(), f.count()); s != kSuccess) return s;
    uint8_t code = 0;
    Status s = readTerminalReply(l, rb.address(), &code);
    if (s != kSuccess) return refusal(rb, s, code);

    // The buffer holds 8 bytes; the rows use packet sizes 6 and 7.
    uint8_t packet[8] = {};
    s = readPacket(l, rb.address(), packet, q.packetSize);
    // The answer's own status and the reply to it do not change the result.
    if (!q.answerOnlyGood || s == kSuccess) sendAnswerAndRead(l, rb.address(), s == kSuccess);
    // The result comes only from a packet that arrived whole.
    if (s != kSuccess) {
        if (!q.answerOnlyGood) rb.clearText();
        return s;
    }
    char text[16];
    if (q.text == QueryText::Word5)
        std::snprintf(text, sizeof text, "%05u;", static_cast<unsigned>(packet[4] << 8 | packet[5]));
    else
        std::snprintf(text, sizeof text, "%03u;", static_cast<unsigned>(packet[4]));
    rb.setText(text);
    return kSuccess;
}

// --- core commands -------------------------------------------------------------------

Status Driver618::SearchCtrl(Request& rb) {
    Link l = perCall(rb);
    if (Status s = checkRoute(rb, l); s != kSuccess) return s;
    Frame f = frameOf(rb.address(), cmd::kSearch);
    seal(f);
    if (Status s = connect(rb, l); s != kSuccess) return s;
    if (Status s = send(l, f.data(), f.count()); s != kSuccess) return s;
    // Both replies share one count of failed attempts.
    reads::Misses misses(kAttemptPauseMs);
    for (int k = 0; k < 2; ++k) {
        uint8_t r[kReplySize] = {};
        // Each of the two reads gets kSearchAttempts - 1 = 10 as its limit within the shared
        // Misses count.
        if (!misses.whole(l, r, kReplySize, kSearchAttempts - 1)) return kNoDeviceReply;
        if (r[0] != rb.address() || r[1] != kMarker) return kInvalidRequest;
        if (r[4] != kFrameCheck(r, 4)) return kCheckError;
        // Besides kAccepted and kAcceptedToo, the second reply may echo cmd::kSearch; any other
        // code gives kCommFailure directly, without refusal.
        const bool accepted = r[3] == kAccepted || r[3] == kAcceptedToo || (k == 1 && r[3] == cmd::kSearch);
        if (!accepted) return kCommFailure;
    }
    return kSuccess;
}

Status Driver618::ResetCtrl(Request& rb) { return command(rows::kResetCtrl, rb); }
Status Driver618::SetCtrlID(Request& rb) { return command(rows::kSetCtrlID, rb); }
Status Driver618::SetCtrlDatetime(Request& rb) { return command(rows::kSetCtrlDatetime, rb); }
Status Driver618::SetInterval(Request& rb) { return command(rows::kSetInterval, rb); }
Status Driver618::SetICSectorEx(Request& rb) { return command(rows::kSetICSector, rb); }
Status Driver618::SetUploadCountEx(Request& rb) { return command(rows::kSetUploadCount, rb); }
Status Driver618::ResetPointer(Request& rb) { return command(rows::kResetPointer, rb); }
Status Driver618::ResetPointerBlackList(Request& rb) { return command(rows::kResetPointerBlackList, rb); }
Status Driver618::DelAllRecordEx(Request& rb) { return command(rows::kDelAllRecord, rb); }

Status Driver618::GetNewRecordCount(Request& rb) { return query(rows::kGetNewRecordCount, rb); }
Status Driver618::GetUploadCountEx(Request& rb) { return query(rows::kGetUploadCount, rb); }
Status Driver618::GetPointer(Request& rb) { return query(rows::kGetPointer, rb); }
Status Driver618::GetPointerBlackList(Request& rb) { return query(rows::kGetPointerBlackList, rb); }
Status Driver618::GetInterval(Request& rb) { return query(rows::kGetInterval, rb); }

Status Driver618::ConnectEx(Request& rb) {
    // A request that fails the dotted-quad test succeeds without opening anything.
    if (!rb.dottedQuadTest()) return kSuccess;
    // The standing connection is apart from the per-call links; any status from its connect other
    // than kSuccess is reported as kCommFailure.
    return standing_.connect(rb.ipText(), rb.tcpPort(), false) == kSuccess ? Status{kSuccess} : Status{kCommFailure};
}

Status Driver618::DisConnectEx(Request&) {
    // Closes standing_ whatever its state and always reports success.
    standing_.close();
    return kSuccess;
}

// The terminal keeps no order times and hands out no password.
Status Driver618::DownloadOrderTimeEx(Request&) { return kSuccess; }
Status Driver618::UploadOrderTimeEx(Request&) { return kSuccess; }
Status Driver618::UploadPwdEx(Request&) { return kSuccess; }

}  // namespace orvi
