// Line 2201 (types 2201, 2700, 100) in the fault matrix.
#include <cstdio>

#include "rig.h"
#include "tests/support/oracles/line2201.h"
#include "sim/line2201/model2201.h"

namespace orvi::fault {
namespace {

using Model = sim::Line2201Model;

constexpr uint32_t kAttemptPauseMs = 2;
constexpr int kRecords = 3;

// --- budgets ---

// The address byte between two 1 ms pauses.
Budget addressStep() { return ms(2); }
// Read attempts 2 ms apart on one failure counter that stops once it
// exceeds `limit`, around `successes` reads that came whole.
Budget counted(int limit, int successes) { return reads(limit + 1 + successes, kAttemptPauseMs); }

// --- the statuses of failed replies ---

// A short reply: none (162), another station or letter (104), a wrong
// check byte (109), a code other than the accepted one (100).
const std::vector<Status> kShortReply = {kNoDeviceReply, kInvalidRequest, kCheckError, kCommFailure};
// A long reply: as a short one; 100 for a head without the command echo.
const std::vector<Status> kLongReply = {kNoDeviceReply, kInvalidRequest, kCheckError, kCommFailure};

// Feeds a command frame to station 1 of a fresh model, its reply dropped:
// the state that a correct exchange of the operation needs.
class Discard : public sim::ReplySink {
public:
    void reply(const uint8_t*, size_t, uint32_t) override {}
};

void feed(Model& m, uint8_t command, std::vector<uint8_t> payload) {
    std::vector<uint8_t> f{1, static_cast<uint8_t>(m.letter()), static_cast<uint8_t>(payload.size() + 1), command};
    f.insert(f.end(), payload.begin(), payload.end());
    uint8_t x = 0;
    for (uint8_t b : f) x ^= b;
    f.push_back(x);
    Discard none;
    m.onBytes(f.data(), f.size(), sim::Parity::None, none);
}

using ModelFn = std::function<std::shared_ptr<sim::DeviceModel>()>;

ModelFn model(int type, size_t records = 0, std::function<void(Model&)> prepare = nullptr) {
    return [type, records, prepare] {
        Model::Options o;
        o.records = records;
        auto m = std::make_shared<Model>(type, o);
        if (prepare) prepare(*m);
        return m;
    };
}

// Two registrations as RegisterCard sends them, by type.
void twoRegistrations(Model& m, int type) {
    for (uint8_t k : {uint8_t{0x11}, uint8_t{0x22}}) {
        std::vector<uint8_t> p{0x12, 0x34, 0xAB, k};
        if (type == 2700) {
            p.insert(p.end(), {0xA1, 0xB2, 0xC3, 1, 2, 3, 0x25, 'B', 'o', 'b', 0, ' ', ' ', ' ', ' '});
        } else if (type == 100) {
            p.insert(p.end(), {0xA1, 0xB2, 0xC3, 4, 'n', 'a', 'm', 'e', ' ', ' ', ' ', ' '});
        } else {
            p.insert(p.end(), {'a', 'b', ' ', ' ', ' ', ' ', 3, 'w', 'x', 'y', 'z', ' ', ' ', ' ', ' '});
        }
        feed(m, 0xBF, p);
    }
}

// --- the lines of the records and registrations a device has released ---

uint32_t cardOf(const std::vector<uint8_t>& b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// A record line: `Collect` writes the ten data bytes for every type; the
// whole read-outs write type 2700's eleven and type 100's date and time.
std::string recordLine(int lineType, const std::vector<uint8_t>& r) {
    char s[64];
    if (lineType == 100) {
        const unsigned date = static_cast<unsigned>(r[4] << 8 | r[5]), time = static_cast<unsigned>(r[6] << 8 | r[7]);
        std::snprintf(s, sizeof s, "%08x%02u%02u%02u%02u%02u%02u001\n", cardOf(r), date >> 9, (date >> 5) & 0x0F,
                      date & 0x1F, time >> 11, (time >> 5) & 0x3F, 2 * (time & 0x1F));
        return s;
    }
    return oracle::line2201::recordLine(r, lineType == 2700 ? 11 : 10, 1);
}

// A registration line from the stored payload (the text fields plain
// letters, spaces and a NUL, written as a space).
std::string registrationLine(int type, const std::vector<uint8_t>& p) {
    auto chars = [&](size_t from, size_t n) {
        std::string s;
        for (size_t i = from; i < from + n; ++i) s += p.at(i) == 0 ? ' ' : static_cast<char>(p.at(i));
        return s;
    };
    char s[64];
    if (type == 2700) {
        std::snprintf(s, sizeof s, "%08x;%02x%02x%02x;%c;%s;%02d;%c%c%c\n", cardOf(p), p[4], p[5], p[6], '0' + (p[10] >> 4),
                      chars(11, 8).c_str(), p[10] & 0x0F, '0' + p[7], '0' + p[8], '0' + p[9]);
    } else if (type == 100) {
        std::snprintf(s, sizeof s, "%08x;%02X%02X%02X;%c;%s\n", cardOf(p), p[4], p[5], p[6], '0' + p[7],
                      chars(8, 8).c_str());
    } else {
        std::snprintf(s, sizeof s, "%08x;%s;%c;%s\n", cardOf(p), chars(4, 6).c_str(), '0' + p[10], chars(11, 8).c_str());
    }
    return s;
}

// The records behind station 1's read pointer: acknowledged, the device
// will not hand them out again.
std::function<std::vector<std::string>(sim::DeviceModel&)> releasedRecords(int lineType) {
    return [lineType](sim::DeviceModel& m) {
        const Model::Station s = dynamic_cast<Model&>(m).station(1);
        std::vector<std::string> v;
        for (size_t i = 0; i < s.readPointer && i < s.records.size(); ++i) v.push_back(recordLine(lineType, s.records[i]));
        return v;
    };
}

std::function<std::vector<std::string>(sim::DeviceModel&)> releasedRegistrations(int type) {
    return [type](sim::DeviceModel& m) {
        const Model::Station s = dynamic_cast<Model&>(m).station(1);
        std::vector<std::string> v;
        size_t i = 0;
        for (const auto& [card, p] : s.registrations)
            if (i++ < s.regPointer) v.push_back(registrationLine(type, p));
        return v;
    };
}

// --- cases ---

// A command exchange with a short reply on the per-call link.
Case perCall(int type, const char* op, std::string text, int attempts, std::vector<Status> failures = kShortReply) {
    Case c;
    c.name = std::to_string(type) + " " + op;
    c.type = type;
    c.exportName = op;
    c.text = std::move(text);
    c.routes = kBothRoutes;
    c.model = model(type);
    c.failures = std::move(failures);
    c.budget = connect() + addressStep() + reads(attempts, kAttemptPauseMs);
    return c;
}

// An operation on the standing link: the serial port without one; over
// the link of ConnectEx (the request's converter) with one.
void standing(std::vector<Case>& out, Case c) {
    c.routes = kSerial;
    out.push_back(c);
    c.name += " standing link";
    c.routes = kConverter;
    c.before = {{"ConnectEx", ""}};
    c.after = {{"DisConnectEx", ""}};
    out.push_back(std::move(c));
}

Case standingShort(int type, const char* op, std::string text, int attempts) {
    Case c = perCall(type, op, std::move(text), attempts);
    c.budget = addressStep() + reads(attempts, kAttemptPauseMs);
    return c;
}

// A read-out into a file: `Collect` on the per-call link (records one by
// one), `Collect20` and `CollectAll` on the standing link (in one piece).
Case collection(int type, const char* op, std::string text, std::string file, int lineType, size_t records) {
    Case c = perCall(type, op, std::move(text), 0, kLongReply);
    c.model = model(type, records);
    c.expect = kRecordsBase + static_cast<Status>(records);
    c.collects = true;
    c.collection = {std::move(file), releasedRecords(lineType)};
    return c;
}

LineCases cases() {
    LineCases l;
    auto add = [&](Case c) { l.cases.push_back(std::move(c)); };
    for (int type : {2201, 2700, 100}) {
        const bool t2700 = type == 2700, t100 = type == 100;

        add(perCall(type, "SearchCtrl", "", 101));
        l.cases.back().budget = l.cases.back().budget + Budget{0, 5};  // a second mark-parity packet
        add(perCall(type, "ResetCtrl", "", 8001));
        add(perCall(type, "SetCtrlID", "12", 101));
        add(perCall(type, "SetCtrlDatetime", "06031302153000", 101, {kNoDeviceReply, kInvalidRequest, kCheckError}));
        add(perCall(type, "SetInterval", "15;", 101));
        add(perCall(type, "SetMasterCard", "1234ABCD", 101));
        // Mode 0: the read budgets of the collections below stay at 101.
        if (!t100) add(perCall(type, "SetWorkMode", "0", 101));
        if (!t2700) add(perCall(type, "SetICBlockID", "07", 101));

        // Records.
        // Type 100 stores 8-byte records, which Collect (11-byte records
        // for every type) refuses as a length of no whole records: its
        // correct exchange is the empty read-out.
        Case collect = collection(type, "Collect", "0A0B0C0D;112233", "0A0B0C0D", 2201, t100 ? 0 : kRecords);
        // Head, records and the reply's check byte on one counter.
        collect.budget = connect() + addressStep() + counted(100, kRecords + 2) + addressStep();
        add(collect);
        for (const char* op : {"Collect20", "CollectAll"}) {
            Case c = collection(type, op, "records.txt", "records.txt", type, kRecords);
            // Head and data on one counter; 10 ms before the data over TCP.
            c.budget = counted(100, 2) + Budget{0, 10} + addressStep();
            standing(l.cases, c);
        }
        add(perCall(type, "DeleteRecord", "", 1201));
        add(perCall(type, "ResetPointer", "", 101));
        add(perCall(type, "ResetPointerReg", "", 101));
        Case count = perCall(type, "GetNewRecordCount", "", 0, kLongReply);
        count.model = model(type, kRecords);
        count.budget = connect() + addressStep() + counted(100, 2);
        add(count);

        // Card lists.
        const char* registration = t2700 ? "2;1234ABCD;A1B2C3;Bob;123;5;" : t100 ? "4,1234ABCD;A1B2;name;"
                                                                               : "3,1234ABCD;ab;wxyz;";
        standing(l.cases, standingShort(type, "RegisterCard", registration, 101));
        standing(l.cases, standingShort(type, "RegisterCardDr", "0000002A", 101));
        Case unregister = perCall(type, "UnRegisterCard", "1234ABCD", 201);
        unregister.model = model(type, 0, [](Model& m) { feed(m, 0xBF, {0x12, 0x34, 0xAB, 0xCD}); });
        add(unregister);
        Case unregisterDr = perCall(type, "UnRegisterCardDr", "0000002A", 201);
        unregisterDr.model = model(type, 0, [](Model& m) { feed(m, 0xF3, {0x00, 0x00, 0x00, 0x2A}); });
        add(unregisterDr);
        add(perCall(type, "ClearCardEx", "", 30001));
        add(perCall(type, "ClearCardDrEx", "", 101));
        if (!t2700) add(perCall(type, "DownloadBlackListEx", "0A0B0C0D", 101));
        {
            Case c = perCall(type, "GetRegInfoEx", "regs.txt", 0, kLongReply);
            c.model = model(type, 0, [type](Model& m) { twoRegistrations(m, type); });
            c.expect = kRecordsBase + 2;
            c.collects = true;
            c.collection = {"regs.txt", releasedRegistrations(type)};
            // The head up to 5001 attempts; after a slow head each
            // registration and the check byte get what is left of 101.
            c.budget = counted(5000, 2 + 2) + addressStep();
            standing(l.cases, c);
        }

        // Bells and messages.
        add(perCall(type, "SetBellTime", "03;7F;083000;10;", 101));
        add(perCall(type, "ClearBell", "", 101));
        if (!t2700) {
            add(perCall(type, "DelBell", "05;12;", 101));
            add(perCall(type, "EnableBell", "05;12;", 101));
            add(perCall(type, "DisableBell", "05;12;", 101));
        }
        add(perCall(type, "DownLoadCommMsgEx", "001;AB", 101));
        add(perCall(type, "DeleteCommMsgEx", "007", 101));
        add(perCall(type, "DeleteAllCommMsgEx", "", 101));
        add(perCall(type, "DownLoadMsgEx", "1234ABCD;003;Hi", 101));
        add(perCall(type, "DeleteMsgEx", "001", 101));
        add(perCall(type, "DeleteAllMsgEx", "", 101));

        if (t2700) {
            add(perCall(type, "SetDoorTime", "1;2;08:00:12:00;13:30:17:30;", 101));
            add(perCall(type, "DeleteDoorTime", "3;4;", 101));
            add(perCall(type, "ClearDoorTime", "", 101));
            add(perCall(type, "SetDoorOpenTime", "5", 101));
            add(perCall(type, "DownloadPwdEx", "1234", 101));
        }
        if (t2700 || t100) add(perCall(type, "SetAutoReg", "1", 101));
        if (t100) {
            standing(l.cases, standingShort(type, "SetMaxRegsEx", "1000", 2001));
            add(perCall(type, "SetGTKEx", "12", 101));
        }

        // The next exchange on the standing link reads its own reply, not
        // what is left of this one.
        Case next = standingShort(type, "RegisterCardDr", "0000002A", 101);
        next.name += " before a read-out";
        next.routes = kConverter;
        next.model = model(type, 0, [type](Model& m) { twoRegistrations(m, type); });
        next.before = {{"ConnectEx", ""}};
        next.after = {{"GetRegInfoEx", "after.txt"}, {"DisConnectEx", ""}};
        add(next);

        // A per-call operation while a standing link is up ends that link:
        // nothing may stay open without DisConnectEx.
        Case ends = perCall(type, "SearchCtrl", "", 101);
        ends.name += " ending a standing link";
        ends.routes = kConverter;
        ends.budget = ends.budget + Budget{0, 5};
        ends.before = {{"ConnectEx", ""}};
        add(ends);

        for (const char* op : {"ConnectEx", "DisConnectEx"})
            l.exemptions.push_back({op, type,
                                    "opens or closes the standing link and exchanges nothing with the device; the "
                                    "standing-link cases run it before and after their operation"});
    }
    return l;
}

}  // namespace

ORVI_FAULT_LINE(line2201) { return cases(); }

}  // namespace orvi::fault
