/*
 * Checks the driver base's port handling through the exports and its two links. OpenComm reads a
 * baud rate from the request text, keeps the first settings on a reopen, and sets a parity per
 * device type. A port belongs to the type that opened it until it is closed, reset or unloaded. A
 * serial fixture opens port 1 for type 2600 and drives Link reads, writes and one-byte reads. A
 * TCP fixture drives TcpLink connect, send and receive retries, with each timing checked in exact
 * fake milliseconds.
 */
#include <gtest/gtest.h>

#include "api/library.h"
#include "testkit/fake_scope.h"
#include "test_buffer.h"
#include "tests/support/oracles/converter.h"

namespace orvi {
namespace {

using fake::bytesOf;
using fake::FakeScope;
using fake::ScriptedPeer;
using test::Buffer;

// Leading digits give the baud, and ';' ends them. Text without digits, or 0, falls back to 9600,
// and of 123456789 only the first eight digits are taken.
TEST(OpenComm, BaudRateFromTheText) {
    struct Case {
        const char* text;
        uint32_t baud;
    } cases[] = {{"19200;", 19200}, {"", 9600}, {"abc", 9600}, {"0", 9600}, {"4800", 4800}, {"123456789", 12345678}};
    for (auto& c : cases) {
        FakeScope f;
        Buffer b(4, 1, c.text);
        EXPECT_EQ(OpenComm(b.raw, 2600), kSuccess) << c.text;
        EXPECT_EQ(f->baudOf(4), c.baud) << c.text;
    }
}

// The second OpenComm on the same port and type succeeds but leaves the 19200 settings in place.
TEST(OpenComm, SecondOpenKeepsTheFirstSettings) {
    FakeScope f;
    Buffer b(4, 1, "19200");
    EXPECT_EQ(OpenComm(b.raw, 2600), kSuccess);
    b.setText("4800");
    EXPECT_EQ(OpenComm(b.raw, 2600), kSuccess);
    EXPECT_EQ(f->baudOf(4), 19200u);
}

TEST(OpenComm, FailuresAndTheThreeRequests) {
    FakeScope f;
    Buffer zero(0, 1);
    EXPECT_EQ(OpenComm(zero.raw, 2000), kCommFailure);
    EXPECT_EQ(CloseComm(zero.raw, 2000), kCommFailure);
    f->refuseSerial(5);
    Buffer refused(5, 1);
    EXPECT_EQ(OpenComm(refused.raw, 2000), kCommFailure);
    // The open succeeds when any one of settings, queues, timeouts is accepted.
    f->setSerialBehaviour(6, {false, false, true, true});
    Buffer six(6, 1);
    EXPECT_EQ(OpenComm(six.raw, 2000), kSuccess);
    // The four flags are settings, queues, timeouts and close, as the close test below shows. With
    // only close accepted, the open fails and the fake port is shut again.
    f->setSerialBehaviour(7, {false, false, false, true});
    Buffer seven(7, 1);
    EXPECT_EQ(OpenComm(seven.raw, 2000), kCommFailure);
    EXPECT_FALSE(f->serial(7).open);  // closed again
}

// Types 2000, 2100, 30 and 60 leave the port on space parity after the open. 401 and 2600 leave it
// without parity.
TEST(OpenComm, ParityAfterOpenPerDeviceType) {
    struct Case {
        int type;
        plat::Parity parity;
    } cases[] = {{2000, plat::Parity::Space}, {2100, plat::Parity::Space}, {30, plat::Parity::Space},
                 {60, plat::Parity::Space},   {401, plat::Parity::None},   {2600, plat::Parity::None}};
    for (auto& c : cases) {
        FakeScope f;
        Buffer b(2, 1);
        ASSERT_EQ(OpenComm(b.raw, c.type), kSuccess);
        EXPECT_EQ(f->serial(2).parity, c.parity) << c.type;
    }
}

// Port 3, opened for 2000, refuses a 2600 open. CloseComm for 2600 answers success yet leaves
// 2000's port open. A repeated close also succeeds, and only after that can 2600 open the port.
TEST(Ports, BelongToTheDeviceTypeThatOpenedThem) {
    FakeScope f;
    Buffer b(3, 1);
    EXPECT_EQ(OpenComm(b.raw, 2000), kSuccess);
    EXPECT_EQ(OpenComm(b.raw, 2600), kCommFailure);  // held by the 2000 object
    EXPECT_FALSE(driverFor(2600)->isPortOpen(3));
    EXPECT_EQ(CloseComm(b.raw, 2600), kSuccess);     // not open for 2600
    EXPECT_TRUE(driverFor(2000)->isPortOpen(3));
    EXPECT_EQ(CloseComm(b.raw, 2000), kSuccess);
    EXPECT_EQ(CloseComm(b.raw, 2000), kSuccess);
    EXPECT_EQ(OpenComm(b.raw, 2600), kSuccess);
}

TEST(Ports, FailedCloseKeepsThePortOpen) {
    FakeScope f;
    // With the fourth flag false the close fails and the port stays held. The behaviour is set
    // back to defaults afterwards.
    f->setSerialBehaviour(8, {true, true, true, false});
    Buffer b(8, 1);
    ASSERT_EQ(OpenComm(b.raw, 2000), kSuccess);
    EXPECT_EQ(CloseComm(b.raw, 2000), kCommFailure);
    EXPECT_TRUE(driverFor(2000)->isPortOpen(8));
    f->setSerialBehaviour(8, {});
}

TEST(Ports, UnloadingClosesEveryOpenPort) {
    FakeScope f;
    for (int type : {2000, 401, 2600}) {
        // 10 + type % 7 gives distinct ports: 2000 → 15, 401 → 12, 2600 → 13.
        Buffer b(10 + type % 7, 1);
        ASSERT_EQ(OpenComm(b.raw, type), kSuccess);
    }
    resetDrivers();  // what unloading does to the driver objects
    for (int type : {2000, 401, 2600}) EXPECT_FALSE(f->serial(10 + type % 7).open);
}

// The fake platform resets the drivers through the platform layer's seam:
// a port left open in one scope is closed at its end, and the next scope
// starts with no port open.
TEST(Ports, EachFakeScopeStartsWithEveryPortClosed) {
    // The buffer outlives both scopes. plat::resetState closes port 12 for the driver and the fake
    // alike. The port reopened after the reset is closed when its scope ends, so SearchCtrl in the
    // next scope finds it not open.
    Buffer b(12, 1);
    {
        FakeScope f;
        ASSERT_EQ(OpenComm(b.raw, 2000), kSuccess);
        ASSERT_TRUE(driverFor(2000)->isPortOpen(12));
        plat::resetState();
        EXPECT_FALSE(driverFor(2000)->isPortOpen(12));
        EXPECT_FALSE(f->serial(12).open);
        ASSERT_EQ(OpenComm(b.raw, 2000), kSuccess);
    }
    FakeScope next;
    EXPECT_FALSE(driverFor(2000)->isPortOpen(12));
    EXPECT_EQ(SearchCtrl(b.raw, 2000), kPortNotOpen);
}

// Opens port 1 for type 2600 before each test. A Link is built afresh over d->ports() for each
// call, so state between calls lives in that table or in the fake port.
struct SerialFixture : ::testing::Test {
    FakeScope f;
    DeviceDriver* d = driverFor(2600);
    void SetUp() override {
        Buffer b(1, 1);
        ASSERT_EQ(OpenComm(b.raw, 2600), kSuccess);
    }
    uint8_t readOne(int port) {
        uint8_t b = 0;
        Link(d->ports(), port).readOneByte(b);
        return b;
    }
};

// The peer answers four bytes 7 ms after the frame. The read waits for all four in one call, so
// the fake clock moves exactly 7 ms.
TEST_F(SerialFixture, ReadBytesTakesACompleteReplyAtOnce) {
    auto peer = std::make_shared<ScriptedPeer>();
    peer->next(bytesOf({1, 2, 3, 4}), 7);
    f->attachSerial(1, peer);
    const uint8_t frame[] = {0xAA};
    ASSERT_EQ(Link(d->ports(), 1).write(frame, 1).count, 1);
    uint64_t start = f->nowMs();
    uint8_t got[4];
    EXPECT_EQ(Link(d->ports(), 1).read(got, 4).count, 4);
    EXPECT_EQ(f->nowMs() - start, 7u);
    EXPECT_EQ(got[3], 4);
}

// Fifteen of sixteen bytes never complete the read. It gives up just past 20 ms with a count of 0
// and leaves all 15 queued.
TEST_F(SerialFixture, ReadBytesGivesUpAfter20msAndLeavesWhatCame) {
    f->inject(1, std::vector<uint8_t>(15, 0x55));
    uint8_t got[16];
    uint64_t start = f->nowMs();
    EXPECT_EQ(Link(d->ports(), 1).read(got, 16).count, 0);
    EXPECT_GT(f->nowMs() - start, 20u);
    EXPECT_LE(f->nowMs() - start, 21u);
    EXPECT_EQ(Link(d->ports(), 1).queued(), 15u);
}

// The write first discards the three unasked bytes, so nothing is queued after it. Port 9 was
// never opened, so both directions give 0.
TEST_F(SerialFixture, WriteBytesDiscardsUnaskedInput) {
    f->inject(1, {9, 9, 9});
    const uint8_t frame[] = {1, 2};
    EXPECT_EQ(Link(d->ports(), 1).write(frame, 2).count, 2);
    EXPECT_EQ(Link(d->ports(), 1).queued(), 0u);
    EXPECT_EQ(Link(d->ports(), 9).write(frame, 2).count, 0);  // not open
    uint8_t got[2];
    EXPECT_EQ(Link(d->ports(), 9).read(got, 2).count, 0);
}

// An empty read waits exactly 5 ms and yields 0. oneByteCount counts only the byte that did
// arrive.
TEST_F(SerialFixture, ReadOneByteWaitsFiveMilliseconds) {
    uint64_t start = f->nowMs();
    EXPECT_EQ(readOne(1), 0);
    EXPECT_EQ(f->nowMs() - start, 5u);
    f->inject(1, {0x42});
    EXPECT_EQ(readOne(1), 0x42);
    EXPECT_EQ(d->ports().slot(1).oneByteCount, 1u);
}

// Each logged byte keeps the parity set before its write: one mark, then two space.
TEST_F(SerialFixture, ParityIsRecordedPerByte) {
    const uint8_t a = 0x01, frame[] = {0x10, 0x20};
    Link(d->ports(), 1).setParity(kParityMark);
    Link(d->ports(), 1).write(&a, 1).count;
    Link(d->ports(), 1).setParity(kParitySpace);
    Link(d->ports(), 1).write(frame, 2).count;
    auto& w = f->serial(1).written;
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].parity, plat::Parity::Mark);
    EXPECT_EQ(w[1].parity, plat::Parity::Space);
    EXPECT_EQ(w[2].parity, plat::Parity::Space);
}

