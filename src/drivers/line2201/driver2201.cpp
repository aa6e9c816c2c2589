// Line 2201: the frame, the links, the short-reply exchange and the
// control, card-list and bell operations that are one exchange.
#include "drivers/line2201/rows.h"
#include "kit/address_step.h"

namespace orvi {

using namespace line2201;

Driver2201::Frame Driver2201::makeFrame(uint8_t address, uint8_t len, uint8_t command) const {
    Frame f;
    f.put(address);
    f.put(familyLetter_);
    f.put(len);
    f.put(command);
    return f;
}

// Only the port checks and converter connect of kStart run here, with no payload step between
// them.
Status Driver2201::open(Request& rb, Link& link) { return beginOn(rb, link, kStart); }

// The short reply: station, letter, check, then the code by the row's rule.
Status Driver2201::judge(const uint8_t* reply, bool got, uint8_t address, const Row& row, Request& rb) const {
    // Checked in this order: no reply gives kNoDeviceReply, a reply for another station or family
    // letter gives kInvalidRequest, and a bad check byte (kCheck over bytes 0..3) gives
    // kCheckError. Only after that is the code at byte 3 read.
    if (!got) return kNoDeviceReply;
    if (reply[0] != address || reply[1] != familyLetter_) return kInvalidRequest;
    if (reply[4] != kCheck(reply, 4)) return kCheckError;
    const uint8_t code = reply[3];
    // The row's accepted code succeeds under every rule. Otherwise the rule decides: AnyCode
    // passes, Status gives kCommFailure, and under Code a refusal such as 0x6A comes back as
    // status 0x6A.
    if (code == row.accepted) return kSuccess;
    switch (row.reply) {
        case Reply::AnyCode: return kSuccess;
        case Reply::Status: return kCommFailure;
        case Reply::Code: break;
    }
    // A refusal code that reads as success is reported as a failure, the
    // code in the text.
    if (code == kSuccess) {
        rb.setHex(&code, 1);
        return kCommFailure;
    }
    return code;
}

Status Driver2201::sendAck(Link& link, uint8_t address) {
    // Same head as a command frame, with LEN 1 and no payload. The address byte goes out on its
    // own through address_step before the rest.
    Frame f = makeFrame(address, 1, kAckCommand);
    f.seal(kCheck);
    const size_t n = f.size();
    return address_step::sendAddressed(link, f.data(), n, kWriteIncomplete);
}

Status Driver2201::sendAs(Link& link, const Way& way, const Frame& f, Status failure) {
    // pick takes the way's Send for the link's route (serial, converter or standing).
    // MarkThenWhole only switches the parity, then shares the whole-frame write with Whole.
    switch (link.pick(way.send)) {
        case Send::AddressStep: return address_step::sendFrame(link, f.data(), f.size(), failure);
        case Send::MarkThenWhole: link.setParity(kParityMark); break;
        case Send::Whole: break;
    }
    return address_step::sendWhole(link, f.data(), f.size(), failure);
}

Status Driver2201::run(const Row& row, Request& rb) {
    // The row's via picks the way. Its rule chooses the link here, and its Send and dropLeftovers
    // are used once the start has passed.
    const Way& way = wayOf(row.via);
    Link l = link(rb, way.rule);
    const uint8_t address = rb.address();
    // The head is built before the start so the lambda can append the payload and seal it. Nothing
    // is written unless beginOn returns kSuccess.
    Frame f = makeFrame(address, row.len, row.command);
    // The port checks, then the payload: a refused one, or one that does
    // not fit, before anything goes out; a converter connects last.
    const Status started = beginOn(rb, l, kStart, [&] {
        if (Status s = row.payload(rb, f); s != kSuccess) return s;
        return f.seal(kCheck) ? Status{kSuccess} : Status{kInvalidRequest};
    });
    if (started != kSuccess) return started;

    if (way.dropLeftovers) l.discardPending();
    if (Status s = sendAs(l, way, f, row.writeFailure); s != kSuccess) return s;
    uint8_t reply[kShortReply] = {};
    // The five-byte reply gets up to row.attempts tries, kAttemptPauseMs apart. When got is false,
    // judge returns kNoDeviceReply.
    const bool got = reads::whole(l, reply, kShortReply, {row.attempts, kAttemptPauseMs});
    const Status s = judge(reply, got, address, row, rb);
    // Only a failed exchange on a way with dropLeftovers drains, up to kDrainReads reads, so
    // leftovers of that reply do not meet the next call.
    if (s != kSuccess && way.dropLeftovers) l.drain(kDrainReads);
    return s;
}

// --- control and configuration -------------------------------------------------

Status Driver2201::SearchCtrl(Request& rb) { return run(rows::kSearchCtrl, rb); }
// Each operation is one row through run. The row alone decides the payload, link, attempts and how
// the reply is judged.
Status Driver2201::ResetCtrl(Request& rb) { return run(rows::kResetCtrl, rb); }
Status Driver2201::SetCtrlID(Request& rb) { return run(rows::kSetCtrlID, rb); }
Status Driver2201::SetCtrlDatetime(Request& rb) { return run(rows::kSetCtrlDatetime, rb); }
Status Driver2201::SetInterval(Request& rb) { return run(rows::kSetInterval, rb); }
Status Driver2201::SetMasterCard(Request& rb) { return run(rows::kSetMasterCard, rb); }
Status Driver2201::SetICBlockID(Request& rb) { return run(rows::kSetICBlockID, rb); }

// The stored mode also sets recordLimit for later record reads: '1' gives 200 * 1 + 100 = 300
// failed attempts, anything else gives 100. Driver100 keeps 100 either way.
Status Driver2201::SetWorkMode(Request& rb) {
    // Takes effect before the frame goes, and stays when the exchange fails.
    workMode_.store(rb.textAt(0) == '1' ? 1 : 0);
    return run(rows::kSetWorkMode, rb);
}

Status Driver2201::ConnectEx(Request& rb) {
    // Only a dotted-quad address is tried. Anything else, or any connect result other than
    // kSuccess, is kCommFailure.
    if (!rb.dottedQuadTest()) return kCommFailure;
    return standing_.connect(rb.ipText(), rb.tcpPort(), false) == kSuccess ? Status{kSuccess} : Status{kCommFailure};
}

Status Driver2201::DisConnectEx(Request&) {
    // Always kSuccess, whatever state standing_ was in.
    standing_.close();
    return kSuccess;
}

// --- card lists ---------------------------------------------------------------------

Status Driver2201::DeleteRecord(Request& rb) { return run(rows::kDeleteRecord, rb); }
Status Driver2201::ResetPointer(Request& rb) { return run(rows::kResetPointer, rb); }
Status Driver2201::ResetPointerReg(Request& rb) { return run(rows::kResetPointerReg, rb); }
Status Driver2201::RegisterCard(Request& rb) { return run(rows::kRegisterCard, rb); }
Status Driver2201::RegisterCardDr(Request& rb) { return run(rows::kRegisterCardDr, rb); }
Status Driver2201::UnRegisterCard(Request& rb) { return run(rows::kUnRegisterCard, rb); }
Status Driver2201::UnRegisterCardDr(Request& rb) { return run(rows::kUnRegisterCardDr, rb); }
Status Driver2201::ClearCardEx(Request& rb) { return run(rows::kClearCardEx, rb); }
Status Driver2201::ClearCardDrEx(Request& rb) { return run(rows::kClearCardDrEx, rb); }
Status Driver2201::DownloadBlackListEx(Request& rb) { return run(rows::kDownloadBlackList, rb); }

// --- bells and display messages ----------------------------------------------------

Status Driver2201::SetBellTime(Request& rb) { return run(rows::kSetBellTime, rb); }
Status Driver2201::ClearBell(Request& rb) { return run(rows::kClearBell, rb); }
Status Driver2201::DelBell(Request& rb) { return run(rows::kDelBell, rb); }
Status Driver2201::EnableBell(Request& rb) { return run(rows::kEnableBell, rb); }
Status Driver2201::DisableBell(Request& rb) { return run(rows::kDisableBell, rb); }
Status Driver2201::DownLoadCommMsgEx(Request& rb) { return run(rows::kDownLoadCommMsg, rb); }
Status Driver2201::DeleteCommMsgEx(Request& rb) { return run(rows::kDeleteCommMsg, rb); }
Status Driver2201::DeleteAllCommMsgEx(Request& rb) { return run(rows::kDeleteAllCommMsg, rb); }
Status Driver2201::DownLoadMsgEx(Request& rb) { return run(rows::kDownLoadMsg, rb); }
Status Driver2201::DeleteMsgEx(Request& rb) { return run(rows::kDeleteMsg, rb); }
Status Driver2201::DeleteAllMsgEx(Request& rb) { return run(rows::kDeleteAllMsg, rb); }

// --- types 2700 and 100 ---------------------------------------------------------------

Status Driver2700::RegisterCard(Request& rb) { return run(rows::kRegisterCard2700, rb); }
Status Driver2700::SetDoorTime(Request& rb) { return run(rows::kSetDoorTime, rb); }
Status Driver2700::DeleteDoorTime(Request& rb) { return run(rows::kDeleteDoorTime, rb); }
Status Driver2700::ClearDoorTime(Request& rb) { return run(rows::kClearDoorTime, rb); }
Status Driver2700::SetDoorOpenTime(Request& rb) { return run(rows::kSetDoorOpenTime, rb); }
Status Driver2700::DownloadPwdEx(Request& rb) { return run(rows::kDownloadPwd, rb); }
Status Driver2700::SetAutoReg(Request& rb) { return run(rows::kSetAutoReg2700, rb); }

// Type 100 likewise has its own registration row, and its record limit stays 100.
Status Driver100::RegisterCard(Request& rb) { return run(rows::kRegisterCard100, rb); }
Status Driver100::SetMaxRegsEx(Request& rb) { return run(rows::kSetMaxRegs, rb); }
Status Driver100::SetGTKEx(Request& rb) { return run(rows::kSetGTK, rb); }
Status Driver100::SetAutoReg(Request& rb) { return run(rows::kSetAutoReg100, rb); }

}  // namespace orvi
