// Line 2000 (types 2000, 2100, 30, 60) in the fault matrix.
#include "rig.h"
#include "sim/line2000/model2000.h"

namespace orvi::fault {
namespace {

// Byte 0 of the replies that replyKind picks out: the accepting first reply, a record and the end
// reply.
constexpr uint8_t kAccepted = 0xF8, kRecord = 0x91, kEnd = 0x92;
// The pause between read attempts, passed to every reads() in this line.
constexpr uint32_t kReadPauseMs = 10;

// The statuses of a failed two-stage exchange.
const std::vector<Status> kExchangeFailures = {kCommFailure, kRejected, kCheckError};

// Returns a factory, not a model, so each run builds a fresh model; the type and options are
// captured by value.
std::function<std::shared_ptr<sim::DeviceModel>()> model(int type, sim::ModelOptions o = {}) {
    return [type, o] { return sim::makeLine2000Model(type, o); };
}

// The first reply of an exchange is read by its byte 0 alone.
Unchecked firstReplyUnchecked() {
    return {replyKind(kAccepted), kChange, bytes(1, 15), "the first reply (F8) carries no check: only its byte 0 is read"};
}

// A two-stage exchange: first reply, pause, second reply.
Budget twoStage(int first, uint32_t pauseMs, int second) {
    // For example, twoStage(61, 250, 61) is 61 reads 10 ms apart, a 250 ms pause, then 61 more
    // reads.
    return reads(first, kReadPauseMs) + ms(pauseMs) + reads(second, kReadPauseMs);
}

// Holds the defaults every exchange shares: both routes, the three exchange failures and the
// first-reply exemption. Callers override fields afterwards, as SearchCtrl does.
Case exchange(int type, const char* op, std::string text, Budget budget, unsigned routes = kBothRoutes) {
    Case c;
    c.name = std::to_string(type) + " " + op;
    c.type = type;
    c.exportName = op;
    c.text = std::move(text);
    c.routes = routes;
    c.model = model(type);
    c.failures = kExchangeFailures;
    // connect() is added here, so callers give only the exchange's own budget.
    c.budget = connect() + budget;
    c.unchecked = {firstReplyUnchecked()};
    return c;
}

// Collect: the accepting reply, the records, the end reply.
Case collect(int type) {
    // Types 30 and 60 run serial only and get the silence exemptions further down.
    const bool own = type == 30 || type == 60;  // serial only, the end reply optional
    const int first = own ? 61 : 21;
    const uint32_t pauseMs = type == 30 ? 250 : type == 60 ? 0 : 350;
    // Worked for type 30: 61 first reads, a 250 ms pause, then 101 + 3 + 2 = 106 reads. For type
    // 2000 it is 21 first reads, 350 ms, then 41 + 5 = 46 reads.
    const int misses = type == 30 ? 101 : type == 60 ? 61 : 41;
    constexpr int kRecords = 3;
    Case c;
    c.name = std::to_string(type) + " Collect";
    c.type = type;
    c.exportName = "Collect";
    c.text = "12;000000;records.txt";
    c.routes = own ? kSerial : kBothRoutes;
    c.model = model(type, {{"records", std::to_string(kRecords)}});
    // The expected status follows the record count the model was built with, so changing kRecords
    // moves both.
    c.expect = kRecordsBase + kRecords;
    c.failures = {kCommFailure, kRejected};
    // The loop reads until the end reply or `misses` misses in a row; a
    // reply that arrives counts no more than a miss.
    c.budget = connect() + reads(first, kReadPauseMs) + ms(pauseMs) + reads(misses + kRecords + 2, kReadPauseMs);
    c.collects = true;
    // The file named here matches the last field of the text, so the case checks the file the
    // operation writes.
    c.collection.file = "records.txt";
    // Collect releases nothing: the records go only with DeleteRecord.
    c.unchecked = {
        firstReplyUnchecked(),
        {replyKind(kRecord), kChange, bytes(1, 15), "record bytes carry no check"},
        {replyKind(kRecord), kChange, byteAt(0), "a reply of another kind is skipped, as the line does by design"},
        {replyKind(kRecord), kCut, byteAt(0), "records carry no sequence number or count: a record lost whole cannot be told"},
        {replyKind(kRecord), kCut, bytes(1, 15),
         "records carry no check: a cut record completed by the next reply's bytes reads as a record", kMayMisstore},
        {replyKind(kRecord), kRepeat, kAllBytes, "records carry no sequence number: a record sent twice is stored twice"},
        {replyKind(kEnd), kChange, bytes(1, 15), "the end reply is recognised by its byte 0 alone"},
    };
    // Here, ending on silence is treated the same as the end reply. A stopped record reply or a
    // damaged end reply therefore cannot be told apart from a correct end.
    if (own) {
        const char* silence = "types 30 and 60 end a collection on silence as on the end reply (105)";
        c.unchecked.push_back({replyKind(kRecord), kStop, byteAt(0), silence});
        c.unchecked.push_back({replyKind(kEnd), kCut | kStop | kChange, byteAt(0), silence});
    }
    return c;
}

LineCases cases() {
    LineCases l;
    auto add = [&](Case c) { l.cases.push_back(std::move(c)); };
    for (int type : {2000, 2100, 30, 60}) {
        const bool own = type == 30 || type == 60;
        const bool display = type == 2100 || type == 60;

        // SearchCtrl is a single read stage with only the communication failure. It drops the
        // first-reply exemption, since it has no two-stage exchange.
        Case search = exchange(type, "SearchCtrl", "", reads(21, kReadPauseMs));
        search.failures = {kCommFailure};
        search.unchecked.clear();
        add(search);

        if (own) {
            // The second-stage reads for ResetCtrl are 401 for type 30 and 301 for type 60,
            // against 261 for types 2000 and 2100.
            Case reset = exchange(type, "ResetCtrl", "", twoStage(61, 0, type == 30 ? 401 : 301), kSerial);
            add(reset);
            add(exchange(type, "DeleteRecord", "010203", twoStage(61, 0, 61), kSerial));
            add(exchange(type, "DeleteRecordDr", "", twoStage(61, 0, 1501), kSerial));
        } else {
            add(exchange(type, "ResetCtrl", "", twoStage(61, 0, 261)));
            add(exchange(type, "DeleteRecord", "010203", twoStage(61, 0, 61)));
        }
        // These four exchanges pause 250 ms between stages; every other exchange here pauses 0.
        add(exchange(type, "SetCtrlID", "005;1", twoStage(61, 250, 61)));
        add(exchange(type, "SetCtrlDatetime", "06031309173000", twoStage(61, 250, 61)));
        add(exchange(type, "SetInterval", "051015", twoStage(61, 250, 61)));
        add(exchange(type, "RegisterCard", "12345678;0001", twoStage(61, 250, 61)));
        add(exchange(type, "UnRegisterCard", "87654321", twoStage(61, 0, 61)));
        add(exchange(type, "ReSend", "", twoStage(61, 0, 61)));
        add(exchange(type, "ChangeCard", "12345678;0001", twoStage(61, 0, 61)));
        add(collect(type));

        // Only types 2100 and 60 get the display operations.
        if (display) {
            add(exchange(type, "SetMasterCard", "12345678;90123", twoStage(61, 0, 61)));
            add(exchange(type, "SetBellMode", "1 0 1", twoStage(61, 0, 61)));
            add(exchange(type, "SetBellTime", "11x12x131415x161718", twoStage(61, 0, 61)));
            add(exchange(type, "SetHzCount", "1234;12;", twoStage(61, 0, 61), kSerial));
            add(exchange(type, "SetDisplay", "12a9;", twoStage(61, 0, 61)));
            // The count, then four block frames with 100 ms after each
            // (half-width) or after the character's four blocks.
            const Budget block = twoStage(601, 0, 61);
            // With four blocks each followed by 100 ms, the half-width case budgets 400 ms of
            // pauses. The two-byte case below budgets a single 100 ms after all four blocks.
            Case latin = exchange(type, "SetHz", "1234;1;Ab;1", twoStage(61, 0, 61) + 4 * (block + ms(100)));
            latin.name += " half-width";
            add(latin);
            Case glyph = exchange(type, "SetHz", "1234;1;\xB0\xA1;1", twoStage(61, 0, 61) + 4 * block + ms(100));
            glyph.name += " GB2312";
            add(glyph);
        }
    }
    return l;
}

}  // namespace

// Registers the cases of all four types with the matrix under line2000.
ORVI_FAULT_LINE(line2000) { return cases(); }

}  // namespace orvi::fault