// --- TCP link ---------------------------------------------------------------

struct TcpFixture : ::testing::Test {
    FakeScope f;
    TcpLink t;
    // A send's result as one number: the count when all went out, else
    // 123 (send error) or 125 (still blocked).
    int32_t send(const uint8_t* bytes, int32_t n) {
        IoResult r = t.send(bytes, n);
        if (r.error == IoError::SendError) return kTcpSendError;
        if (r.error == IoError::StillBlocked) return kTcpStillBlocked;
        return r.count;
    }
};

// Eleven attempts each wait 20 ms, with 2 ms between them: 11 × 20 + 10 × 2 = 240 ms. Then comes
// 125, and the link stays down.
TEST_F(TcpFixture, ConnectThatNeverCompletesGives125After11Attempts) {
    f->listen("127.0.0.1", 4001, nullptr);
    f->setConnectMode("127.0.0.1", 4001, fake::FakePlatform::ConnectMode::NeverAnswer);
    uint64_t start = f->nowMs();
    EXPECT_EQ(t.connect("127.0.0.1", 4001, false), kTcpStillBlocked);
    EXPECT_EQ(f->connectAttempts(), 11);
    EXPECT_EQ(f->nowMs() - start, 11u * 20 + 10u * 2);
    EXPECT_FALSE(t.isUp());
}

