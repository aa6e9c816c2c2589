// Line 2000 against its simulator over real loopback TCP (a simulated
// converter) and a pseudo-terminal, through the exported functions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2000/model2000.h"
#include "sim/serve.h"
#include "tests/unit/test_buffer.h"
#include "tests/support/files.h"
#include "tests/support/line_fixture.h"
#include "tests/support/oracles/line2000.h"

namespace orvi {
namespace {

using sim::Line2000Model;
using test::Buffer;
namespace fs = std::filesystem;

// Collect reports 200 plus the records written, so the full read-out below expects 1200.
constexpr int kRecords = 1000;
// Port number the pseudo-terminal is mapped to; it reappears as "037" in the buffer's first bytes.
constexpr int kPtyPort = 37;

using oracle::line2000::recordLines;

using test::readFile;

class Line2000Integration : public test::LineFixture<Line2000Model, 2000, kPtyPort> {
protected:

    // Entries in extra replace the defaults with the same key, so a test can raise records or add
    // a stall while keeping the rest.
    std::shared_ptr<Line2000Model> model(int type, sim::ModelOptions extra = {}) {
        sim::ModelOptions o{{"stations", "3"}, {"records", std::to_string(kRecords)}, {"reply-delay-ms", "1"},
                            {"record-delay-ms", "0"}};
        for (auto& [k, v] : extra) o[k] = v;
        return sim::makeLine2000(type, o);
    }
    // A serial port mapped to the pty and opened for the type.
    bool openPty(const sim::PtyServer& pty, int type) {
        // 105 is the status these tests expect from every plain success; a failed mapping or open
        // makes the caller's ASSERT stop the test.
        if (OrviSetComPath(kPtyPort, pty.path().c_str()) != 105) return false;
        Buffer b(kPtyPort, 1, "115200");
        return OpenComm(b.raw, type) == 105;
    }
    void closePty(int type) {
        Buffer b(kPtyPort, 1);
        EXPECT_EQ(CloseComm(b.raw, type), 105);
    }
    // The "12" prefix of the text is the same one the oracle's recordLines is given, so the
    // expected lines match what the text requests.
    std::string collectText() const { return "12;060313;" + file_.string(); }
    fs::path file_ = dir / "records.txt";
};

TEST_F(Line2000Integration, ThousandRecordsOverLoopbackTcp) {
    auto m = model(2000);
    sim::TcpServer server(m);
    ASSERT_TRUE(server.start());
    // Station 2 of the three simulated stations, reached through the converter at the server's
    // loopback port.
    Buffer search(1, 2, "", "127.0.0.1", server.port());
    EXPECT_EQ(SearchCtrl(search.raw, 2000), 105);
    Buffer clock(1, 2, "26121109301504", "127.0.0.1", server.port());
    EXPECT_EQ(SetCtrlDatetime(clock.raw, 2000), 105);
    // The clock text splits into digit pairs 26, 12, 11, ..., so index 2 of the station's clock
    // must hold 11.
    EXPECT_EQ(m->station(2).clock[2], 11);

    Buffer b(1, 2, collectText(), "127.0.0.1", server.port());
    EXPECT_EQ(Collect(b.raw, 2000), 200 + kRecords);
    // After a collection the text area holds the record file's path.
    EXPECT_EQ(b.text(), file_.string());
    EXPECT_EQ(readFile(file_), recordLines(2, kRecords, "12"));
}

TEST_F(Line2000Integration, ThousandRecordsOverAPtyOnTheWorker) {
    // Both types run the same steps on a fresh model and pty each pass; the port is closed at the
    // end of each pass.
    for (int type : {2000, 30}) {
        SCOPED_TRACE(type);
        auto m = model(type);
        sim::PtyServer pty(m);
        ASSERT_TRUE(pty.start());
        ASSERT_TRUE(openPty(pty, type));
        Buffer card(kPtyPort, 3, "12345678;0001");
        EXPECT_EQ(RegisterCard(card.raw, type), 105);
        EXPECT_EQ(m->station(3).cards.count("12345678"), 1u);

        Buffer b(kPtyPort, 3, collectText());
        EXPECT_EQ(Collect(b.raw, type), 200 + kRecords);
        EXPECT_EQ(b.text(), file_.string());
        // The first six bytes still read port 037 and station 003: only the text area was written
        // back.
        EXPECT_EQ(std::string(b.raw, 6), "037003");  // the worker copies back only the text
        EXPECT_EQ(readFile(file_), recordLines(3, kRecords, "12"));
        closePty(type);
    }
}

// A controller that stops mid-collection: type 2000 fails, with the lines
// received so far in the file.
TEST_F(Line2000Integration, StallOverAPty) {
    // The simulator goes silent after 250 records, so Collect fails with 100 yet the file keeps
    // those 250 lines.
    auto m = model(2000, {{"stall-after", "250"}});
    sim::PtyServer pty(m);
    ASSERT_TRUE(pty.start());
    ASSERT_TRUE(openPty(pty, 2000));
    Buffer b(kPtyPort, 1, collectText());
    EXPECT_EQ(Collect(b.raw, 2000), 100);
    EXPECT_EQ(readFile(file_), recordLines(1, 250, "12"));
    closePty(2000);
}


// Every operation each type offers, answered by the simulator: types 2100
// and 30 through the converter (30's own operations on the pty), 2000 and
// 60 on the pty.
TEST_F(Line2000Integration, EveryOperationOverBothLinks) {
    using Op = int16_t(ORVI_CALL*)(char*, int32_t);
    // Which types a row applies to: All, Display for 2100 and 60, Own for 30 and 60.
    enum Types { All = 0, Display = 1, Own = 2 };
    struct Row {
        const char* name;
        Op op;
        const char* text;
        int types;         // All, Display (2100, 60) or Own (30, 60)
        bool serialOnly3060;  // runs on the serial port for 30 and 60
        bool collect = false;
    } rows[] = {
        {"SearchCtrl", SearchCtrl, "", All, false},
        {"SetCtrlDatetime", SetCtrlDatetime, "26121109301504", All, false},
        {"SetInterval", SetInterval, "051015", All, false},
        {"RegisterCard", RegisterCard, "12345678;0001", All, false},
        {"ChangeCard", ChangeCard, "12345678;0002", All, false},
        {"UnRegisterCard", UnRegisterCard, "12345678", All, false},
        {"ReSend", ReSend, "", All, false},
        {"Collect", Collect, "", All, true, true},
        {"DeleteRecord", DeleteRecord, "000000", All, true},
        {"DeleteRecordDr", DeleteRecordDr, "", Own, true},
        {"ResetCtrl", ResetCtrl, "", All, true},
        {"SetCtrlID", SetCtrlID, "001;1", All, false},
        {"SetMasterCard", SetMasterCard, "12345678;90123", Display, false},
        {"SetBellMode", SetBellMode, "1 0 1", Display, false},
        {"SetBellTime", SetBellTime, "11x12x131415x161718", Display, false},
        {"SetDisplay", SetDisplay, "12a9;", Display, false},
        {"SetHz", SetHz, "1234;1;Ab;1", Display, false},
        {"SetHz double-byte", SetHz, "1234;1;\xB0\xA1;1", Display, false},
    };
    // Each pair says whether the type's operations go over the converter, and which type.
    const std::pair<bool, int> runs[] = {{true, 2100}, {true, 30}, {false, 2000}, {false, 60}};
    for (auto [overTcp, type] : runs) {
        SCOPED_TRACE(std::string(overTcp ? "tcp " : "pty ") + std::to_string(type));
        auto m = model(type, {{"records", "20"}, {"reset-ms", "5"}, {"erase-ms", "5"}});
        // Both servers share one model, so an operation over either link changes the same station
        // state.
        sim::TcpServer server(m);
        sim::PtyServer pty(m);
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(pty.start());
        ASSERT_TRUE(openPty(pty, type));
        const bool display = type == 2100 || type == 60, own = type == 30 || type == 60;
        for (const Row& r : rows) {
            if ((r.types == Display && !display) || (r.types == Own && !own)) continue;
            // Converter types still send Own-type rows marked serialOnly3060 through the pty.
            const bool tcp = overTcp && !(own && r.serialOnly3060);
            const std::string text = r.collect ? collectText() : r.text;
            Buffer b = tcp ? Buffer(kPtyPort, 1, text, "127.0.0.1", server.port()) : Buffer(kPtyPort, 1, text);
            // Collect reports 200 plus the 20 records set by the options, so 220; every other row
            // expects 105.
            EXPECT_EQ(r.op(b.raw, type), r.collect ? 220 : 105) << r.name;
        }
        // After DeleteRecord no records remain, and the single ResetCtrl row leaves exactly one
        // reset on the fresh model.
        EXPECT_TRUE(m->station(1).records.empty());
        EXPECT_EQ(m->station(1).resets, 1);
        closePty(type);
    }
}

}  // namespace
}  // namespace orvi
