// The wire trace: header, every byte with its direction, time and parity,
// and the footer, for a call that succeeds and one that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/library.h"
#include "line2000_support.h"
#include "tools/orvi/sim_trace.h"
#include "transport/trace.h"
#include "tests/support/files.h"

namespace orvi {
namespace {

std::string readAll(const std::string& path) { return test::readFile(path); }

// Points the trace at a new file before each test and sets an empty sink after it, so tracing does
// not reach other tests.
struct TraceFixture : ::testing::Test {
    test::TempDir tmp{"orvi-trace"};
    std::string path = tmp.file("trace.txt");
    void SetUp() override { trace::setSink(path); }
    void TearDown() override { trace::setSink(""); }
};

// The scripted peer answers 3 ms later with an accepted reply and then a done reply. The trace
// must show the call header with port and station as three digits, the serial route, the host
// frame with its parity, and the reply stamped +3 ms.
TEST_F(TraceFixture, SerialExchangeByteByByte) {
    fake::FakeScope f;
    auto peer = std::make_shared<fake::ScriptedPeer>();
    peer->next(test2000::cat(test2000::accepted(), test2000::done()), 3);
    f->attachSerial(1, peer);
    test::Buffer open(1, 1);
    ASSERT_EQ(OpenComm(open.raw, 2000), 105);
    test::Buffer b(1, 1, "06031309173000");
    ASSERT_EQ(SetCtrlDatetime(b.raw, 2000), 105);
    const std::string t = readAll(path);
    EXPECT_NE(t.find("SetCtrlDatetime type 2000 port 001 station 001\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" route serial port 1\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" +0 ms -> 01 F0 06 03 0D 09 11 1E 00 00 00 00 00 00 00 3F  space\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" +3 ms <- F8 01 00 00 00 00 00 00 00 00 00 00 00 00 00 F9\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" end status 105 (success) after "), std::string::npos) << t;
}

// The converter peer has no script, so after connecting and sending the converter-mode bytes the
// library gets no reply and ends with 100; the trace records how many attempts it made.
TEST_F(TraceFixture, FailingConverterExchange) {
    fake::FakeScope f;
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<fake::ScriptedPeer>(); });
    test::Buffer b(1, 1, "", "127.0.0.1", 4001);
    ASSERT_EQ(SearchCtrl(b.raw, 2000), 100);
    const std::string t = readAll(path);
    EXPECT_NE(t.find(" route converter 127.0.0.1:4001\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" -> FF FF FF 15 01  (converter mode)\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" connected\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" no reply of 16 bytes in 21 attempts\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" end status 100 (communication failure) after "), std::string::npos) << t;
}

// The simulator's side in the same format, through a converter.
TEST_F(TraceFixture, SimulatorSideOfAnExchange) {
    // TracingModel wraps the scripted peer and writes the simulator's side into the same sink,
    // with connections counted from 1; the refused reply goes out after 2 ms and is shown as "(in
    // 2 ms)".
    fake::FakeScope f;
    auto peer = std::make_shared<fake::ScriptedPeer>();
    peer->next(test2000::refused(), 2);
    auto traced = std::make_shared<sim::TracingModel>(peer, 2000);
    f->listen("127.0.0.1", 4001, [&] { return traced; });
    test::Buffer b(1, 1, "", "127.0.0.1", 4001);
    // The status is not checked here; only the trace matters.
    SearchCtrl(b.raw, 2000);
    const std::string t = readAll(path);
    EXPECT_NE(t.find(" sim type 2000 connection 1\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" <- 99 01 00 00 00 00 00 00 00 00 00 00 00 00 00 9A  (in 2 ms)\n"), std::string::npos) << t;
}

// An empty sink turns tracing off: enabled() is false and there is no current trace.
TEST(Trace, OffWritesNothing) {
    trace::setSink("");
    EXPECT_FALSE(trace::enabled());
    EXPECT_EQ(trace::current(), nullptr);
}

}  // namespace
}  // namespace orvi
