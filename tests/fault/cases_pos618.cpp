// Terminal 618 in the fault matrix.
#include <cstdio>

#include "rig.h"
#include "tests/support/oracles/pos618.h"
#include "sim/pos618/model618.h"

namespace orvi::fault {
namespace {

using Model = sim::Pos618Model;

constexpr uint32_t kPause = 2;

// --- budgets ---

// Serial: the address byte between two 1 ms pauses.
Budget addressStep() { return ms(2); }
// The connect and the mark-parity packet sent once more.
Budget perCall() { return connect() + ms(5); }
Budget reply() { return reads(101, kPause); }
// A packet: attempts without pause for 5 s, the last one included.
Budget packet() { return ms(5000) + reads(1, 0) + ms(70); }
Budget answerAndRead() { return addressStep() + reply(); }
Budget command() { return perCall() + addressStep() + 2 * reply(); }
Budget startRead() { return perCall() + addressStep() + reply(); }

// Every status a failed reply can give: the line's own (100, 104, 109,
// 161, 162) and the terminal's refusal codes, which are returned as they
// are (0..199; those that read as success become 100).
std::vector<Status> failures() {
    std::vector<Status> v;
    for (int code = 0; code < 200; ++code)
        if (code != kSuccess) v.push_back(static_cast<Status>(code));
    return v;
}

std::function<std::shared_ptr<sim::DeviceModel>()> model(Model::Options o = {}) {
    return [o] { return std::make_shared<Model>(o); };
}

Case op(const char* name, std::string text, Budget budget) {
    Case c;
    c.name = std::string("618 ") + name;
    c.type = 618;
    c.exportName = name;
    c.text = std::move(text);
    c.model = model();
    c.failures = failures();
    c.budget = budget;
    return c;
}

// A packet whose last byte the line does not check: its data bytes and
// its byte 2 cannot be told from a correct one.
void uncheckedPacket(Case& c, ReplyPick packets, bool codeChecked) {
    const char* reason = "this packet carries no check the line verifies; its data cannot be told from correct data";
    c.unchecked.push_back({packets, kChange, byteAt(2), reason, kMaySucceed});
    c.unchecked.push_back({packets, kChange, bytes(codeChecked ? 4 : 3, -1), reason, kMaySucceed});
}

// The reply to an answer is read but, by the protocol, not examined.
Unchecked answerReply(size_t index) {
    return {replyNo(index), kAnyFault, kAllBytes, "the terminal's reply to an answer is read but not examined",
            kMaySucceed};
}

// A reply sent twice is read as the start of the packet after it, which
// carries no check.
Unchecked repeatedIntoPacket() {
    return {replyNo(0), kRepeat, kAllBytes,
            "a reply sent twice is read as the start of the next packet, which carries no check", kMaySucceed};
}

// Packets carry no sequence number: over a converter (no purge before the
// answer) a packet sent twice reads as the next one.
Unchecked repeatedPacket() {
    return {anyReply(), kRepeat, kAllBytes,
            "packets carry no sequence number: over a converter one sent twice reads as the next one",
            kMaySucceed | kMayMisstore, kConverter};
}

Case query(const char* name, Budget extra = {}) {
    Case c = op(name, "", startRead() + packet() + answerAndRead() + extra);
    uncheckedPacket(c, replyNo(1), false);
    c.unchecked.push_back(answerReply(2));
    c.unchecked.push_back(repeatedIntoPacket());
    return c;
}

std::string recordLine(const Model::Body& b, bool minus2) { return oracle::pos618::recordLine(b, 1, minus2) + "\n"; }

// The records behind the terminal's read pointer: acknowledged, it will
// not hand them out again.
std::function<std::vector<std::string>(sim::DeviceModel&)> released(bool minus2) {
    return [minus2](sim::DeviceModel& m) {
        const Model::Station s = dynamic_cast<Model&>(m).station(1);
        std::vector<std::string> v;
        for (size_t i = 0; i < s.readPointer && i < s.records.size(); ++i) v.push_back(recordLine(s.records[i], minus2));
        return v;
    };
}

Case readOut(const char* name, Status expect, Budget budget, bool minus2) {
    Model::Options o;
    o.records = 3;
    o.block = 3;
    Case c = op(name, "records.txt", budget);
    c.model = model(o);
    c.expect = expect;
    c.collects = true;
    c.collection = {"records.txt", released(minus2)};
    c.failures.push_back(kFileNotCreated);
    return c;
}

LineCases cases() {
    LineCases l;
    auto add = [&](Case c) { l.cases.push_back(std::move(c)); };

    add(op("SearchCtrl", "", perCall() + addressStep() + reads(11, kPause)));
    add(op("ResetCtrl", "", command()));
    add(op("SetCtrlID", "005", command()));
    add(op("SetCtrlDatetime", "061213142500", command()));
    add(op("SetInterval", "30", command()));
    add(op("SetICSectorEx", "03", command()));
    add(op("SetUploadCountEx", "1000", command()));
    add(op("ResetPointer", "0", command()));
    add(op("ResetPointerBlackList", "0", command()));
    add(op("DelAllRecordEx", "",
           Budget{reads(60001, kPause).serialMs, 0} + Budget{0, (perCall() + reads(2001, kPause)).converterMs + 2001 * 5} +
               perCall() + addressStep() + reply() + ms(300)));
    add(op("DownloadBlackListEx", "12AB34CD", command()));
    add(op("DownloadBlackList1Ex", "12AB34CD", command()));
    add(op("DelBlackListEx", "12AB34CD", command()));
    add(op("DelAllBlackListEx", "", command()));
    add(op("DownloadMenuPriceEx", "3;1250", command()));
    add(op("DownloadTimeEx", "01;08001130", command()));
    add(op("SetRateEx", "01;002;003;00001000;00002000;00010;", command()));
    add(op("DownloadPwdEx", "A;FFFFFFFFFFFF", command()));
    add(op("SetAdminPwdEx", "1234;", command()));
    add(op("SetTypeEx", "2", command()));
    add(op("SetRationEx", "2;00001000", command()));
    add(op("SetUpperlimitEx", "00000300", command()));
    add(op("SetUpperlimitOfDayEx", "00000300", command()));

    for (const char* name : {"GetNewRecordCount", "GetUploadCountEx", "GetPointer", "GetPointerBlackList", "GetInterval"})
        add(query(name));

    for (auto [name, count] : {std::pair{"UploadTimeEx", 4}, std::pair{"UploadMenuPriceEx", 9}}) {
        Case c = op(name, "", startRead() + count * (packet() + addressStep()));
        uncheckedPacket(c, anyReply(), true);
        c.unchecked.push_back(repeatedIntoPacket());
        c.unchecked.push_back(repeatedPacket());
        add(c);
    }
    {
        Case c = op("UploadRateEx", "", startRead() + 16 * (packet() + answerAndRead()));
        c.retries = true;
        c.unchecked.push_back(repeatedIntoPacket());
        add(c);
    }
    {
        Case c = op("UploadExpenditureEx", "", startRead() + packet() + answerAndRead() + answerAndRead());
        uncheckedPacket(c, replyNo(1), true);
        c.unchecked.push_back(answerReply(2));
        c.unchecked.push_back(repeatedIntoPacket());
        add(c);
    }
    {
        Model::Options o;
        o.blacklist = 3;
        Case c = op("UploadAllBlackListEx", "cards.txt", startRead() + 12 * (packet() + answerAndRead()));
        c.model = model(o);
        c.retries = true;
        c.collects = true;
        c.collection = {"cards.txt", nullptr};
        c.failures.push_back(kFileNotCreated);
        c.unchecked.push_back(repeatedIntoPacket());
        c.unchecked.push_back(repeatedPacket());
        add(c);
    }
    {
        Model::Options o;
        o.blacklist = 3;
        Case c = op("UploadBlackList25Ex", "", startRead() + reply() + 3 * reads(1, 0) + answerAndRead());
        c.model = model(o);
        c.expect = kRecordsBase + 3;
        c.unchecked.push_back(answerReply(3));
        add(c);
    }

    // One packet and one answer per record; a missed packet is rejected and
    // read again, four in a row end the read-out. Every packet read is
    // written and acknowledged; a packet sent twice at once needs no
    // declaration, as what arrives before an acknowledgement is dropped on
    // both routes (a serial write purges, a converter link discards).
    const Budget perRecord = packet() + answerAndRead();
    Case upload = readOut("UploadRecordEx", kSuccess, startRead() + 8 * perRecord, true);
    upload.retries = true;
    add(upload);
    Case all = readOut("CollectAll", kSuccess, startRead() + 8 * perRecord, true);
    all.retries = true;
    add(all);
    add(readOut("Collect20", kRecordsBase + 3, startRead() + 4 * perRecord, true));
    for (const char* name : {"UploadRecord10", "UploadRecord10ex"}) {
        Case c = readOut(name, kRecordsBase + 3, addressStep() + reply() + reads(101, kPause) + addressStep(), false);
        c.before = {{"ConnectEx", ""}};
        c.after = {{"DisConnectEx", ""}};
        // Three records of 20 bytes, then the two trailing bytes.
        c.unchecked.push_back({replyNo(2), kChange, bytes(60, 61),
                               "the two bytes after the records carry no check; the first is only echoed in the block "
                               "acknowledgement",
                               kMaySucceed});
        add(c);
    }

    l.exemptions = {
        {"ConnectEx", 618, "opens the standing link; exchanges nothing with the terminal"},
        {"DisConnectEx", 618, "closes the standing link; exchanges nothing with the terminal"},
        {"DownloadOrderTimeEx", 618, "sends nothing for this type"},
        {"UploadOrderTimeEx", 618, "sends nothing for this type"},
        {"UploadPwdEx", 618, "sends nothing for this type"},
    };
    return l;
}

}  // namespace

ORVI_FAULT_LINE(pos618) { return cases(); }

}  // namespace orvi::fault
