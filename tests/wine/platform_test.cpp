// The Win32 platform layer against real ends, under Wine: a COM port
// mapped to a pseudo-terminal with a simulated type 2000 controller behind
// it (ORVI_WINE_COM=N), the same controller on loopback TCP
// (ORVI_WINE_TCP=PORT), and a loopback port that nobody listens on
// (ORVI_WINE_REFUSED=PORT). Tests whose end is not given are skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32_module.h"

namespace orvi::plat {
namespace {

int envInt(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : 0;
}

// The search frame of station 1; the controller answers with 16 bytes
// beginning 99 01.
std::vector<uint8_t> searchFrame() {
    std::vector<uint8_t> f(16, 0);
    f[0] = 0x01;
    f[1] = 0xF0;
    f[15] = 0xF2;
    return f;
}

// CPU time (user + kernel) of the calling thread, in milliseconds.
uint64_t threadCpuMs() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
    };
    return ms(kernel) + ms(user);
}

class Win32Serial : public ::testing::Test {
protected:
    void SetUp() override {
        com_ = envInt("ORVI_WINE_COM");
        if (!com_) GTEST_SKIP() << "no COM port mapped (ORVI_WINE_COM)";
        port_ = systemPlatform().openSerial(com_);
        ASSERT_NE(port_, nullptr);
        ASSERT_TRUE(port_->applySettings(9600));
    }
    void TearDown() override {
        if (port_) {
            EXPECT_TRUE(port_->close());
        }
    }
    int com_ = 0;
    std::unique_ptr<SerialPort> port_;
};

TEST_F(Win32Serial, ExchangesAFrameAndCountsTheQueue) {
    Platform& p = systemPlatform();
    port_->setParity(Parity::Space);
    port_->purge();
    auto frame = searchFrame();
    ASSERT_EQ(port_->write(frame.data(), 16), 16u);

    uint64_t start = p.nowMs();
    ASSERT_TRUE(port_->waitQueued(16, start + 2000));
    EXPECT_LT(p.nowMs() - start, 1000u);  // returns as soon as the reply is there

    uint8_t first = 0;
    ASSERT_TRUE(port_->readOneByte(first, 5));
    EXPECT_EQ(first, 0x99);
    EXPECT_EQ(port_->queued(), 15u);
    uint8_t rest[15] = {};
    EXPECT_EQ(port_->read(rest, 15), 15u);
    EXPECT_EQ(rest[0], 0x01);  // the station
    EXPECT_EQ(port_->queued(), 0u);
}

TEST_F(Win32Serial, WaitsEndAtTheirDeadlineWithoutSpinning) {
    Platform& p = systemPlatform();
    port_->purge();
    uint64_t cpu = threadCpuMs();
    uint64_t start = p.nowMs();
    EXPECT_FALSE(port_->waitQueued(1, start + 300));
    uint64_t waited = p.nowMs() - start;
    EXPECT_GE(waited, 299u);
    EXPECT_LT(waited, 600u);
    EXPECT_LT(threadCpuMs() - cpu, 100u) << "the readiness wait must sleep, not spin";

    uint8_t b = 0;
    start = p.nowMs();
    EXPECT_FALSE(port_->readOneByte(b, 5));
    EXPECT_LT(p.nowMs() - start, 200u);
    // A cancelled one-byte read leaves the port usable.
    auto frame = searchFrame();
    ASSERT_EQ(port_->write(frame.data(), 16), 16u);
    ASSERT_TRUE(port_->waitQueued(16, p.nowMs() + 2000));
    uint8_t reply[16] = {};
    EXPECT_EQ(port_->read(reply, 16), 16u);
    EXPECT_EQ(reply[0], 0x99);
}

// The three requests of the open sequence, read back through the port's own
// handle. A pty keeps no parity-check flag or parity: those are not read.
TEST_F(Win32Serial, OpenSequenceSettingsReadBack) {
    HANDLE h = win32SerialHandle(*port_);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    ASSERT_TRUE(port_->applySettings(19200));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(h, &dcb));
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);

    // The fallbacks: queue sizes, then the timeouts.
    EXPECT_TRUE(port_->setQueueSizes(5120, 5120));
    COMMTIMEOUTS t;
    std::memset(&t, 0x5A, sizeof t);
    ASSERT_TRUE(SetCommTimeouts(h, &t));
    ASSERT_TRUE(port_->setTimeouts());
    ASSERT_TRUE(GetCommTimeouts(h, &t));
    EXPECT_EQ(t.ReadIntervalTimeout, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 1u);

    EXPECT_TRUE(port_->close());
    EXPECT_EQ(win32SerialHandle(*port_), INVALID_HANDLE_VALUE);
}