// A refused connect is tried once and gives kTcpConnectFailed. With no socket to be had, the
// answer is kTcpNoSocket.
TEST_F(TcpFixture, RefusedAndNoSocket) {
    EXPECT_EQ(t.connect("127.0.0.1", 4002, false), kTcpConnectFailed);
    EXPECT_EQ(f->connectAttempts(), 1);
    f->setNoSocket(true);
    EXPECT_EQ(t.connect("127.0.0.1", 4002, false), kTcpNoSocket);
    EXPECT_FALSE(t.isUp());
    t.close();
}

// With the flag false, nothing is written on connect. With it true, the first bytes are the mark
// packet, so the mode packets are read from offset 5. Each mode packet is FF FF FF 15 plus a mode
// byte: 00 for 0 and 02 for kParitySpace.
TEST_F(TcpFixture, MarkOnConnectSendsTheMarkPacketFirst) {
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    EXPECT_EQ(t.connect("127.0.0.1", 4001, false), kSuccess);
    EXPECT_TRUE(f->lastConnection().written.empty());  // no packet asked for
    t.close();
    EXPECT_EQ(t.connect("127.0.0.1", 4001, true), kSuccess);
    EXPECT_EQ(f->lastConnection().writtenBytes(), orvi::fake::hexBytes(orvi::oracle::converter::kMark));
    t.sendModePacket(0);
    t.sendModePacket(kParitySpace);
    auto w = f->lastConnection().writtenBytes();
    EXPECT_EQ(std::vector<uint8_t>(w.begin() + 5, w.end()),
              bytesOf({0xFF, 0xFF, 0xFF, 0x15, 0x00, 0xFF, 0xFF, 0xFF, 0x15, 0x02}));
    t.close();
    EXPECT_FALSE(t.isUp());
    EXPECT_FALSE(f->lastConnection().open);
}

