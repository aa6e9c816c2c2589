// Line 2200 (types 2200, 2300) in the fault matrix. Serial only.
#include "rig.h"
#include "sim/line2200/model2200.h"

namespace orvi::fault {
namespace {

using Model = sim::Line2200Model;

constexpr uint32_t kPauseMs = 10;

std::function<std::shared_ptr<sim::DeviceModel>()> model(int type, Model::Options o = {}) {
    return [type, o] { return std::make_shared<Model>(type, o); };
}

// The controller's replies carry no check; only their type byte (byte 1)
// is examined.
Unchecked replyBytesUnchecked(ReplyPick which) {
    return {which, kChange, kAllBytes, "line 2200 replies carry no check; only the type byte (1) is examined",
            kMaySucceed, kSerial};
}

Case command(int type, const char* name, std::string text, int attempts, uint32_t selectPauseMs = 5) {
    Case c;
    c.name = std::to_string(type) + " " + name;
    c.type = type;
    c.exportName = name;
    c.text = std::move(text);
    c.routes = kSerial;
    c.model = model(type);
    c.failures = {kNoReply2200, kCommFailure};
    c.budget = ms(selectPauseMs) + reads(static_cast<uint64_t>(attempts), kPauseMs);
    c.unchecked = {replyBytesUnchecked(anyReply())};
    return c;
}

// The collections. Record messages carry no check, no framing and no
// count, and Validate releases every record the controller handed out: a
// record changed or cut on the line is stored as it came and then
// released, which no receiver can tell. So the matrix's release check is
// left out here (no `released`); what can be checked is, by the unit tests
// too: no Validate after a line not written, after a failed close, without
// the end message or past the record bound.
Case collection(int type, const char* name, std::string text) {
    constexpr int kRecords = 3;
    Model::Options o;
    o.records = kRecords;
    Case c = command(type, name, std::move(text), 0);
    c.model = model(type, o);
    c.expect = kRecordsBase + kRecords;
    c.collects = true;
    c.collection = {"records.txt", nullptr};
    // The collect frame, the record messages and the end message (each read
    // up to 201 times; a cut one can leave one more), then Validate.
    c.budget = ms(5) + (kRecords + 2) * reads(201, kPauseMs) + ms(5) + reads(61, kPauseMs);
    c.failures = {kNoReply2200, kCommFailure};
    c.unchecked = {
        replyBytesUnchecked(replyNo(kRecords + 1)),
        {replyNo(kRecords), kChange, byteAt(0), "the end message is known by its byte 1 alone", kMaySucceed, kSerial},
        {replyNo(kRecords), kChange, bytes(2, -1), "the end message is known by its byte 1 alone", kMaySucceed,
         kSerial},
        {replyNo(kRecords), kChange, byteAt(1),
         "an end message with its type byte damaged reads as a record (no check): stored, then no end (100), "
         "nothing released",
         kMayMisstore, kSerial},
    };
    for (size_t k = 0; k < kRecords; ++k)
        c.unchecked.push_back({replyNo(k), kChange | kCut | kRepeat, kAllBytes,
                               "record messages carry no check, framing or count", kMaySucceed | kMayMisstore,
                               kSerial});
    return c;
}

LineCases cases() {
    LineCases l;
    auto add = [&](Case c) { l.cases.push_back(std::move(c)); };
    for (int type : {2200, 2300}) {
        add(command(type, "SearchCtrl", "", 21, 10));
        add(command(type, "ResetCtrl", "", 1001));
        add(command(type, "SetCtrlID", "005", 61));
        add(command(type, "SetCtrlDatetime", "26121209301506", 61));
        add(command(type, "SetInterval", "00051E", 61));
        add(command(type, "SetBellMode", "1;0", 61));
        add(command(type, "SetBellTime", "08;00;120013;301800", 61));
        add(command(type, "SetWorkMode", "0", 61));
        add(command(type, "EnableKeyBoard", "1", 61));
        add(command(type, "GetNewRecordCount", "", 61));
        add(command(type, "RegisterCard", "123456;0042;Jane;Dept", 101));
        add(command(type, "UnRegisterCard", "123456", 61));
        add(command(type, "RegisterCardDr", "123456", 61));
        add(command(type, "UnRegisterCardDr", "123456", 61));
        add(command(type, "Validate", "", 61));
        add(command(type, "DeleteRecord", "", 301));
        add(collection(type, "Collect", "010203;records.txt"));
        add(collection(type, "CollectAll", "records.txt"));
    }
    return l;
}

}  // namespace

ORVI_FAULT_LINE(line2200) { return cases(); }

}  // namespace orvi::fault
