// Line 2200 through the exported functions against the simulated
// controller on a pseudo-terminal: configuration, the card list and a
// collection through Collect on the worker thread, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2200/model2200.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"
#include "tests/support/files.h"
#include "tests/support/line_fixture.h"
#include "tests/support/oracles/line2200.h"
#include "tests/support/pty.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;
using Model = sim::Line2200Model;
using Buffer = host::RequestBuffer;

using test::readFile;

using oracle::line2200::recordLines;

using Line2200Integration = test::LineFixture<Model, 2200, 9>;

// Simulated stations 1 and 7 with 40 records; only station 7 is addressed, so station 1 must stay
// untouched.
TEST_F(Line2200Integration, CollectOverAPseudoTerminal) {
    Model::Options o;
    o.stations = {1, 7};
    o.records = 40;
    auto model = std::make_shared<Model>(2200, o);
    sim::PtyServer pty(model);
    ASSERT_TRUE(test::startPty(pty, 9));
    ASSERT_TRUE(test::openPort(9, 2200));

    // Port and station are given as three-digit texts here: port 9, station 7.
    Buffer search("009", "007", "");
    EXPECT_EQ(SearchCtrl(search.raw, 2200), 105);
    EXPECT_EQ(search.text(), "07C4000000");

    // Each digit pair of this clock text is expected as one byte at 0xA3, so "26121209301506"
    // becomes 0x26 0x12 0x12 0x09 0x30 0x15 0x06.
    Buffer clock("009", "007", "26121209301506");
    EXPECT_EQ(SetCtrlDatetime(clock.raw, 2200), 105);
    Buffer card("009", "007", "123456;0042;Jane;Dept");
    EXPECT_EQ(RegisterCard(card.raw, 2200), 105);
    Buffer count("009", "007", "");
    EXPECT_EQ(GetNewRecordCount(count.raw, 2200), 105);
    // The count comes back as five digits: 40 records give "00040".
    EXPECT_EQ(count.text(), "00040");

    const fs::path file = dir / "records.txt";
    // The "010203" before the path is expected as the bytes 0x01 0x02 0x03 of the 0xA8 payload.
    Buffer collect("009", "007", "010203;" + file.string());
    // 200 plus the 40 records collected gives 240.
    EXPECT_EQ(Collect(collect.raw, 2200), 240);
    EXPECT_EQ(readFile(file), recordLines(7, 0, 40));
    EXPECT_EQ(collect.text(), file.string());

    const fs::path again = dir / "again.txt";
    Buffer all("009", "007", again.string());
    // Collect has already moved the read pointer to 40, so CollectAll finds nothing: plain 105 and
    // an empty file.
    EXPECT_EQ(CollectAll(all.raw, 2200), 105);
    EXPECT_EQ(readFile(again), "");

    auto st = model->station(7);
    EXPECT_EQ(st.readPointer, 40u);
    EXPECT_EQ(st.validations, 2);
    EXPECT_EQ(st.lastPayload[0xA3], (std::vector<uint8_t>{0x26, 0x12, 0x12, 0x09, 0x30, 0x15, 0x06}));
    EXPECT_EQ(st.lastPayload[0xA8], (std::vector<uint8_t>{0x01, 0x02, 0x03}));
    ASSERT_EQ(st.cards.count(123456u), 1u);
    EXPECT_EQ(st.cards[123456u].index, 42);
    EXPECT_TRUE(model->station(1).lastPayload.empty());  // nothing for the other station

    Buffer close("009", "", "");
    EXPECT_EQ(CloseComm(close.raw, 2200), 105);
}

// Two lines of the same type collected at once from two threads: each call
// holds only its own port.
TEST_F(Line2200Integration, TwoPortsAtOnce) {
    // One port's setup, and the status its thread gets back from CollectAll.
    struct Side {
        int port;
        uint8_t station;
        std::shared_ptr<Model> model;
        std::unique_ptr<sim::PtyServer> pty;
        fs::path file;
        int status = 0;
    };
    // Ports 21 and 22 carry stations 3 and 4, each with its own 30-record type 2300 model and its
    // own pty.
    Side sides[2] = {{21, 3, nullptr, nullptr, dir / "a.txt"}, {22, 4, nullptr, nullptr, dir / "b.txt"}};
    for (auto& s : sides) {
        Model::Options o;
        o.stations = {s.station};
        o.records = 30;
        o.recordDelayMs = 2;
        s.model = std::make_shared<Model>(2300, o);
        s.pty = std::make_unique<sim::PtyServer>(s.model);
        ASSERT_TRUE(test::startPty(*s.pty, s.port));
        ASSERT_TRUE(test::openPort(s.port, 2300));
    }
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        // Each thread gets a reference to its own Side and writes only that Side's status; the
        // joins below come before any status is read.
        threads[i] = std::thread([&s = sides[i]] {
            Buffer b(s.port, s.station, s.file.string());
            s.status = CollectAll(b.raw, 2300);
        });
    }
    for (auto& t : threads) t.join();
    for (auto& s : sides) {
        // 200 plus 30 records for each side, with each file holding only its own station's lines.
        EXPECT_EQ(s.status, 230);
        EXPECT_EQ(readFile(s.file), recordLines(s.station, 0, 30));
        Buffer close(s.port, 0);
        EXPECT_EQ(CloseComm(close.raw, 2300), 105);
    }
}

}  // namespace
}  // namespace orvi
