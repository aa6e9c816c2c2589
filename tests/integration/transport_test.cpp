// The real POSIX platform against loopback TCP and a pseudo-terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "api/library.h"
#include "kit/reads.h"
#include "testkit/fake_platform.h"
#include "sim/serve.h"
#include "test_buffer.h"

namespace orvi {
namespace {

using fake::bytesOf;
using fake::ScriptedPeer;

TEST(LoopbackTcp, ConverterLinkCarriesFramesAndParityPackets) {
    auto peer = std::make_shared<ScriptedPeer>();
    std::vector<uint8_t> frame = bytesOf({0x01, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF2});
    std::vector<uint8_t> reply(16, 0x99);
    peer->on(frame, reply, 5);
    sim::TcpServer server(peer);
    ASSERT_TRUE(server.start());

    TcpLink d;
    ASSERT_EQ(d.connect("127.0.0.1", server.port(), true), kSuccess);
    ASSERT_EQ(d.send(frame.data(), 16).count, 16);
    uint8_t got[16] = {};
    EXPECT_EQ(d.receive(got, 16).count, 16);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 16), reply);
    // The converter took the mark-parity packet; the model saw only the frame.
    EXPECT_EQ(peer->received(), frame);
    d.close();
    EXPECT_FALSE(d.isUp());
}

TEST(LoopbackTcp, RefusedPortGivesConnectFailure) {
    sim::TcpServer server(std::make_shared<ScriptedPeer>());
    ASSERT_TRUE(server.start());
    uint16_t port = server.port();
    server.stop();  // nobody listens there now
    TcpLink d;
    EXPECT_EQ(d.connect("127.0.0.1", port, false), kTcpConnectFailed);
    EXPECT_FALSE(d.isUp());
}

TEST(LoopbackTcp, NonLoopbackAddressesAreRefusedInTests) {
    TcpLink d;
    EXPECT_EQ(d.connect("192.0.2.1", 4001, false), kTcpConnectFailed);
}

// A converter that accepts the connection and closes it at once: a read
// on it ends within one attempt's wait, not after the whole budget.
TEST(LoopbackTcp, ClosedConnectionEndsAReadAtOnce) {
    // A listener on a port the request buffer can name (four digits).
    struct Listener {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        uint16_t port = 0;
        std::thread closer;
        ~Listener() {
            ::shutdown(fd, SHUT_RDWR);  // wakes an accept still waiting
            if (closer.joinable()) closer.join();
            ::close(fd);
        }
    } l;
    ASSERT_GE(l.fd, 0);
    for (uint16_t p = 9100; p < 10000 && !l.port; ++p) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(p);
        if (::bind(l.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) l.port = p;
    }
    ASSERT_NE(l.port, 0);
    ASSERT_EQ(::listen(l.fd, 1), 0);
    l.closer = std::thread([fd = l.fd] {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0) ::close(c);
    });

    PortTable ports;
    test::Buffer b(1, 1, "", "127.0.0.1", l.port);
    Request rb(b.raw);
    Link link(ports, rb, RouteRule::DottedQuad);
    ASSERT_EQ(link.connect(rb, false), kSuccess);
    l.closer.join();

    uint8_t reply[16];
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(reads::whole(link, reply, 16, {101, 10}));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_TRUE(link.closed());
    // One attempt's wait is 31 receive retries of 2 ms and a 10 ms pause
    // (the whole budget: over seven seconds); the margin is for a loaded
    // machine.
    EXPECT_LT(ms.count(), 1000);
}

struct PtyFixture : ::testing::Test {
    std::shared_ptr<ScriptedPeer> peer = std::make_shared<ScriptedPeer>();
    sim::PtyServer server{peer};
    void SetUp() override {
        resetDrivers();
        ASSERT_TRUE(server.start());
        ASSERT_EQ(OrviSetComPath(200, server.path().c_str()), kSuccess);
    }
    void TearDown() override { resetDrivers(); }
};

TEST_F(PtyFixture, SerialPathOpensTransfersAndCloses) {
    test::Buffer b(200, 1, "19200");
    ASSERT_EQ(OpenComm(b.raw, 2000), kSuccess);
    DeviceDriver* d = driverFor(2000);
    std::vector<uint8_t> frame(16, 0x21);
    peer->on(frame, bytesOf({0xF8, 1, 2, 3}), 3);
    ASSERT_EQ(Link(d->ports(), 200).write(frame.data(), 16).count, 16);
    uint8_t got[4] = {};
    EXPECT_TRUE([&] {
        Link l(d->ports(), 200);
        return reads::whole(l, got, 4, {61, 10});
    }());
    EXPECT_EQ(got[0], 0xF8);
    // 15 of 16 bytes: nothing is read, the bytes stay queued.
    peer->next(std::vector<uint8_t>(15, 0x77));
    ASSERT_EQ(Link(d->ports(), 200).write(frame.data(), 16).count, 16);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uint8_t sixteen[16];
    EXPECT_EQ(Link(d->ports(), 200).read(sixteen, 16).count, 0);
    EXPECT_EQ(Link(d->ports(), 200).queued(), 15u);
    EXPECT_EQ(CloseComm(b.raw, 2000), kSuccess);
    EXPECT_FALSE(d->isPortOpen(200));
}