// Ten bytes arrive 3 ms after the send and six more 5 ms later, and receive joins them into 16.
// With nothing more coming, it waits 2 ms between tries, 30 × 2 = 60 ms, and returns 0.
TEST_F(TcpFixture, ReceiveJoinsPiecesAndGivesUpAfter31Retries) {
    auto peer = std::make_shared<ScriptedPeer>();
    f->listen("127.0.0.1", 4001, [&] { return peer; });
    ASSERT_EQ(t.connect("127.0.0.1", 4001, false), kSuccess);
    const uint8_t q = 0x11;
    peer->next(std::vector<uint8_t>(10, 0xA0), 3).next({}, 0);
    send(&q, 1);
    // A second delivery of 6 bytes, a little later.
    f->lastConnection().scheduled.push_back({f->nowMs() + 5, 999, std::vector<uint8_t>(6, 0xB0)});
    uint8_t got[16];
    EXPECT_EQ(t.receive(got, 16).count, 16);
    EXPECT_EQ(got[9], 0xA0);
    EXPECT_EQ(got[10], 0xB0);
    uint64_t start = f->nowMs();
    EXPECT_EQ(t.receive(got, 16).count, 0);
    EXPECT_EQ(f->nowMs() - start, 30u * 2);
    t.close();
}

// Twelve one-byte pieces wait, yet receive stops after eleven pieces, giving 11 bytes though 16
// were asked.
TEST_F(TcpFixture, ReceiveReturnsAfterElevenPieces) {
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    ASSERT_EQ(t.connect("127.0.0.1", 4001, false), kSuccess);
    for (int i = 0; i < 12; ++i) f->lastConnection().pieces.push_back({static_cast<uint8_t>(i)});
    uint8_t got[16];
    EXPECT_EQ(t.receive(got, 16).count, 11);
    t.close();
}

