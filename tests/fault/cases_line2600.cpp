// Line 2600 (types 2600, 2010) in the fault matrix.
#include <cstdio>

#include "rig.h"
#include "tests/support/oracles/line2600.h"
#include "sim/line2600/model2600.h"

namespace orvi::fault {
namespace {

using Model = sim::Line2600Model;

constexpr uint32_t kAttemptPauseMs = 2;
constexpr int kRecords = 3, kBlock = 2;  // two blocks, then the end of records

// --- budgets: read attempts 2 ms apart ---

// Serial: the address with mark parity and up to 6 reads of its echo.
// Converter: 100 ms, then up to 11 reads.
Budget selection() { return {reads(6, kAttemptPauseMs).serialMs, 100 + reads(11, kAttemptPauseMs).converterMs}; }
Budget release() { return ms(5); }
// L, then L + 1 bytes.
Budget message(int attemptsL = 151, int attemptsRest = 151) {
    return reads(attemptsL, kAttemptPauseMs) + reads(attemptsRest, kAttemptPauseMs);
}
// Acknowledgement and completion.
Budget completion() { return 2 * message(); }
Budget exchange() { return connect() + selection() + completion() + release(); }
// Acknowledgement, block header, records.
Budget recordBlock() { return 3 * reads(151, kAttemptPauseMs); }

// --- the statuses of failed replies ---

const std::vector<Status> kSelection = {kNoDeviceReply, kWrongEcho};
const std::vector<Status> kCompletion = {kNoDeviceReply, kNotAcknowledged, kCheckError, kRefusedFlag2, kNotCompleted};
const std::vector<Status> kRecordBlock = {kNoDeviceReply, kNotAcknowledged, kCheckError, kRefusedFlag2,
                                          kRecordsRefused};

std::vector<Status> operator+(std::vector<Status> a, const std::vector<Status>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::function<std::shared_ptr<sim::DeviceModel>()> model(int type, Model::Options o = {}) {
    return [type, o] { return std::make_shared<Model>(type, o); };
}

// Over a converter the selection's echo is read, but the TCP selection's
// result is not examined: the command's own replies tell.
Unchecked echoOverConverter() {
    return {replyNo(0), kCut | kChange, kAllBytes,
            "over a converter the selection's echo is read but not examined", kMaySucceed, kConverter};
}

Case op(int type, const char* name, std::string text, Budget budget, std::vector<Status> failures,
        unsigned routes = kBothRoutes) {
    Case c;
    c.name = std::to_string(type) + " " + name;
    c.type = type;
    c.exportName = name;
    c.text = std::move(text);
    c.routes = routes;
    c.model = model(type);
    c.failures = std::move(failures);
    c.budget = budget;
    if (routes & kConverter) c.unchecked.push_back(echoOverConverter());
    return c;
}

// The command exchange: selection, frame, acknowledgement and completion.
Case command(int type, const char* name, std::string text) {
    return op(type, name, std::move(text), exchange(), kSelection + kCompletion);
}

// The acknowledgement of GetDeviceState and TestDevice: byte 2 is not
// examined and its check byte is not verified.
void ackUnchecked(Case& c) {
    const char* reason = "byte 2 of this acknowledgement is not examined and its check byte is not verified";
    c.unchecked.push_back({replyNo(1), kChange, byteAt(2), reason});
    c.unchecked.push_back({replyNo(1), kChange, byteAt(4), reason});
}

using oracle::line2600::recordLine;

// The records of an area behind the controller's read pointer: confirmed,
// it will not hand them out again.
std::function<std::vector<std::string>(sim::DeviceModel&)> released(int area) {
    return [area](sim::DeviceModel& m) {
        const Model::Area a = dynamic_cast<Model&>(m).station(1).area[area];
        std::vector<std::string> v;
        for (size_t i = 0; i < a.readPointer && i < a.records.size(); ++i) v.push_back(recordLine(a.records[i]));
        return v;
    };
}

Case collection(int type, const char* name, int area, bool loop) {
    Model::Options o;
    (area == 0 ? o.records : o.area2Records) = kRecords;
    o.block = kBlock;
    Case c = op(type, name, "records.txt", {}, kSelection + kRecordBlock + kCompletion, loop ? kSerial : kBothRoutes);
    c.model = model(type, o);
    c.collects = true;
    c.collection = {"records.txt", released(area)};
    if (loop) {
        // Block by block until the end of records has come 21 times; a
        // failed pass asks again. After a pass of more than 1500 ms the
        // controller is selected again (up to 31 times in a row).
        c.expect = kRecordsBase + kRecords;
        c.retries = true;
        const Budget pass = recordBlock() + completion() + ms(10);
        c.budget = selection() + (kRecords / kBlock + 1 + 23) * (pass + selection()) + 31 * selection() + release() +
                   ms(300);
    } else {
        // One block; a block type that reads as the end of records gives 150.
        c.expect = kRecordsBase + kBlock;
        c.failures.push_back(kAreaEmpty);
        c.budget = connect() + selection() + recordBlock() + completion() + release() + ms(area == 0 ? 5 : 300);
    }
    return c;
}

LineCases cases() {
    LineCases l;
    auto add = [&](Case c) { l.cases.push_back(std::move(c)); };
    for (int type : {2600, 2010}) {
        const bool t2010 = type == 2010;

        Case search = op(type, "SearchCtrl", "", {reads(4, kAttemptPauseMs).serialMs + 5, selection().converterMs + 5},
                         kSelection);
        search.budget = connect() + search.budget;
        search.unchecked.clear();  // its TCP selection's result is examined
        add(search);
        add(op(type, "Startup", "", selection(), kSelection, kSerial));
        // The release byte has no reply.
        add(op(type, "Stopx", "", release(), {kWriteIncomplete}, kSerial));

        add(command(type, "ResetCtrl", t2010 ? "06031418302501x12x010203" : "06031309173000"));
        add(command(type, "SetCtrlDatetime", t2010 ? "06031418302501" : "06031309173000"));
        add(command(type, "SetCtrlID", "005"));
        Case interval = command(type, "SetInterval", "051015");
        interval.failures.push_back(kCommFailure);  // its failed selection
        add(interval);
        add(command(type, "SetBellMode", "1 0"));
        add(command(type, "SetBellTime", "0 07 20 080910 111213"));
        add(command(type, "SetWorkMode", "1"));
        add(command(type, "SetLockParam", "1 020304"));
        add(command(type, "RegisterCard", t2010 ? "12345678;1;ABC" : "123456;12;1;ABC;"));
        add(command(type, "UnRegisterCard", t2010 ? "12345678" : "12"));
        add(command(type, "RegisterCardDr", "12"));
        add(command(type, "UnRegisterCardDr", "12"));

        Case state = op(type, "GetDeviceState", "", connect() + selection() + message() + release(),
                        kSelection + std::vector<Status>{kNoDeviceReply, kNotAcknowledged, kCheckError, kRefusedFlag2});
        ackUnchecked(state);
        add(state);
        Case test = op(type, "TestDevice", "", connect() + selection() + message() + message(501, 501) + release(),
                       kSelection + std::vector<Status>{kNoDeviceReply, kNotAcknowledged, kCheckError, kRefusedFlag2,
                                                        kNotResult});
        ackUnchecked(test);
        add(test);
        Case card = op(type, "GetCardNo", "",
                       connect() + selection() + message(15001, 151) + message() + completion() + release(),
                       kSelection + kCompletion + std::vector<Status>{kNotCardMessage});
        Model::Options presented;
        presented.cardPresented = true;
        presented.card = 123456;
        card.model = model(type, presented);
        add(card);

        add(collection(type, "Collect", 0, true));
        add(collection(type, "CollectAll", 1, true));
        add(collection(type, "Collect20", 0, false));
        add(collection(type, "Collect20Dr", 1, false));
        for (const char* name : {"Validate", "ValidateDr"}) {
            // As exports they run on the serial port and assume a selected
            // controller.
            Case v = op(type, name, "", completion(), kCompletion, kSerial);
            v.before = {{"Startup", ""}};
            add(v);
        }
        add(command(type, "ResetPointer", ""));
        add(command(type, "ResetPointerDr", ""));
        add(command(type, "UnDeleteRecord", ""));
        add(command(type, "UnDeleteRecordDr", ""));
        add(command(type, "DeleteRecordAll", ""));
        for (const char* name : {"DeleteRecord", "DeleteRecordDr"})
            add(op(type, name, "", exchange(),
                   kSelection + std::vector<Status>{kNoDeviceReply, kNotAcknowledged, kCheckError, kRefusedFlag2,
                                                    kNotResult, kDeleteFailed}));

        add(command(type, "DeleteAllCommMsgEx", ""));
        add(command(type, "DeleteMsg365Ex", ""));
        add(command(type, "DeleteCommMsgEx", "3"));
        add(command(type, "DeleteAllMsgEx", ""));
        add(command(type, "DeleteMsgEx", "7"));
        // Header frame and three text frames, each with its completion.
        const std::vector<Status> download = std::vector<Status>{kSelectFailed} + kCompletion;
        const Budget frames = connect() + selection() + 4 * completion() + release();
        add(op(type, "DownLoadMsgEx", "7;123456;01020304;Hello", frames, download));
        add(op(type, "DownLoadCommMsgEx", "3;01020304;Hello world", frames + ms(4 * 5), download));
        if (!t2010) add(op(type, "DownLoadMsg365Ex", "20060101;Hello", frames + ms(4 * 5), download));
    }
    return l;
}

}  // namespace

ORVI_FAULT_LINE(line2600) { return cases(); }

}  // namespace orvi::fault