// A line left in terminal mode (echo, line buffering, line-end mapping) is
// a plain binary line once opened, even when its baud rate is refused.
TEST_F(PtyFixture, RefusedBaudRateStillGivesABinaryLine) {
    {
        int fd = ::open(server.path().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        t.c_lflag |= ICANON | ECHO;
        t.c_iflag |= ICRNL;
        t.c_oflag |= OPOST | ONLCR;
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
        ::close(fd);
    }
    test::Buffer b(200, 1, "12345");  // a rate the system refuses
    ASSERT_EQ(OpenComm(b.raw, 2600), kSuccess);
    DeviceDriver* d = driverFor(2600);
    const std::vector<uint8_t> frame = bytesOf({0x0A, 0x0D, 0x41, 0x0A});
    const std::vector<uint8_t> reply = bytesOf({0x0D, 0x42, 0x0A, 0x7F});
    peer->on(frame, reply, 2);
    ASSERT_EQ(Link(d->ports(), 200).write(frame.data(), 4).count, 4);
    uint8_t got[4] = {};
    EXPECT_TRUE([&] {
        Link l(d->ports(), 200);
        return reads::whole(l, got, 4, {61, 10});
    }());
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), reply);
    EXPECT_EQ(peer->received(), frame);
    EXPECT_EQ(CloseComm(b.raw, 2600), kSuccess);
}

TEST_F(PtyFixture, ReadBytesWaitsAbout20ms) {
    test::Buffer b(200, 1);
    ASSERT_EQ(OpenComm(b.raw, 2600), kSuccess);
    uint8_t got[16];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Link(driverFor(2600)->ports(), 200).read(got, 16).count, 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 20);
    EXPECT_LT(ms, 200);
}

TEST(SerialPath, MappingRules) {
    EXPECT_EQ(OrviSetComPath(0, "/dev/null"), kInvalidRequest);
    EXPECT_EQ(OrviSetComPath(256, "/dev/null"), kInvalidRequest);
    EXPECT_EQ(OrviSetComPath(5, ""), kInvalidRequest);
    EXPECT_EQ(OrviSetComPath(5, nullptr), kInvalidRequest);
    EXPECT_EQ(OrviSetComPath(255, "/nonexistent/tty"), kSuccess);
    test::Buffer b(255, 1);
    EXPECT_EQ(OpenComm(b.raw, 2000), kCommFailure);
}

// An acknowledgement written just before the next frame still reaches the
// device: the purge before a write drops unread input only, never output
// the device has not taken yet (here: a far end that reads nothing until
// both writes are done).
TEST(SerialPurge, PendingOutputIsNotCutOff) {
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    ASSERT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    resetDrivers();
    ASSERT_EQ(OrviSetComPath(201, name), kSuccess);
    test::Buffer b(201, 1);
    ASSERT_EQ(OpenComm(b.raw, 2600), kSuccess);
    const std::vector<uint8_t> ack = bytesOf({0x01, 0x55, 0x01, 0xFF, 0xAA});
    const std::vector<uint8_t> next = bytesOf({0x01, 0x55, 0x01, 0xFE, 0xAB});
    {
        Link l(driverFor(2600)->ports(), 201);
        ASSERT_TRUE(l.write(ack.data(), 5).complete(5));
        ASSERT_TRUE(l.write(next.data(), 5).complete(5));
    }
    uint8_t got[16] = {};
    size_t n = 0;
    for (int i = 0; i < 50 && n < 10; ++i) {
        ssize_t r = ::read(master, got + n, sizeof got - n);
        if (r > 0)
            n += static_cast<size_t>(r);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<uint8_t> seen(got, got + n), both = ack;
    both.insert(both.end(), next.begin(), next.end());
    EXPECT_EQ(seen, both);
    EXPECT_EQ(CloseComm(b.raw, 2600), kSuccess);
    ::close(master);
    ::close(slave);
    resetDrivers();
}

}  // namespace
}  // namespace orvi
