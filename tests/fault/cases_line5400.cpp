// Line 5400 (type 5400) in the fault matrix.
#include <cstdio>

#include "rig.h"
#include "tests/support/oracles/line5400.h"
#include "sim/line5400/model5400.h"

namespace orvi::fault {
namespace {

using Model = sim::Terminal5400Model;

// The pause between read attempts in this line's budgets; await() hands it to reads(), so the
// default wait is 101 reads 2 ms apart.
constexpr uint32_t kPauseMs = 2;
// The number of records the collection model holds, so collection() expects kRecordsBase + 3.
constexpr int kRecords = 3;

// One wait for a whole count: up to 101 reads 2 ms apart.
Budget await(int n = 101) { return reads(static_cast<uint64_t>(n), kPauseMs); }

// Failures of a command answered by a status reply; statusReply() gives this list to each setting
// command, while fixed-length replies take the shorter list from fixed().
const std::vector<Status> kStatusReply = {kNoDeviceReply, kInvalidRequest, kCheckError, kCommFailure,
                                          kWrongEcho,     kStatus5A,       kStatus6A};
// A fixed-length reply that did not come whole gives the operation's own
// status; a malformed one 104 or 109.
std::vector<Status> fixed(Status noReply) { return {noReply, kInvalidRequest, kCheckError}; }

// Each call of the returned factory builds a new model from the captured copy of the options, so
// no two runs share device state.
std::function<std::shared_ptr<sim::DeviceModel>()> model(Model::Options o = {}) {
    return [o] { return std::make_shared<Model>(o); };
}

Case op(const char* name, std::string text, Budget budget, std::vector<Status> failures, Model::Options o = {}) {
    Case c;
    c.name = std::string("5400 ") + name;
    c.type = 5400;
    c.exportName = name;
    c.text = std::move(text);
    c.model = model(o);
    c.failures = std::move(failures);
    // The connect is always added here, so callers pass only the budget of the exchange itself.
    c.budget = connect() + budget;
    return c;
}

// One wait of 101 reads is the whole budget of a status-reply command.
Case statusReply(const char* name, std::string text) { return op(name, std::move(text), await(), kStatusReply); }

using oracle::line5400::recordLine;

// Records before the store's release point: taken back by a receipt, the
// terminal will not hand them out again.
std::vector<std::string> released(sim::DeviceModel& m) {
    // A record counts as released only below both the release point and the record count: a
    // release point of 5 with 3 records yields 3 lines.
    const Model::State s = dynamic_cast<Model&>(m).state();
    std::vector<std::string> v;
    for (size_t i = 0; i < s.released && i < s.records.size(); ++i) v.push_back(recordLine(s.records[i]));
    return v;
}

// The budget is one wait for the first reply plus one for the continuation, whose read count the
// caller can raise (Collect20 passes 501).
Case collection(const char* name, std::string fields, int continuationReads = 101) {
    Model::Options o;
    o.records = kRecords;
    Case c = op(name, "records.txt;" + fields, await() + await(continuationReads),
                {kNoDeviceReply, kInvalidRequest, kCheckError}, o);
    c.expect = kRecordsBase + kRecords;
    c.collects = true;
    // The expected file is checked against released(), the records the terminal will not hand out
    // again.
    c.collection = {"records.txt", released};
    return c;
}

LineCases cases() {
    LineCases l;
    auto add = [&](Case c) { l.cases.push_back(std::move(c)); };

    // For these fixed-length queries a reply that did not come whole reports kCommFailure;
    // GetParams and UploadRateEx report kNoDeviceReply instead.
    add(op("SearchCtrl", "0", await(), fixed(kCommFailure)));
    add(statusReply("ResetCtrl", ""));
    add(statusReply("SetCtrlID", "1;0"));
    add(statusReply("SetCtrlDatetime", "060313123045"));
    add(op("GetCtrlDatetime", "", await(), fixed(kCommFailure)));

    add(statusReply("SetParams",
                    "1;100000;200;3;1;1:2:3:4:5:6:7:8:9:10;6;5:6;8:9:10:11;9;10:20:30:40;11:12:13:14;12:13:14:15;"
                    "13:14:15:16;07:30-08:30-11:00-12:30-17:00-18:30-21:00-22:00"));
    add(op("GetParams", "0", await(), fixed(kNoDeviceReply)));
    add(statusReply("SetValue1", "1000;2000"));
    add(statusReply("SetMaxDeviceNo", "8"));
    add(statusReply("SetTimePoint", "12:30:45"));
    add(op("SearchServer", "", await(), fixed(kCommFailure)));
    add(statusReply("SetTypeEx", "1;2"));
    add(statusReply("SetRateEx", "3;10;20;1000;2000;1;2;3;4;5"));
    add(op("UploadRateEx", "", await(), fixed(kNoDeviceReply)));

    add(collection("Collect", "1"));
    add(collection("CollectAll", "1"));
    add(collection("Collect20", "1;20060313", 501));
    add(collection("Collect20Dr", "1;7"));
    add(op("GetNewRecordCount", "0", await(), fixed(kCommFailure)));
    add(statusReply("DelAllRecordEx", ""));

    add(statusReply("RegisterCard", "12345678;5;LI;061231;x;1000;1"));
    add(statusReply("RegisterCardDr", "12345678;5;LI;061231;x;1000;1;7"));
    add(statusReply("ChangeCard", "12345678;6;LI;061231;x;0"));
    add(statusReply("UnRegisterCard", "12345678"));
    add(statusReply("DownloadBlackListEx", "305419896"));
    add(statusReply("DelBlackListEx", "305419896"));

    Model::Options listed;
    listed.blacklist = 3;
    // Two waits, and three blacklist entries in the model, so kRecordsBase + 3 is expected.
    Case black = op("UploadBlackList25Ex", "1", 2 * await(), {kNoDeviceReply, kInvalidRequest, kCheckError}, listed);
    black.expect = kRecordsBase + 3;
    add(black);

    Model::Options registered;
    registered.cards = 3;
    Case regX = op("GetRegInfoX", "2;0;cards.txt", 2 * await(),
                   {kNoDeviceReply, kCommFailure, kInvalidRequest, kCheckError, kNoCardRecord}, registered);
    regX.expect = kRecordsBase + 3;
    regX.collects = true;
    regX.collection = {"cards.txt", nullptr};  // nothing is released: no receipt
    add(regX);
    // Unlike GetRegInfoX, this case lists no kNoDeviceReply and expects plain kSuccess rather than
    // a record count.
    Case regEx = op("GetRegInfoEx", "2;20000001", 2 * await(),
                    {kCommFailure, kInvalidRequest, kCheckError, kNoCardRecord}, registered);
    regEx.expect = kSuccess;
    add(regEx);
    return l;
}

}  // namespace

// Hands the case list built by cases() to ORVI_FAULT_LINE under the name line5400.
ORVI_FAULT_LINE(line5400) { return cases(); }

}  // namespace orvi::fault