TEST(Win32SerialOpen, ClosedPortsCanBeOpenedAgainAndUnknownPortsFail) {
    int com = envInt("ORVI_WINE_COM");
    if (!com) GTEST_SKIP() << "no COM port mapped (ORVI_WINE_COM)";
    for (int i = 0; i < 2; ++i) {
        auto sp = systemPlatform().openSerial(com);
        ASSERT_NE(sp, nullptr);
        EXPECT_TRUE(sp->close());
        EXPECT_TRUE(sp->close());  // closing twice is harmless
    }
    EXPECT_EQ(systemPlatform().openSerial(200), nullptr);
    EXPECT_EQ(systemPlatform().openSerial(0), nullptr);
    EXPECT_EQ(systemPlatform().openSerial(256), nullptr);
}

// Connects the way the TCP link does: retries 20 ms apart while the
// connect is in progress, at most 11 times. The last result.
NetError connectLikeTheLink(StreamSocket& s, uint16_t port) {
    NetError e = NetError::WouldBlock;
    for (int i = 0; i < 11; ++i) {
        Sleep(20);
        e = s.connect("127.0.0.1", port);
        if (e != NetError::WouldBlock && e != NetError::Already) break;
    }
    return e;
}

class Win32Socket : public ::testing::Test {
protected:
    void SetUp() override {
        setLoopbackOnly(true);
        ASSERT_TRUE(systemPlatform().initSockets());
    }
};

TEST_F(Win32Socket, ConnectsSendsAndWaitsForTheReply) {
    int port = envInt("ORVI_WINE_TCP");
    if (!port) GTEST_SKIP() << "no loopback peer (ORVI_WINE_TCP)";
    Platform& p = systemPlatform();
    auto s = p.createSocket();
    ASSERT_NE(s, nullptr);
    NetError e = connectLikeTheLink(*s, static_cast<uint16_t>(port));
    EXPECT_TRUE(e == NetError::None || e == NetError::IsConnected) << static_cast<int>(e);

    // Nothing to read yet: "would block", and the wait lasts its time.
    uint8_t reply[16] = {};
    EXPECT_EQ(s->receive(reply, 16).error, NetError::WouldBlock);
    uint64_t start = p.nowMs();
    s->waitReadable(50);
    EXPECT_GE(p.nowMs() - start, 45u);

    auto frame = searchFrame();
    NetResult sent = s->send(frame.data(), 16);
    EXPECT_EQ(sent.error, NetError::None);
    EXPECT_EQ(sent.count, 16);
    start = p.nowMs();
    s->waitReadable(2000);
    EXPECT_LT(p.nowMs() - start, 1000u);  // ends when the reply is there
    int got = 0;
    for (int i = 0; i < 50 && got < 16; ++i) {
        NetResult r = s->receive(reply + got, static_cast<uint32_t>(16 - got));
        if (r.error == NetError::None && r.count > 0) got += r.count;
        else s->waitReadable(10);
    }
    EXPECT_EQ(got, 16);
    EXPECT_EQ(reply[0], 0x99);
    s->close();
    s->close();
}

TEST_F(Win32Socket, ARefusedConnectEndsWithAnErrorOtherThanWouldBlock) {
    int port = envInt("ORVI_WINE_REFUSED");
    if (!port) GTEST_SKIP() << "no refused port (ORVI_WINE_REFUSED)";
    auto s = systemPlatform().createSocket();
    ASSERT_NE(s, nullptr);
    NetError e = connectLikeTheLink(*s, static_cast<uint16_t>(port));
    EXPECT_NE(e, NetError::WouldBlock);
    EXPECT_NE(e, NetError::Already);
    EXPECT_NE(e, NetError::None);
    EXPECT_NE(e, NetError::IsConnected);
}

TEST_F(Win32Socket, OnlyLoopbackWhenAsked) {
    auto s = systemPlatform().createSocket();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->connect("10.0.0.1", 4001), NetError::Refused);
    EXPECT_EQ(s->connect("not an address", 4001), NetError::Other);
}

TEST(Win32Platform, WorkerRunsOnItsOwnThreadAtHighestPriority) {
    DWORD caller = GetCurrentThreadId(), worker = 0;
    int priority = 0;
    ASSERT_TRUE(systemPlatform().runWorker([&] {
        worker = GetCurrentThreadId();
        priority = GetThreadPriority(GetCurrentThread());
    }));
    EXPECT_NE(worker, 0u);
    EXPECT_NE(worker, caller);
    EXPECT_EQ(priority, THREAD_PRIORITY_HIGHEST);
}

TEST(Win32Platform, ClockSleepAndLocalTime) {
    Platform& p = systemPlatform();
    uint64_t start = p.nowMs();
    p.sleepMs(30);
    uint64_t slept = p.nowMs() - start;
    EXPECT_GE(slept, 29u);
    EXPECT_LT(slept, 500u);
    LocalTime t = p.localTime();
    EXPECT_GE(t.year, 2024);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
}

TEST(Win32Platform, ResourcesOfTheModule) {
    Platform& p = systemPlatform();
    EXPECT_TRUE(p.resource(5).empty());
    auto gb = p.resource(1001);
    if (gb.empty()) GTEST_SKIP() << "built without glyph tables";
    EXPECT_EQ(gb.size(), 261696u);
    EXPECT_EQ(p.resource(1002).size(), 447136u);
}

}  // namespace
}  // namespace orvi::plat
