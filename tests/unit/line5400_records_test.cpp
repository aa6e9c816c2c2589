// Line 5400 on the fake platform: record collection, its file and receipt,
// the record count and the failure paths.
#include "drivers/line5400/line5400.h"
#include "tests/unit/line5400_fixture.h"
#include "tests/support/oracles/line5400.h"
#include "tests/support/reply_table.h"

namespace orvi::test5400 {
namespace {

// Hex text of one stored record from the oracle; the replies below embed it after their head
// bytes, and the driver renders it to kLine.
const char* kRecord = oracle::line5400::kStoredRecord;
const char* kLine = "007;02;05;12345678;2006-03-13 12:30:44;00001000;-0000001;000300;\n";

// The line of a record, rendered apart from the driver.
using oracle::line5400::recordLine;

// The record's line and its packed time are checked without the fake platform or a port.
TEST(Line5400Format, RecordLineAndPackedTime) {
    const auto r = hexBytes(kRecord);
    EXPECT_EQ(line5400::formatRecordLine(r.data()), kLine);
    // Both expectations fit a layout read from the top bit: 7 bits of years after 2000, then 4 for
    // the month, 5 for the day, 5 for the hour, 6 for the minute and 5 for half the seconds.
    // 0x0C6D63D6 splits into 6, 3, 13, 12, 30 and 22, and 22×2 gives 44 seconds.
    EXPECT_EQ(line5400::formatPackedTime(0x0C6D63D6), "2006-03-13 12:30:44");
    // With all bits set, the fields print as they stand, with no range check: month 15, hour 31,
    // minute 63 and second 31×2 = 62.
    EXPECT_EQ(line5400::formatPackedTime(0xFFFFFFFF), "2127-15-31 31:63:62");
}

TEST_F(Line5400Test, CollectOneRecordThenReceipt) {
    // The length word 0x0017 = 23 counts the three bytes A7 00 05 and one 20-byte record, and
    // withCheck appends the XOR of every byte.
    auto peer = script({withCheck(std::string("01 0B 00 17 A7 00 05 ") + kRecord)});
    Buffer b("001", "001", file("r.txt") + ";1");
    // The status is 200 plus the number of records written, so one record gives 201.
    EXPECT_EQ(::Collect(b.raw, 5400), 201);
    EXPECT_EQ(readFile(file("r.txt")), kLine);
    // The request comes first; its check AE is 01^0B^02^A7^01. The receipt follows and repeats the
    // reply's A7 00 05; FileFailuresSendNoReceipt shows it is sent only when the file could be
    // written.
    EXPECT_EQ(toHex(peer->received()), "01 0B 02 A7 01 AE 01 0B 04 99 A7 00 05 35");
    EXPECT_TRUE(noParitySwitch());
    // The caller's text is left as it was given.
    EXPECT_EQ(b.text(), file("r.txt") + ";1");
}

// Only the exact field 0 makes the last request byte 00, while 00, an empty field and no fields at
// all take different paths. A Collect20 date goes out as the upper 16 bits of its packed time, so
// 20060313 gives 0C 6D, as in 0x0C6D63D6, and 2127 alone gives FE 00. Dates before 2000 or after
// 2127, month 16 and day 32 send nothing. Collect20Dr sends 305419896 as 0x12345678.
TEST_F(Line5400Test, RequestFrames) {
    const struct {
        int16_t (*op)(char*, int32_t);
        const char* fields;
        const char* frame;  // empty: 104, nothing sent
    } cases[] = {
        {::Collect, ";0", "01 0B 02 A7 00"},
        {::Collect, ";00", "01 0B 02 A7 01"},
        {::Collect, ";", "01 0B 02 A7 01"},
        {::Collect, "", ""},
        {::CollectAll, ";1", "01 0B 02 A6 01"},
        {::Collect20, ";1;20060313", "01 0B 04 A8 01 0C 6D"},
        {::Collect20, ";0;2127", "01 0B 04 A8 00 FE 00"},
        {::Collect20, ";1", ""},
        {::Collect20, ";1;19991231", ""},
        {::Collect20, ";1;21280101", ""},
        {::Collect20, ";1;20061601", ""},
        {::Collect20, ";1;20060132", ""},
        {::Collect20Dr, ";1;305419896", "01 0B 06 CC 01 12 34 56 78"},
        {::Collect20Dr, ";1", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.fields);
        const test::OneCall r =
            test::callOnce(5400, std::make_shared<Model>(Model::Options{}), c.op, file("f.txt") + c.fields);
        if (*c.frame) {
            EXPECT_EQ(r.status, 200);
            const auto& w = r.written;
            ASSERT_GE(w.size(), 8u);
            // The request must open what the call wrote; the last eight written bytes are left out
            // of the comparison.
            EXPECT_EQ(toHex({w.begin(), w.end() - 8}), toHex(withCheck(c.frame)));
        } else {
            EXPECT_EQ(r.status, 104);
            EXPECT_TRUE(r.written.empty());
        }
    }
}

TEST_F(Line5400Test, FiftyTwoRecordsByteExact) {
    Model::Options o;
    o.records = 60;
    attach(o);
    Buffer b("001", "001", file("all.txt") + ";1");
    // A block carries at most 52 records, so with 60 stored the first collection writes 52 and
    // returns 252.
    EXPECT_EQ(::Collect(b.raw, 5400), 252);
    std::string expected;
    // The oracle renders each line from the model's own record, so the file must match byte for
    // byte.
    for (size_t i = 0; i < 52; ++i) expected += recordLine(Model::recordAt(i));
    EXPECT_EQ(readFile(file("all.txt")), expected);
    // The receipt releases exactly what the block carried.
    EXPECT_EQ(model->state().released, 52u);
    Buffer next("001", "001", file("rest.txt") + ";1");
    // The remaining 8 records give 208, and after that all 60 are released.
    EXPECT_EQ(::CollectAll(next.raw, 5400), 208);
    EXPECT_EQ(model->state().released, 60u);
    Buffer last("001", "001", file("last.txt") + ";1;20060101");
    // With the store empty, a dated collection still returns 200 and writes an empty file.
    EXPECT_EQ(::Collect20(last.raw, 5400), 200);
    EXPECT_EQ(readFile(file("last.txt")), "");
}

TEST_F(Line5400Test, BlockFailuresReleaseNothing) {
    const std::string good = std::string("01 0B 00 17 A7 00 05 ") + kRecord;
    auto cut = withCheck(good);
    // Without its check byte the reply is one byte short, and the call ends with 162.
    cut.pop_back();
    auto badCheck = withCheck(good);
    // Flipping the lowest bit of the check byte gives 109.
    badCheck.back() ^= 1;
    // Length 0x0018 leaves 21 bytes after the head, which is not a whole number of 20-byte
    // records. 0x0427 = 1063 = 3 + 53×20, one record more than a block holds.
    const struct {
        const char* name;
        std::vector<uint8_t> reply;
        int status;
    } cases[] = {
        {"check byte", badCheck, 109},
        {"continuation cut", cut, 162},
        {"no head", hexBytes("01 0B 00 17 A7"), 162},
        {"not whole records", withCheck(std::string("01 0B 00 18 A7 00 05 00 ") + kRecord), 104},
        {"beyond the buffer", withCheck("01 0B 04 27 A7 00 05"), 104},  // 53 records announced
        {"length 2", withCheck("01 0B 00 02 A7 00 05"), 104},
        {"other command", withCheck(std::string("01 0B 00 17 A6 00 05 ") + kRecord), 104},
        {"marker", withCheck(std::string("01 0C 00 17 A7 00 05 ") + kRecord), 104},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::OneCall r = test::callOnce(5400, test::replying(c.reply), ::Collect, file("x.txt") + ";1");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(toHex(r.written), "01 0B 02 A7 01 AE");  // no receipt
        // A failed block creates no file at all.
        EXPECT_FALSE(fs::exists(file("x.txt")));
    }
}

TEST_F(Line5400Test, FileFailuresSendNoReceipt) {
    // A missing directory and an empty name both fail to open.
    std::vector<std::string> names = {file("no/such/dir/r.txt"), ""};
    if (fs::exists("/dev/full")) names.push_back("/dev/full");  // opens, but no line can be written
    for (auto& name : names) {
        SCOPED_TRACE(name);
        const test::OneCall r = test::callOnce(
            5400, test::replying(withCheck(std::string("01 0B 00 17 A7 00 05 ") + kRecord)), ::Collect, name + ";1");
        // The block arrived, yet a file that cannot be opened or written gives 107, and the
        // request is the only thing sent.
        EXPECT_EQ(r.status, 107);
        EXPECT_EQ(toHex(r.written), "01 0B 02 A7 01 AE");
    }
}

TEST_F(Line5400Test, EmptyStoreGivesAnEmptyFile) {
    // Length 3 covers only the head, so the store is empty.
    auto peer = script({withCheck("01 0B 00 03 A7 00 09")});
    Buffer b("001", "001", file("e.txt") + ";1");
    // Zero records still create the file and return 200.
    EXPECT_EQ(::Collect(b.raw, 5400), 200);
    EXPECT_TRUE(fs::exists(file("e.txt")));
    EXPECT_EQ(readFile(file("e.txt")), "");
    // The receipt goes out even for an empty block and repeats the reply's A7 00 09.
    EXPECT_EQ(toHex(peer->received()), "01 0B 02 A7 01 AE " + toHex(withCheck("01 0B 04 99 A7 00 09")));
}

TEST_F(Line5400Test, ModelSwitchesOnCollections) {
    Model::Options o;
    o.records = 5;
    // With noReceipt the model keeps its records, so each collection returns the same five.
    o.noReceipt = true;
    attach(o);
    Buffer b("001", "001", file("a.txt") + ";1");
    EXPECT_EQ(::Collect(b.raw, 5400), 205);
    EXPECT_EQ(::Collect(b.raw, 5400), 205);  // nothing was released
    EXPECT_EQ(model->state().released, 0u);

    // A fresh scope with its own serial model, opened through OpenComm, checks a short
    // continuation.
    fake::FakeScope scope;
    Model::Options s;
    s.records = 5;
    s.shortContinuation = 3;
    auto m = std::make_shared<Model>(s);
    scope->attachSerial(1, m);
    Buffer open("001", "", "9600");
    ASSERT_EQ(::OpenComm(open.raw, 5400), 105);
    // A continuation cut short ends with 162 and releases nothing.
    EXPECT_EQ(::Collect(b.raw, 5400), 162);
    EXPECT_EQ(m->state().released, 0u);
}

// A reply delayed by 1500 ms still falls inside the driver's wait, so that case collects the full
// block of 52.
TEST_F(Line5400Test, ModelMisbehaviourOnCollections) {
    const struct {
        const char* name;
        void (*set)(Model::Options&);
        int status;
        size_t released;
    } cases[] = {
        {"block above the buffer", [](Model::Options& o) { o.block = 53; }, 104, 0},
        {"stall", [](Model::Options& o) { o.stallAfter = 0; }, 162, 0},
        {"dropped reply", [](Model::Options& o) { o.dropReply = 1; }, 162, 0},
        {"half a reply", [](Model::Options& o) { o.partial = 1; }, 162, 0},
        {"bad check", [](Model::Options& o) { o.badCheck = 1; }, 109, 0},
        {"late reply within the wait", [](Model::Options& o) { o.replyDelayMs = 1500; }, 252, 52},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model::Options o;
        o.records = 60;
        c.set(o);
        auto m = std::make_shared<Model>(o);
        EXPECT_EQ(test::callOnce(5400, m, ::Collect, file("m.txt") + ";1").status, c.status);
        EXPECT_EQ(m->state().released, c.released);
    }
}

TEST_F(Line5400Test, RecordCountAndClearing) {
    auto peer = script({hexBytes(oracle::line5400::kCount300), hexBytes(oracle::line5400::kStatusDone)});
    // 16909060 is 0x01020304 and goes out as those four bytes after CB.
    Buffer b("001", "001", "16909060");
    EXPECT_EQ(::GetNewRecordCount(b.raw, 5400), 105);
    // The count comes back as decimal text with no padding.
    EXPECT_EQ(b.text(), "300");
    Buffer d("001", "001", "");
    EXPECT_EQ(::DelAllRecordEx(d.raw, 5400), 105);
    EXPECT_EQ(toHex(peer->received()), toHex(withCheck("01 0B 05 CB 01 02 03 04")) + " 01 0B 01 C6 CD");
    // Both scripted replies are used up, so this call returns 100.
    EXPECT_EQ(::GetNewRecordCount(b.raw, 5400), 100);
}

}  // namespace
}  // namespace orvi::test5400
