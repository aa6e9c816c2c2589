// Line 2200 record collection on the fake platform: record lines byte for
// byte, the end message, Validate only for records safely in the file, and
// the failure paths.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "drivers/line2200/line2200.h"
#include "tests/unit/line2200_fixture.h"
#include "tests/support/files.h"
#include "tests/support/oracles/line2200.h"

namespace orvi::test2200 {
namespace {

namespace fs = std::filesystem;

using test::readFile;

using oracle::line2200::recordLine;
using oracle::line2200::recordLines;

TEST(Line2200RecordLine, Rendering) {
    const struct {
        uint8_t m[11];
        uint8_t station;
        const char* line;
    } cases[] = {
        {{0x01, 0xC0, 0x12, 0xFF, 0x00, 0x01, 0xE2, 0x40, 0x09, 0x3B, 0x0A}, 1, "01C0121F0001E24009590A001\n"},
        {{0xFF, 0x00, 0xAB, 0x20, 0xDE, 0xAD, 0xBE, 0xEF, 0x7B, 0xFF, 0x00}, 255, "FF00AB00DEADBEEF122500255\n"},
        {{0x0A, 0xC0, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x63, 0x5A}, 10, "0AC0001E0000000000995A010\n"},
    };
    for (auto& c : cases) {
        const std::string line = line2200::recordLine(c.m, c.station);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(line.size(), 26u);
    }
}

class Line2200Collect : public Line2200Test {
protected:
    test::TempDir tmp_{"orvi2200"};
    fs::path dir = tmp_.path();
    std::string file(const char* name) { return (dir / name).string(); }
    void records(size_t n, long stallAfter = -1, long dropReply = 0) {
        Model::Options o;
        o.records = n;
        o.stallAfter = stallAfter;
        o.dropReply = dropReply;
        attach(o);
    }
};

TEST_F(Line2200Collect, ThreeRecordsConfirmedByValidate) {
    for (int t : {2200, 2300}) {
        SCOPED_TRACE(t);
        records(3);
        reopen(t);
        clearLog();
        Buffer b(1, 1, "0A0B0C;" + file("r.txt") + ";more");
        EXPECT_EQ(::Collect(b.raw, t), 203);
        EXPECT_EQ(readFile(file("r.txt")), recordLines(1, 0, 3));
        EXPECT_EQ(b.text(), file("r.txt"));
        EXPECT_EQ(model->station(1).readPointer, 3u);
        // The collect frame, then Validate with a selection of its own.
        auto frames = model->frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(fake::toHex(frames[0]), fake::toHex(sealed({0x04, 0xA8, 0x0A, 0x0B, 0x0C}, 1)));
        EXPECT_EQ(fake::toHex(frames[1]), "01 AA AC");
        size_t marks = 0;
        for (auto& w : written()) marks += w.parity == Parity::Mark;
        EXPECT_EQ(marks, 2u);
        Buffer close(1, 0);
        ::CloseComm(close.raw, t);
    }
}

TEST_F(Line2200Collect, CollectAllNamesTheFileFromPositionZero) {
    records(5);
    Buffer b(1, 1, file("all.txt") + ";x");
    EXPECT_EQ(::CollectAll(b.raw, 2200), 205);
    EXPECT_EQ(readFile(file("all.txt")), recordLines(1, 0, 5));
    EXPECT_EQ(b.text(), file("all.txt"));
    EXPECT_EQ(model->framesWithCommand(0xA9), 1);
    // A second collection finds nothing new: 105 and an empty file.
    Buffer again(1, 1, file("again.txt"));
    EXPECT_EQ(::CollectAll(again.raw, 2200), 105);
    EXPECT_TRUE(fs::exists(file("again.txt")));
    EXPECT_EQ(fs::file_size(file("again.txt")), 0u);
    EXPECT_EQ(model->framesWithCommand(0xAA), 2);
}

TEST_F(Line2200Collect, FileNameEndsAtTheSeparator) {
    records(1);
    Buffer b(1, 1, "000000;" + file("x") + ";data.txt");
    EXPECT_EQ(::Collect(b.raw, 2200), 201);
    EXPECT_TRUE(fs::exists(file("x")));
    EXPECT_FALSE(fs::exists(file("data.txt")));
}

TEST_F(Line2200Collect, DefaultNameFromTheLocalTime) {
    records(2);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    Buffer b(1, 1, "000000");
    const int status = ::Collect(b.raw, 2200);
    fs::current_path(before);
    EXPECT_EQ(status, 202);
    EXPECT_EQ(b.text(), "20261211093015.txt");
    EXPECT_EQ(readFile(dir / "20261211093015.txt"), recordLines(1, 0, 2));
}

// A text that ends before the name's position names no file, whatever
// the buffer holds after its end.
TEST_F(Line2200Collect, TextEndingBeforeTheName) {
    records(1);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    Buffer b(1, 1, "000000");
    std::memcpy(b.textField() + 7, "stale.txt", 9);
    const int status = ::Collect(b.raw, 2200);
    fs::current_path(before);
    EXPECT_EQ(status, 201);
    EXPECT_EQ(b.text(), "20261211093015.txt");
    EXPECT_FALSE(fs::exists(dir / "stale.txt"));
}

// Without the end message nothing is released: 100, the lines kept.
TEST_F(Line2200Collect, NoEndMessage) {
    records(5, 2);
    Buffer b(1, 1, file("stall.txt"));
    const uint64_t start = fake->nowMs();
    EXPECT_EQ(::CollectAll(b.raw, 2200), 100);
    EXPECT_LT(fake->nowMs() - start, 201u * 32);
    EXPECT_EQ(readFile(file("stall.txt")), recordLines(1, 0, 2));
    EXPECT_EQ(b.text(), file("stall.txt"));
    EXPECT_EQ(model->framesWithCommand(0xAA), 0);
    EXPECT_EQ(model->station(1).readPointer, 0u);
}

// A line that cannot be written: no Validate, 107, the records stay on
// the controller.
TEST_F(Line2200Collect, LostLineIsNotReleased) {
    records(3);
    Buffer b(1, 1, "/dev/full");
    EXPECT_EQ(::CollectAll(b.raw, 2200), 107);
    EXPECT_EQ(model->framesWithCommand(0xAA), 0);
    EXPECT_EQ(model->station(1).readPointer, 0u);
    EXPECT_EQ(b.text(), "/dev/full");
}

TEST_F(Line2200Collect, FileNotCreatedSendsNothing) {
    records(3);
    clearLog();
    Buffer b(1, 1, (dir / "missing" / "r.txt").string());
    EXPECT_EQ(::CollectAll(b.raw, 2200), 107);
    EXPECT_TRUE(written().empty());
}

// Validate without a reply: its status, with the lines in the file.
TEST_F(Line2200Collect, ValidateFails) {
    records(2, -1, 4);  // two records, the end message, then Validate's reply dropped
    Buffer b(1, 1, file("v.txt"));
    EXPECT_EQ(::CollectAll(b.raw, 2200), 103);
    EXPECT_EQ(readFile(file("v.txt")), recordLines(1, 0, 2));
    EXPECT_EQ(b.text(), file("v.txt"));
}

// A line that never sends the end message: the loop stops at the most
// records a controller holds, without Validate.
TEST_F(Line2200Collect, EndlessRecordsAreBounded) {
    auto peer = std::make_shared<fake::ScriptedPeer>();
    const size_t n = line2200::kMaxRecords + 1;
    std::vector<uint8_t> flood;
    flood.reserve(n * 11);
    for (size_t i = 0; i < n; ++i) {
        auto m = Model::recordAt(1, i);
        flood.insert(flood.end(), m.begin(), m.end());
    }
    peer->on(sealed({0x01, 0xA9}, 1), flood);
    attachPeer(peer);
    Buffer b(1, 1, file("flood.txt"));
    EXPECT_EQ(::CollectAll(b.raw, 2200), 100);
    EXPECT_EQ(fs::file_size(file("flood.txt")), line2200::kMaxRecords * 26u);
    const auto got = peer->received();
    EXPECT_EQ(fake::toHex(got), "01 01 A9 AB");
}

}  // namespace
}  // namespace orvi::test2200
