/*
 * Sends line-2000 commands to a controller, each as one 16-byte frame that must be answered by two
 * replies. run gets its own link from start and takes its route from the row, while runOn works on
 * a link the caller holds and uses prologue for the start checks. Both build the payload from the
 * row and end in exchange. exchange expects an accepting first reply, or the row's reject byte,
 * then an optional pause and a carried-out second reply whose check byte matches. SearchCtrl sends
 * one frame with check bias 1 and takes a single reply.
 */
#include <cstring>

#include "drivers/line2000/commands.h"
#include "drivers/line2000/frame.h"
#include "kit/reads.h"

namespace orvi {

using namespace line2000;

void Driver2000::portOpened(Link& link) { link.setParity(kParitySpace); }

Status Driver2000::prologue(Request& rb, Link& link, uint8_t& station) {
    // The link's route is taken; the rule's route is not read here.
    if (Status s = beginOn(rb, link, startRule(RouteRule::FirstDigit)); s != kSuccess) return s;
    station = rb.address();
    return kSuccess;
}

Status Driver2000::exchange(const Command& c, Link& link, uint8_t station, const uint8_t* payload,
                            Request* out) {
    const Frame frame = makeFrame(station, c.code, payload);
    // A short write counts as a communication failure before any reply is read.
    if (!link.write(frame.data(), frame.count()).complete(kFrameSize)) return kCommFailure;

    uint8_t reply[kFrameSize] = {};
    // The row sets how many read attempts are made, each kReadPauseMs apart.
    if (!reads::whole(link, reply, kFrameSize, {c.firstReads, kReadPauseMs})) return kCommFailure;
    // With Hex::Each the first reply's image reaches the caller even when that reply is a refusal.
    if (out && c.hex == Hex::Each) out->setHex(reply, kFrameSize);
    // The row's own reject byte gives kRejected. Any other byte except 0xF8 gives kCommFailure.
    if (reply[0] == c.reject) return kRejected;
    if (reply[0] != kReplyAccepted) return kCommFailure;
    if (c.pauseMs) pause(c.pauseMs);

    // Zeroed so that no byte of the first reply is left in the buffer for the second read.
    std::memset(reply, 0, sizeof reply);
    const bool got = reads::whole(link, reply, kFrameSize, {c.secondReads, kReadPauseMs});
    if (out && (c.hex == Hex::Each || c.hex == Hex::Second)) {
        // If no second reply arrives, the result text is cleared rather than left holding the
        // first reply's image.
        if (got)
            out->setHex(reply, kFrameSize);
        else
            out->clearText();
    }
    // The check byte is tested only once byte 0 is 0xFA, so a wrong status byte gives kCommFailure
    // rather than kCheckError.
    if (!got || reply[0] != kReplyCarriedOut) return kCommFailure;
    if (!replyChecks(reply)) return kCheckError;
    if (out && c.hex == Hex::SecondOnSuccess) out->setHex(reply, kFrameSize);
    return kSuccess;
}

Status Driver2000::runOn(const Command& c, Request& rb, Link& link) {
    uint8_t station = 0;
    // A failed start is returned unchanged, and no payload is built.
    if (Status s = prologue(rb, link, station); s != kSuccess) return s;
    uint8_t payload[kPayloadSize] = {};
    // A refused payload ends the call before anything is written to the link.
    if (!buildPayload(c, rb, payload)) return kInvalidRequest;
    return exchange(c, link, station, payload, &rb);
}

Status Driver2000::run(const Command& c, Request& rb) {
    // The route comes from the row, unlike prologue, which always uses FirstDigit.
    auto [l, started] = start(rb, startRule(c.route));
    if (started != kSuccess) return started;
    uint8_t payload[kPayloadSize] = {};
    if (!buildPayload(c, rb, payload)) return kInvalidRequest;
    return exchange(c, l, rb.address(), payload, &rb);
}

Status Driver2000::SearchCtrl(Request& rb) {
    auto [l, started] = start(rb, startRule(RouteRule::FirstDigit));
    if (started != kSuccess) return started;
    const uint8_t station = rb.address();
    const uint8_t empty[kPayloadSize] = {};
    // The check bias of 1 makes byte 15 the sum of bytes 0..14 plus one.
    const Frame frame = makeFrame(station, kSearchCode, empty, 1);
    if (!l.write(frame.data(), frame.count()).complete(kFrameSize)) return kCommFailure;
    uint8_t reply[kFrameSize] = {};
    const bool got = reads::whole(l, reply, kFrameSize, {kSearchReads, kReadPauseMs});
    if (!got) {
        rb.clearText();
        return kCommFailure;
    }
    // The reply image is kept whether or not the checks below pass.
    rb.setHex(reply, kFrameSize);
    // A search succeeds only when the reply starts with 0x99, echoes the station in byte 1 and
    // carries a matching check byte.
    const bool ok = reply[0] == kReplyRejected && reply[1] == station && replyChecks(reply);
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
// Type 60 uses the type-30 delete row but its own row for the Dr variant.
Status Driver60::DeleteRecord(Request& rb) { return run(kDeleteRecord30, rb); }
Status Driver60::DeleteRecordDr(Request& rb) { return run(kDeleteRecordDr60, rb); }
Status Driver60::Collect(Request& rb) { return collect(kCollect60, rb); }

}  // namespace orvi
