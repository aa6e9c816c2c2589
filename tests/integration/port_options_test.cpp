// Port options on a real serial device node (a pseudo-terminal): the echo
// of a 2-wire adapter read back and dropped, parity emulation through the
// whole exchange, and the options a pty refuses failing OpenComm loudly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/echo_model.h"
#include "sim/line2200/model2200.h"
#include "sim/serve.h"
#include "tests/support/files.h"
#include "tests/support/pty.h"
#include "tools/common/request_buffer.h"
#include "transport/trace.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;
using Buffer = host::RequestBuffer;

using test::readFile;

// Every test here uses port 31, and options set on a port stay until they are cleared. TearDown
// therefore clears them, and the trace sink, before the next test.
struct PortOptionsOnPty : ::testing::Test {
    static constexpr int kPort = 31;
    void SetUp() override { plat::setLoopbackOnly(true); }
    void TearDown() override {
        trace::setSink("");
        OrviSetComOptions(kPort, "");
    }
    // The pty started, port 31 mapped to it, its options set and the port
    // opened for type 2200.
    static ::testing::AssertionResult openWith(sim::PtyServer& pty, const char* options) {
        // A failed start is returned as it stands, so its message reaches the assertion. The
        // options are set before the port is opened, because the open is where they take effect,
        // as the refusal test shows.
        if (auto started = test::startPty(pty, kPort); !started) return started;
        if (int16_t s = OrviSetComOptions(kPort, options); s != ORVI_SUCCESS)
            return ::testing::AssertionFailure() << "OrviSetComOptions: " << s;
        return test::openPort(kPort, 2200);
    }
    static void close() {
        Buffer b(test::portDigits(kPort), "", "");
        CloseComm(b.raw, 2200);
    }
    test::TempDir tmp{"orvi-portopt-it"};
    fs::path dir = tmp.path();
};

TEST_F(PortOptionsOnPty, CollectionThroughAnEchoingLineAndWithEmulatedParity) {
    for (const char* options : {"echo", "emulate-parity", "echo,emulate-parity"}) {
        SCOPED_TRACE(options);
        sim::Line2200Model::Options o;
        o.stations = {3};
        o.records = 25;
        auto device = std::make_shared<sim::Line2200Model>(2200, o);
        // The line echoes only when the options tell the host to expect an echo. The device model
        // is kept apart from the echoing wrapper so that its read pointer can still be checked.
        const bool echo = std::string(options).find("echo") != std::string::npos;
        std::shared_ptr<sim::DeviceModel> line = device;
        if (echo) line = std::make_shared<sim::EchoingLine>(device);
        sim::PtyServer pty(line);
        ASSERT_TRUE(openWith(pty, options));
        Buffer search("031", "003", "");
        EXPECT_EQ(SearchCtrl(search.raw, 2200), 105);
        EXPECT_EQ(search.text(), "03C4000000");
        const fs::path file = dir / "records.txt";
        Buffer all("031", "003", file.string());
        EXPECT_EQ(CollectAll(all.raw, 2200), 225);
        const std::string lines = readFile(file);
        // 25 records give 25 lines. The read pointer at 25 shows the device moved past every
        // record through the echo and the parity emulation.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 25);
        EXPECT_EQ(device->station(3).readPointer, 25u);
        // Closing releases port 31, so the next option set opens it afresh.
        close();
    }
}

TEST_F(PortOptionsOnPty, EchoExpectedButTheLineDoesNotEcho) {
    auto device = std::make_shared<sim::Line2200Model>(2200, sim::Line2200Model::Options{});
    sim::PtyServer pty(device);
    ASSERT_TRUE(openWith(pty, "echo"));
    Buffer search("031", "001", "");
    // Port options are not checked against the line: expecting an echo that the line never sends
    // makes the exchange fail.
    EXPECT_EQ(SearchCtrl(search.raw, 2200), ORVI_BUS_COLLISION);
    close();
}

TEST_F(PortOptionsOnPty, OptionsAPtyRefusesFailOpenCommWithTheReason) {
    sim::PtyServer pty(std::make_shared<sim::Line2200Model>(2200, sim::Line2200Model::Options{}));
    ASSERT_TRUE(test::startPty(pty, kPort));
    const std::string tracePath = (dir / "trace.txt").string();
    trace::setSink(tracePath);
    for (const char* options : {"rs485", "rs485=rts-after-send:1:1", "lowlatency"}) {
        SCOPED_TRACE(options);
        // Setting the options succeeds; the refusal only appears at OpenComm. The failed open
        // leaves the port closed, so SearchCtrl then gets ORVI_PORT_NOT_OPEN.
        ASSERT_EQ(OrviSetComOptions(31, options), 105);
        Buffer open("031", "", "9600");
        EXPECT_EQ(OpenComm(open.raw, 2200), ORVI_PORT_OPTION_REFUSED);
        Buffer search("031", "001", "");
        EXPECT_EQ(SearchCtrl(search.raw, 2200), ORVI_PORT_NOT_OPEN);
    }
    trace::setSink("");
    const std::string t = readFile(tracePath);
    // Each refusal is traced with the port number, the device path, the option and the request
    // that failed. The rs485= form is covered by the same rs485 line.
    EXPECT_NE(t.find("port 31 (" + pty.path() + "): rs485 refused: TIOCSRS485"), std::string::npos) << t;
    EXPECT_NE(t.find("port 31 (" + pty.path() + "): lowlatency refused: TIOCGSERIAL"), std::string::npos) << t;
    // Cleared, the same port opens.
    ASSERT_EQ(OrviSetComOptions(31, ""), 105);
    EXPECT_TRUE(test::openPort(kPort, 2200));
    close();
}

}  // namespace
}  // namespace orvi
