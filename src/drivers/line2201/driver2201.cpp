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

Status Driver2201::open(Request& rb, Link& link) { return beginOn(rb, link, kStart); }

// The short reply: station, letter, check, then the code by the row's rule.
Status Driver2201::judge(const uint8_t* reply, bool got, uint8_t address, const Row& row, Request& rb) const {
    if (!got) return kNoDeviceReply;
    if (reply[0] != address || reply[1] != familyLetter_) return kInvalidRequest;
    if (reply[4] != kCheck(reply, 4)) return kCheckError;
    const uint8_t code = reply[3];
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
    Frame f = makeFrame(address, 1, kAckCommand);
    f.seal(kCheck);
    const size_t n = f.size();
    return address_step::sendAddressed(link, f.data(), n, kWriteIncomplete);
}

void line2201::drainTcp(Link& link) {
    if (!link.tcp()) return;
    uint8_t junk[1];
    for (int i = 0; i < 1100 && link.read(junk, 1).complete(1); ++i) {
    }
}

Status Driver2201::run(const Row& row, Request& rb) {
    const bool standing = row.via == Via::Standing;
    Link l = link(rb, standing ? RouteRule::Standing : RouteRule::DottedQuad);
    // A per-call operation on the serial port ends a standing link too.
    if (!standing && l.route() == Route::Serial) standing_.close();
    const bool search = row.command == rows::kSearchCtrl.command;
    if (l.route() != Route::Converter) {
        if (Status s = open(rb, l); s != kSuccess) return s;
    }
    const uint8_t address = rb.address();
    Frame f = makeFrame(address, row.len, row.command);
    if (Status s = row.payload(rb, f); s != kSuccess) return s;
    // A payload that did not fit is refused before anything goes out.
    if (!f.seal(kCheck)) return kInvalidRequest;
    const size_t n = f.size();
    if (l.route() == Route::Converter) {
        if (Status s = open(rb, l); s != kSuccess) return s;
    }

    // What is left of an earlier reply on the standing link is not this one.
    if (l.route() == Route::Standing) l.discardPending();
    Status s;
    if (search && l.tcp()) {
        l.setParity(kParityMark);
        s = address_step::sendWhole(l, f.data(), n, row.writeFailure);
    } else if (standing && l.tcp()) {
        s = address_step::sendWhole(l, f.data(), n, row.writeFailure);
    } else {
        s = address_step::sendFrame(l, f.data(), n, row.writeFailure);
    }
    if (s != kSuccess) return s;

    uint8_t reply[kShortReply] = {};
    const bool got = reads::whole(l, reply, kShortReply, {row.attempts, kAttemptPauseMs});
    if (l.route() == Route::Converter) l.close();
    s = judge(reply, got, address, row, rb);
    if (s != kSuccess && l.route() == Route::Standing) drainTcp(l);
    return s;
}

// --- control and configuration -------------------------------------------------

Status Driver2201::SearchCtrl(Request& rb) { return run(rows::kSearchCtrl, rb); }
Status Driver2201::ResetCtrl(Request& rb) { return run(rows::kResetCtrl, rb); }
Status Driver2201::SetCtrlID(Request& rb) { return run(rows::kSetCtrlID, rb); }
Status Driver2201::SetCtrlDatetime(Request& rb) { return run(rows::kSetCtrlDatetime, rb); }
Status Driver2201::SetInterval(Request& rb) { return run(rows::kSetInterval, rb); }
Status Driver2201::SetMasterCard(Request& rb) { return run(rows::kSetMasterCard, rb); }
Status Driver2201::SetICBlockID(Request& rb) { return run(rows::kSetICBlockID, rb); }

Status Driver2201::SetWorkMode(Request& rb) {
    // Takes effect before the frame goes, and stays when the exchange fails.
    workMode_.store(rb.textAt(0) == '1' ? 1 : 0);
    return run(rows::kSetWorkMode, rb);
}

Status Driver2201::ConnectEx(Request& rb) {
    if (!rb.dottedQuadTest()) return kCommFailure;
    return standing_.connect(rb.ipText(), rb.tcpPort(), false) == kSuccess ? Status{kSuccess} : Status{kCommFailure};
}

Status Driver2201::DisConnectEx(Request&) {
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

Status Driver100::RegisterCard(Request& rb) { return run(rows::kRegisterCard100, rb); }
Status Driver100::SetMaxRegsEx(Request& rb) { return run(rows::kSetMaxRegs, rb); }
Status Driver100::SetGTKEx(Request& rb) { return run(rows::kSetGTK, rb); }
Status Driver100::SetAutoReg(Request& rb) { return run(rows::kSetAutoReg100, rb); }

}  // namespace orvi