// With 10 blocked sends set in the fake, the frame still goes out; with 11, the answer is 125. A
// send taking 0 bytes without an error costs ten 5 ms pauses, 50 ms, before 125.
TEST_F(TcpFixture, SendStillBlockedGives125) {
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    ASSERT_EQ(t.connect("127.0.0.1", 4001, false), kSuccess);
    const uint8_t frame[4] = {1, 2, 3, 4};
    f->blockSends(10);
    EXPECT_EQ(send(frame, 4), 4);
    f->blockSends(11);
    EXPECT_EQ(send(frame, 4), kTcpStillBlocked);
    f->blockSends(0);
    // A send that takes nothing without an error is retried the same way.
    f->failSends(plat::NetError::None, 1000);
    const uint64_t start = f->nowMs();
    EXPECT_EQ(send(frame, 4), kTcpStillBlocked);
    EXPECT_EQ(f->nowMs() - start, 10u * 5);
    f->failSends(plat::NetError::None, 0);
    t.close();
}

// A send taken in one piece returns at once. When the fake splits it, all eight bytes still go out
// in order after the first send's eight, but the count comes only after 500 ms. A connection reset
// fails at once with kTcpSendError.
TEST_F(TcpFixture, SendInPiecesPausesBeforeReturningTheCount) {
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    ASSERT_EQ(t.connect("127.0.0.1", 4001, false), kSuccess);
    const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint64_t start = f->nowMs();
    EXPECT_EQ(send(frame, 8), 8);
    EXPECT_EQ(f->nowMs() - start, 0u);  // one piece: at once
    f->limitSendPieces(3);
    start = f->nowMs();
    EXPECT_EQ(send(frame, 8), 8);
    EXPECT_EQ(f->nowMs() - start, 500u);
    auto w = f->lastConnection().writtenBytes();
    EXPECT_EQ(std::vector<uint8_t>(w.begin() + 8, w.end()), std::vector<uint8_t>(frame, frame + 8));
    f->limitSendPieces(0);
    f->failSends(plat::NetError::ConnReset, 1);
    start = f->nowMs();
    EXPECT_EQ(send(frame, 8), kTcpSendError);
    EXPECT_EQ(f->nowMs() - start, 0u);
    t.close();
}

// Receive errors: "would block" and the listed socket errors are retried
// (the listed ones after an extra 1 ms), any other error ends at once.
TEST_F(TcpFixture, ReceiveErrorsAndTheirPauses) {
    using plat::NetError;
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    ASSERT_EQ(t.connect("127.0.0.1", 4001, false), kSuccess);
    // Worked times: would-block tried 31 times costs 30 × 2 = 60 ms. Reset and not-connected add 1
    // ms per failure, 31 + 60 = 91 ms. Other and refused end at once with 0, even with 16 bytes
    // waiting. Two aborted tries cost 2 × (1 + 2) = 6 ms before the 16 bytes are read.
    struct Case {
        NetError error;
        int times;
        bool dataWaiting;
        int32_t result;
        uint64_t ms;
    } cases[] = {
        {NetError::WouldBlock, 31, false, 0, 30 * 2},
        {NetError::ConnReset, 31, false, 0, 31 * 1 + 30 * 2},
        {NetError::NotConn, 31, false, 0, 31 * 1 + 30 * 2},
        {NetError::Other, 1, true, 0, 0},
        {NetError::Refused, 1, true, 0, 0},
        {NetError::ConnAborted, 2, true, 16, 2 * (1 + 2)},
    };
    for (const auto& c : cases) {
        auto& pieces = f->lastConnection().pieces;
        pieces.clear();
        if (c.dataWaiting) pieces.push_back(std::vector<uint8_t>(16, 0x3C));
        f->failReceives(c.error, c.times);
        uint8_t got[16];
        uint64_t start = f->nowMs();
        EXPECT_EQ(t.receive(got, 16).count, c.result) << static_cast<int>(c.error);
        EXPECT_EQ(f->nowMs() - start, c.ms) << static_cast<int>(c.error);
        f->failReceives(NetError::None, 0);
    }
    t.close();
}

}  // namespace
}  // namespace orvi
