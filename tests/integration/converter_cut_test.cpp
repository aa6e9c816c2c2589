// A converter that drops the connection in the middle of a read-out, over
// loopback TCP: the simulator behind the simulated converter with the
// cut-after switch. Each read-out below spends an attempt budget of
// seconds on a device gone silent at the same point (6 s for a 2201
// Collect, about 33 s for a 5400 block, several seconds for a 618 record
// packet); a closed connection ends it at once, with the status silence
// gives, and the device has released only records the file holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orvi/orvi.h"
#include "sim/line2201/model2201.h"
#include "sim/line5400/model5400.h"
#include "sim/models.h"
#include "sim/pos618/model618.h"
#include "sim/serve.h"
#include "tests/support/files.h"
#include "tests/unit/pos618_fixture.h"
#include "tools/common/request_buffer.h"
#include "tests/support/pty.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;
using Export = int16_t(ORVI_CALL*)(char*, int32_t);

struct Row {
    const char* name;
    int type;
    Export op;
    std::string before, after;  // the text around the file name
    sim::ModelOptions options;
    int status;          // what a device gone silent at the cut gives
    // Records the device has released by the end of the call: none, as
    // nothing after the cut reaches it.
    std::function<size_t(sim::DeviceModel&)> released;
    // The record file after the call (nullopt: not read; the read-out may
    // leave lines of records the device still holds).
    std::optional<std::string> file;
};

TEST(ConverterCutOnLoopback, AReadOutEndsAtOnceWithWhatSilenceGives) {
    const Row rows[] = {
        // The first record packet, then the cut: the record is stored, its
        // acknowledgement reaches no one, so the device keeps it.
        {"618 UploadRecordEx after the first packet", 618, UploadRecordEx, "", "",
         {{"records", "3"}, {"cut-after", "2"}}, 162,
         [](sim::DeviceModel& m) { return dynamic_cast<sim::Pos618Model&>(m).station(1).readPointer; },
         test618::expectedFile(0, 1, 1, true)},
        // The block's head and half its body, then the cut, during the
        // continuation read: nothing stored, nothing released.
        {"5400 Collect20 in the middle of the block", 5400, Collect20, "", ";1;20060313",
         {{"records", "3"}, {"cut-after", "1"}, {"partial", "1"}}, 162,
         [](sim::DeviceModel& m) { return dynamic_cast<sim::Terminal5400Model&>(m).state().released; }, ""},
        {"2201 Collect in the middle of the records", 2201, Collect, "", ";",
         {{"records", "3"}, {"cut-after", "1"}, {"partial", "1"}}, 162,
         [](sim::DeviceModel& m) { return dynamic_cast<sim::Line2201Model&>(m).station(1).readPointer; },
         std::nullopt},
        // Accepted, one record, then the cut: line 2000 releases nothing on
        // a collection.
        {"2000 Collect after the first record", 2000, Collect, "12;000000;", "",
         {{"records", "3"}, {"cut-after", "2"}}, 100, [](sim::DeviceModel&) { return size_t{0}; }, std::nullopt},
    };
    const test::TempDir dir("orvi-cut");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto model = sim::makeModel(r.type, r.options);
        ASSERT_TRUE(model);
        sim::TcpServer server(model);
        ASSERT_TRUE(server.start());
        const std::string file = dir.file(std::to_string(r.type) + ".txt");
        host::RequestBuffer b(1, 1, r.before + file + r.after, "127.0.0.1", server.port());
        const auto start = std::chrono::steady_clock::now();
        const int status = r.op(b.raw, r.type);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        server.stop();
        EXPECT_EQ(status, r.status);
        // A few tens of milliseconds; the margin is for a loaded machine.
        EXPECT_LT(ms, 1000);
        EXPECT_EQ(r.released(*model), 0u);
        if (r.file) {
            EXPECT_EQ(test::readFile(file), *r.file);
        }
    }
}

// After the cut the converter takes the next connection to the same
// device: a second read-out collects every record, the one stored before
// the cut again (a duplicate line, never a lost record).
TEST(ConverterCutOnLoopback, TheNextReadOutCollectsTheRest) {
    auto model = sim::makeModel(618, {{"records", "3"}, {"cut-after", "2"}});
    sim::TcpServer server(model);
    ASSERT_TRUE(server.start());
    const test::TempDir dir("orvi-cut");
    const std::string first = dir.file("first.txt"), second = dir.file("second.txt");
    host::RequestBuffer cut(0, 1, first, "127.0.0.1", server.port());
    EXPECT_EQ(UploadRecordEx(cut.raw, 618), 162);
    host::RequestBuffer rest(0, 1, second, "127.0.0.1", server.port());
    EXPECT_EQ(UploadRecordEx(rest.raw, 618), 105);
    server.stop();
    EXPECT_EQ(test::readFile(first), test618::expectedFile(0, 1, 1, true));
    EXPECT_EQ(test::readFile(second), test618::expectedFile(0, 3, 1, true));
    EXPECT_EQ(dynamic_cast<sim::Pos618Model&>(*model).station(1).readPointer, 3u);
}

// A serial line has no connection to cut: on a pseudo-terminal the switch
// does nothing, and the replies after the N-th still come.
TEST(ConverterCutOnLoopback, APseudoTerminalIsNotCut) {
    constexpr int kPort = 41;
    auto model = sim::makeModel(5400, {{"records", "3"}, {"cut-after", "1"}});
    sim::PtyServer pty(model);
    ASSERT_TRUE(test::startPty(pty, kPort));
    ASSERT_TRUE(test::openPort(kPort, 5400));
    host::RequestBuffer search(kPort, 1, "0");
    EXPECT_EQ(SearchCtrl(search.raw, 5400), ORVI_SUCCESS);
    const test::TempDir dir("orvi-cut");
    host::RequestBuffer collect(kPort, 1, dir.file("records.txt") + ";1;20060313");
    EXPECT_EQ(Collect20(collect.raw, 5400), 203);
    host::RequestBuffer close(kPort, 0, "");
    EXPECT_EQ(CloseComm(close.raw, 5400), ORVI_SUCCESS);
}

}  // namespace
}  // namespace orvi
