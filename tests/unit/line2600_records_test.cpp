// Line 2600 record collection on the fake platform: blocks, lines, the end
// of records, the pointers and the failure paths.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "drivers/line2600/line2600.h"
#include "tests/unit/line2600_fixture.h"
#include "tests/support/files.h"
#include "tests/support/oracles/line2600.h"

namespace orvi::test2600 {
namespace {

namespace fs = std::filesystem;

using test::readFile;

using oracle::line2600::recordLine;
using oracle::line2600::recordLines;

// Each test gets its own temporary directory. options() attaches a model with the given record
// count, block size and second-area record count.
class Line2600Records : public Line2600Test {
protected:
    test::TempDir tmp_{"orvi2600"};
    fs::path dir = tmp_.path();
    std::string file(const char* name) { return (dir / name).string(); }
    void options(size_t records, int block, size_t area2 = 0) {
        Model::Options o;
        o.records = records;
        o.block = block;
        o.area2Records = area2;
        attach(o);
    }
};

TEST(Line2600RecordLine, Rendering) {
    const struct {
        uint8_t d[8];
        const char* line;
    } cases[] = {
        {{0x00, 0x2A, 0x06, 0x8F, 0x0C, 0x1E, 0x00, 0x01}, "004206151230000104\n"},
        {{0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "00-100000000000000\n"},
        {{0x30, 0x39, 0x7B, 0xFF, 0xFF, 0x63, 0x64, 0x09}, "123412312599100907\n"},
    };
    for (auto& c : cases) {
        // Twenty bytes hold the 18 characters, the newline and the terminator.
        char line[20];
        line2600::formatRecordLine(c.d, line);
        EXPECT_STREQ(line, c.line);
    }
}

TEST_F(Line2600Records, CollectTwoBlocksThenTheEnd) {
    options(27, 20);
    Buffer b("001", "001", file("r.txt") + ";x");
    // With 27 records and blocks of 20, the driver reads two blocks (20 and 7), confirms each with
    // 0xB1, and returns 200 + 27. The request text must come back unchanged.
    EXPECT_EQ(::Collect(b.raw, 2600), 227);
    EXPECT_EQ(readFile(file("r.txt")), recordLines(0, 0, 27));
    EXPECT_EQ(b.text(), (file("r.txt") + ";x").c_str());
    // Two blocks, then 21 requests answered with the end of records.
    EXPECT_EQ(framesWithCommand(0xB0), 23);
    EXPECT_EQ(framesWithCommand(0xB1), 2);
    // Collect runs its work on one worker of the fake platform.
    EXPECT_EQ(fake->workersRun(), 1);
}

TEST_F(Line2600Records, EmptyArea) {
    options(0, 28);
    Buffer c("001", "001", file("all.txt"));
    // On an empty area, Collect returns 200 after the same 21 requests, while Collect20 returns
    // 150 and still creates an empty file.
    EXPECT_EQ(::Collect(c.raw, 2600), 200);
    EXPECT_EQ(framesWithCommand(0xB0), 21);
    Buffer b("001", "001", file("one.txt"));
    EXPECT_EQ(::Collect20(b.raw, 2600), 150);
    EXPECT_TRUE(fs::exists(file("one.txt")));
    EXPECT_EQ(fs::file_size(file("one.txt")), 0u);
}

TEST_F(Line2600Records, Collect20TakesOneBlock) {
    options(7, 28);
    Buffer b("001", "001", file("one.txt"));
    EXPECT_EQ(::Collect20(b.raw, 2600), 207);
    EXPECT_EQ(readFile(file("one.txt")), recordLines(0, 0, 7));
    // Seven records fit in one block of 28. The confirmation advances the read pointer past all of
    // them.
    EXPECT_EQ(model->station(1).area[0].readPointer, 7u);
}

TEST_F(Line2600Records, SecondAreaUsesItsOwnCommands) {
    // Area 0 holds 5 records and the second area 30. Collect20Dr takes the first 28 of the second
    // area, and CollectAll takes the remaining 2. Only 0xB5 is sent for these reads, so area 0's
    // pointer stays at 0.
    options(5, 28, 30);
    Buffer b("001", "001", file("dr.txt"));
    EXPECT_EQ(::Collect20Dr(b.raw, 2600), 228);
    EXPECT_EQ(readFile(file("dr.txt")), recordLines(1, 0, 28));
    Buffer a("001", "001", file("all.txt"));
    EXPECT_EQ(::CollectAll(a.raw, 2600), 202);
    EXPECT_EQ(readFile(file("all.txt")), recordLines(1, 28, 2));
    EXPECT_EQ(framesWithCommand(0xB5), 2);
    EXPECT_EQ(framesWithCommand(0xB0), 0);
    EXPECT_EQ(model->station(1).area[0].readPointer, 0u);
}

TEST_F(Line2600Records, BadRecordCheckWritesNoLineOfTheBlock) {
    Model::Options o;
    o.records = 27;
    o.block = 20;
    o.badCheck = 3;
    attach(o);
    Buffer b("001", "001", file("bad.txt"));
    // When the model corrupts the check, the whole block is dropped with 109: no line is written
    // and nothing is confirmed.
    EXPECT_EQ(::Collect20(b.raw, 2600), 109);
    EXPECT_EQ(fs::file_size(file("bad.txt")), 0u);
    EXPECT_EQ(framesWithCommand(0xB1), 0);
    EXPECT_EQ(model->station(1).area[0].readPointer, 0u);
}

TEST_F(Line2600Records, CollectRecoversFromABadBlockWithoutDuplicates) {
    Model::Options o;
    o.records = 27;
    o.block = 20;
    o.badCheck = 3;
    attach(o);
    Buffer b("001", "001", file("r.txt"));
    // Despite the same corruption, Collect ends with each of the 27 lines written exactly once.
    EXPECT_EQ(::Collect(b.raw, 2600), 227);
    EXPECT_EQ(readFile(file("r.txt")), recordLines(0, 0, 27));
}

TEST_F(Line2600Records, OversizeBlockIsRejectedUnread) {
    options(40, 29);
    Buffer b("001", "001", file("big.txt"));
    // Blocks of 28 are accepted in other tests. A model announcing 29 gets 109, with no line
    // written and no confirmation.
    EXPECT_EQ(::Collect20(b.raw, 2600), 109);
    EXPECT_EQ(fs::file_size(file("big.txt")), 0u);
    EXPECT_EQ(framesWithCommand(0xB1), 0);
}

// A block that announces no record is malformed (an empty area sends the
// end of records): confirming it would release records never read.
TEST_F(Line2600Records, BlockWithoutRecordsIsNotConfirmed) {
    auto peer = std::make_shared<fake::ScriptedPeer>();
    // The request's check is 01 ^ 01 ^ B0 = B0. The scripted reply to it is the malformed block.
    peer->on({0x01}, {0x01}).on(fake::hexBytes("01 01 B0 B0"), fake::hexBytes("03 C4 00 00 C7 00 C0"));
    attachPeer(peer);
    Buffer b("001", "001", file("none.txt"));
    EXPECT_EQ(::Collect20(b.raw, 2600), 109);
    EXPECT_EQ(fs::file_size(file("none.txt")), 0u);
    EXPECT_EQ(fake::toHex(writtenBytes()).find("01 01 B1 B1"), std::string::npos);
}

TEST_F(Line2600Records, RefusalAndFlags) {
    Model::Options o;
    o.records = 3;
    o.refuseRecords = true;
    attach(o);
    Buffer b("001", "001", file("x.txt"));
    // Refusal gives 168. With flags 0x02 set on the same request, the result is 111.
    EXPECT_EQ(::Collect20(b.raw, 2600), 168);
    o.refuseRecords = false;
    o.flags = 0x02;
    model->setOptions(o);
    EXPECT_EQ(::Collect20(b.raw, 2600), 111);
}

TEST_F(Line2600Records, UnwritableLineStopsWithoutConfirming) {
    options(10, 28);
    // Writing to /dev/full fails with no space left. Collect stops after its first request, and
    // the unconfirmed records stay unread.
    Buffer b("001", "001", "/dev/full");
    EXPECT_EQ(::Collect(b.raw, 2600), 107);
    EXPECT_EQ(framesWithCommand(0xB0), 1);
    EXPECT_EQ(framesWithCommand(0xB1), 0);
    EXPECT_EQ(model->station(1).area[0].readPointer, 0u);
    Buffer c("001", "001", "/dev/full");
    EXPECT_EQ(::Collect20(c.raw, 2600), 107);
    EXPECT_EQ(framesWithCommand(0xB1), 0);
}

// A pass that took more than 1.5 s is followed by a new selection.
TEST_F(Line2600Records, SlowPassSelectsAgain) {
    auto peer = std::make_shared<fake::ScriptedPeer>();
    const std::vector<uint8_t> ack = fake::hexBytes(oracle::line2600::kAck3);
    std::vector<uint8_t> block = ack;
    // These eight record bytes are the ones from the first rendering case, so the expected file
    // holds that single line.
    auto records = withCheck({0x01, 0xC0, 0x00, 0x2A, 0x06, 0x8F, 0x0C, 0x1E, 0x00, 0x01});
    block.insert(block.end(), records.begin(), records.end());
    std::vector<uint8_t> done = ack, end = ack;
    auto completion = withCheck({0x02, 0xC2, 0x00});
    done.insert(done.end(), completion.begin(), completion.end());
    end.insert(end.end(), {0x01, 0xC1});
    peer->on({0x01}, {0x01})
        .on(withCheck({0x01, 0x01, 0xB0}), block, 1600)
        .on(withCheck({0x01, 0x01, 0xB1}), done)
        .on({0x01}, {0x01})
        .on(withCheck({0x01, 0x01, 0xB0}), end, 0, true);
    attachPeer(peer);
    Buffer b("001", "001", file("slow.txt"));
    EXPECT_EQ(::Collect(b.raw, 2600), 201);
    EXPECT_EQ(readFile(file("slow.txt")), "004206151230000104\n");
    // The second selection: an address byte with mark parity after the
    // confirmation frame.
    auto w = written();
    ASSERT_GE(w.size(), 10u);
    // The selection is byte 0, the 4-byte request is bytes 1 to 4 and the 4-byte confirmation is
    // bytes 5 to 8. So byte 9 is the new address.
    EXPECT_EQ(w[9].byte, 0x01);
    EXPECT_EQ(w[9].parity, Parity::Mark);
}

// The steps an operation needs (selection, release, confirmation,
// completion, message layout) are virtual, so that a derived type can
// replace them.
TEST_F(Line2600Records, StepsAreReplaceable) {
    // Each override counts its call and then runs the base step, so the results match those of a
    // plain driver.
    struct Counting : Driver2600 {
        int selects = 0, releases = 0, validates = 0, completions = 0, layouts = 0;
        Status select(const Request& rb, Link& l) override { return ++selects, Driver2600::select(rb, l); }
        Status release(const Request& rb, Link& l) override { return ++releases, Driver2600::release(rb, l); }
        Status validateArea(const Request& rb, Link& l, const Command& c) override {
            return ++validates, Driver2600::validateArea(rb, l, c);
        }
        Status awaitCompletion(Link& l) override { return ++completions, Driver2600::awaitCompletion(l); }
        size_t layoutMessageLine(std::string_view t, size_t p, int c, bool s, uint8_t* o) override {
            return ++layouts, Driver2600::layoutMessageLine(t, p, c, s, o);
        }
    };
    Model::Options o;
    o.records = 3;
    // The model is attached without attach(), because attach opens the port through the export.
    // Here the counting driver must open the port itself.
    model = std::make_shared<Model>(2600, o);
    fake->attachSerial(1, model);
    Counting d;
    Buffer open("001", "", "");
    Request ro(open.raw);
    ASSERT_EQ(d.OpenComm(ro), 105);
    Buffer b("001", "001", file("v.txt"));
    Request rb(b.raw);
    // One collection of three records uses one selection, one area check, one completion wait and
    // one release.
    EXPECT_EQ(d.Collect20(rb), 203);
    EXPECT_EQ(d.selects, 1);
    EXPECT_EQ(d.validates, 1);
    EXPECT_EQ(d.completions, 1);
    EXPECT_EQ(d.releases, 1);
    Buffer m("001", "001", "1;00000000;Hi");
    Request rm(m.raw);
    EXPECT_EQ(d.DownLoadCommMsgEx(rm), 105);
    EXPECT_EQ(d.layouts, 3);
    // The message adds four completion waits, one for each of the four frames a common message
    // takes.
    EXPECT_EQ(d.completions, 5);
}

TEST_F(Line2600Records, FileNames) {
    options(1, 28);
    // The working directory is process-wide, so it is saved here and restored at the end.
    auto cwd = fs::current_path();
    fs::current_path(dir);
    fake->setLocalTime({2026, 3, 4, 5, 6, 7});
    Buffer a("001", "001", ";x");
    // An empty file name is taken from the fixed local time as yyyymmddhhmmss.txt in the working
    // directory.
    EXPECT_EQ(::Collect20(a.raw, 2600), 201);
    EXPECT_TRUE(fs::exists("20260304050607.txt"));
    Buffer b("001", "001", "data.txt;x");
    // The single record was already collected, so the second read finds the area empty (150) but
    // still creates the relative file.
    EXPECT_EQ(::Collect20(b.raw, 2600), 150);
    EXPECT_TRUE(fs::exists("data.txt"));
    Buffer c("001", "001", "no/such/dir/r.txt");
    // A path inside a missing directory cannot be opened, which gives 107.
    EXPECT_EQ(::Collect20(c.raw, 2600), 107);
    fs::current_path(cwd);
}

TEST_F(Line2600Records, CollectNeverUsesTheConverter) {
    attach({}, 2600);
    Buffer b("002", "001", file("x.txt"), "127.0.0.1;", "4001");
    // Collect in mode "002" fails with 106 before connecting or starting a worker.
    EXPECT_EQ(::Collect(b.raw, 2600), 106);
    EXPECT_EQ(fake->connectAttempts(), 0);
    EXPECT_EQ(fake->workersRun(), 0);
}

TEST_F(Line2600Records, DeleteResetAndRestore) {
    options(30, 28);
    Buffer c("001", "001", file("a.txt"));
    ASSERT_EQ(::Collect20(c.raw, 2600), 228);
    Buffer op("001", "001", "");
    // After deleting and resetting the pointer, the next read returns only records 28 and 29.
    // Undeleting makes records 0 to 27 readable again, and deleting all leaves an empty area
    // (150).
    ASSERT_EQ(::DeleteRecord(op.raw, 2600), 105);
    ASSERT_EQ(::ResetPointer(op.raw, 2600), 105);
    ASSERT_EQ(::Collect20(c.raw, 2600), 202);
    EXPECT_EQ(readFile(file("a.txt")), recordLines(0, 28, 2));
    ASSERT_EQ(::UnDeleteRecord(op.raw, 2600), 105);
    ASSERT_EQ(::Collect20(c.raw, 2600), 228);
    EXPECT_EQ(readFile(file("a.txt")), recordLines(0, 0, 28));
    ASSERT_EQ(::DeleteRecordAll(op.raw, 2600), 105);
    EXPECT_EQ(::Collect20(c.raw, 2600), 150);
}

TEST_F(Line2600Records, ValidateAsAnExportAssumesASelection) {
    options(3, 28);
    Buffer op("001", "001", "");
    clearLog();
    // No selection: the controller does not take the frame.
    EXPECT_EQ(::Validate(op.raw, 2600), 162);
    EXPECT_EQ(fake::toHex(writtenBytes()), "01 01 B1 B1");
    ASSERT_EQ(::Startup(op.raw, 2600), 105);
    EXPECT_EQ(::ValidateDr(op.raw, 2600), 105);
    EXPECT_EQ(::Stopx(op.raw, 2600), 105);
    EXPECT_EQ(written().back().byte, 0xFB);
    EXPECT_EQ(written().back().parity, Parity::Mark);
}

}  // namespace
}  // namespace orvi::test2600
