// The pieces every line's exchange is built from: the frame builder, the
// start of an operation and the reads.
#include <gtest/gtest.h>

#include "kit/device_driver.h"
#include "kit/frame.h"
#include "kit/reads.h"
#include "test_buffer.h"
#include "testkit/fake_scope.h"
#include "tests/support/oracles/converter.h"

namespace orvi {
namespace {

using fake::bytesOf;
using fake::FakeScope;
using fake::ScriptedPeer;
using test::Buffer;

std::vector<uint8_t> bytes(const uint8_t* p, size_t n) { return {p, p + n}; }

TEST(FrameBuilder, PutsBigEndianAndSealsWithTheLinesCheck) {
    FrameBuilder<16> f;
    EXPECT_TRUE(f.put(0x01));
    EXPECT_TRUE(f.put16(0x0203));
    EXPECT_TRUE(f.put32(0x04050607));
    EXPECT_TRUE(f.put16le(0x0908));
    EXPECT_TRUE(f.seal(check::sum, 1));
    EXPECT_EQ(bytes(f.data(), f.size()), bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 46}));

    FrameBuilder<4> x;
    x.put16(0xF00F);
    EXPECT_TRUE(x.seal(check::xorOf));
    EXPECT_EQ(bytes(x.data(), x.size()), bytesOf({0xF0, 0x0F, 0xFF}));

    // A check that leaves out a leading start byte.
    FrameBuilder<4> s;
    s.put(0xFF);
    s.put16(0x0102);
    EXPECT_TRUE(s.seal(check::sum, 0, 1));
    EXPECT_EQ(bytes(s.data(), s.size()), bytesOf({0xFF, 0x01, 0x02, 0x03}));
}

TEST(FrameBuilder, OverflowIsAnErrorNotADroppedByte) {
    FrameBuilder<3> f;
    EXPECT_TRUE(f.put16(0x0102));
    EXPECT_FALSE(f.put16(0x0304));  // one byte left: the put fails
    EXPECT_TRUE(f.overflowed());
    EXPECT_FALSE(f.seal(check::sum));  // an overflowed frame is never sealed
    EXPECT_EQ(f.size(), 3u);

    FrameBuilder<2> full;
    full.put16(0x0102);
    EXPECT_FALSE(full.seal(check::sum));  // no room for the check byte
    EXPECT_TRUE(full.overflowed());
}

// A driver with one open serial port (1) to run starts on.
struct Starts : ::testing::Test {
    FakeScope f;
    DeviceDriver d;
    void SetUp() override {
        f->attachSerial(1, std::make_shared<ScriptedPeer>());
        Link l(d.ports(), 1);
        ASSERT_EQ(l.openPort(9600), kSuccess);
    }
};

TEST_F(Starts, ChecksComeInTheRulesOrder) {
    const StartRule openFirst{RouteRule::SerialOnly, Connect::Never, false, true, StationRule::AtMost250, false};
    StartRule stationFirst = openFirst;
    stationFirst.stationFirst = true;
    StartRule nonZero = openFirst;
    nonZero.station = StationRule::NonZero;
    struct Case {
        int port;
        int station;
        const StartRule& rule;
        Status want;
    } cases[] = {
        {1, 250, openFirst, kSuccess},
        {0, 1, openFirst, kInvalidRequest},
        {2, 1, openFirst, kPortNotOpen},
        {2, 251, openFirst, kPortNotOpen},  // the open port first
        {2, 251, stationFirst, kInvalidRequest},
        {1, 251, openFirst, kInvalidRequest},
        {1, 0, nonZero, kInvalidRequest},
        {1, 255, nonZero, kSuccess},
    };
    for (const auto& c : cases) {
        Buffer b(c.port, c.station);
        Request rb(b.raw);
        auto started = d.start(rb, c.rule);
        EXPECT_EQ(started.status, c.want) << "port " << c.port << " station " << c.station;
    }
}

TEST_F(Starts, ALineStepRunsAfterTheChecksAndBeforeTheConnection) {
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    const StartRule last{RouteRule::DottedQuad, Connect::Last, true, false, StationRule::Any, false};
    Buffer b(0, 1, "", "127.0.0.1", 4001);
    Request rb(b.raw);
    // A refusing step: nothing connects.
    auto refused = d.start(rb, last, [] { return Status{kInvalidRequest}; });
    EXPECT_EQ(refused.status, kInvalidRequest);
    EXPECT_EQ(f->connectAttempts(), 0);
    // Port 0 is not refused on a converter route under this rule.
    bool stepRan = false;
    auto ok = d.start(rb, last, [&] {
        stepRan = true;
        return Status{kSuccess};
    });
    EXPECT_EQ(ok.status, kSuccess);
    EXPECT_TRUE(stepRan);
    EXPECT_TRUE(ok.link.connected());
    // The mark-parity control packet went out on connecting.
    EXPECT_EQ(f->lastConnection().writtenBytes(), orvi::fake::hexBytes(orvi::oracle::converter::kMark));
}

TEST_F(Starts, AFailedConnectionIsACommunicationFailure) {
    const StartRule first{RouteRule::DottedQuad, Connect::FirstUnlessUp, false, true, StationRule::Any, false};
    Buffer b(0, 1, "", "127.0.0.1", 4002);  // nobody listens
    Request rb(b.raw);
    // The connection comes before the port-number check.
    EXPECT_EQ(d.start(rb, first).status, kCommFailure);
}

// The serial-versus-converter differences stay inside the link: the
// address byte alone in mark parity on a serial port, the frame whole over
// a converter; marked writes by parity or by control packets.
TEST_F(Starts, AddressedAndMarkedWritesFollowTheRoute) {
    const uint8_t frame[] = {0x05, 0xAA, 0xBB};
    {
        Link l(d.ports(), 1);
        f->serial(1).written.clear();
        const uint64_t t0 = f->nowMs();
        EXPECT_EQ(l.writeAddressed(frame, 3), Link::Addressed::Sent);
        const auto& w = f->serial(1).written;
        ASSERT_EQ(w.size(), 3u);
        EXPECT_EQ(w[0].byte, 0x05);
        EXPECT_EQ(w[0].parity, plat::Parity::Mark);
        EXPECT_EQ(w[0].timeMs, t0 + 1);  // 1 ms before the address byte
        EXPECT_EQ(w[1].parity, plat::Parity::Space);
        EXPECT_EQ(w[1].timeMs, t0 + 2);  // and 1 ms after it
        EXPECT_TRUE(l.writeInMark(frame, 1));
        EXPECT_EQ(f->serial(1).written.back().parity, plat::Parity::Mark);
        EXPECT_TRUE(l.backToSpace());
        l.repeatConverterMode(kParityMark);  // nothing on a serial port
        EXPECT_TRUE(l.writeAddressed(frame + 1, 1) == Link::Addressed::Sent);
        EXPECT_EQ(f->serial(1).written.back().parity, plat::Parity::Mark);  // the address byte
    }
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    Buffer b(1, 1, "", "127.0.0.1", 4001);
    Request rb(b.raw);
    Link l(d.ports(), rb, RouteRule::DottedQuad);
    ASSERT_EQ(l.connect(rb, false), kSuccess);
    EXPECT_EQ(l.writeAddressed(frame, 3), Link::Addressed::Sent);
    EXPECT_TRUE(l.writeInMark(frame, 1));
    EXPECT_TRUE(l.backToSpace());
    EXPECT_EQ(f->lastConnection().writtenBytes(),
              bytesOf({0x05, 0xAA, 0xBB, 0xFF, 0xFF, 0xFF, 0x15, 0x01, 0x05, 0xFF, 0xFF, 0xFF, 0x15, 0x02}));
}

// A converter link to a peer that answers "AB" to any byte, in pieces.
struct Reads : ::testing::Test {
    FakeScope f;
    PortTable ports;
    Buffer b{1, 1, "", "127.0.0.1", 4001};
    Request rb{b.raw};
    std::shared_ptr<ScriptedPeer> peer = std::make_shared<ScriptedPeer>();
    Link link{ports, rb, RouteRule::DottedQuad};
    void SetUp() override {
        f->listen("127.0.0.1", 4001, [this] { return peer; });
        ASSERT_EQ(link.connect(rb, false), kSuccess);
    }
    uint64_t elapsed(const std::function<void()>& fn) {
        const uint64_t t0 = f->nowMs();
        fn();
        return f->nowMs() - t0;
    }
};

TEST_F(Reads, ModesTakeWhatTheyName) {
    uint8_t buf[8] = {};
    // Nothing came: every attempt is made, with its pause between.
    const uint64_t spent = elapsed([&] { EXPECT_FALSE(reads::whole(link, buf, 2, {3, 10})); });
    EXPECT_GE(spent, 20u);

    f->lastConnection().pieces.push_back({0x41});
    f->lastConnection().pieces.push_back({0x42, 0x43});
    EXPECT_TRUE(reads::gathered(link, buf, 3, {2, 2}));
    EXPECT_EQ(bytes(buf, 3), bytesOf({0x41, 0x42, 0x43}));

    // A step after each miss, the last one included: here the converter's
    // mode packet again.
    const size_t before = f->lastConnection().writtenBytes().size();
    EXPECT_FALSE(reads::whole(link, buf, 2, {3, 10}, [](Link& l) { l.repeatConverterMode(kParityMark); }));
    EXPECT_EQ(f->lastConnection().writtenBytes().size(), before + 3 * 5);

    // Head then body: the head gives the body's length.
    f->lastConnection().pieces.push_back({0x02, 0x10, 0x20});
    EXPECT_EQ(reads::headBody(link, buf, sizeof buf, 1, [](const uint8_t* h) { return int32_t{h[0]}; }, {2, 2},
                              {2, 2}),
              reads::HeadBody::Complete);
    EXPECT_EQ(bytes(buf, 3), bytesOf({0x02, 0x10, 0x20}));
    // A length past the buffer is refused, not read.
    f->lastConnection().pieces.push_back({0x09});
    EXPECT_EQ(reads::headBody(link, buf, sizeof buf, 1, [](const uint8_t* h) { return int32_t{h[0]}; }, {2, 2},
                              {2, 2}),
              reads::HeadBody::BadLength);
}

// The converter closing the connection ends every mode within one
// attempt's wait instead of spending the whole budget.
TEST_F(Reads, AClosedConnectionEndsEveryModeAtOnce) {
    f->lastConnection().peerClosed = true;
    uint8_t buf[16] = {};
    const uint64_t oneAttempt = 31 * 2;  // the link's own receive retries
    EXPECT_LE(elapsed([&] { EXPECT_FALSE(reads::whole(link, buf, 16, {101, 10})); }), oneAttempt);
    EXPECT_TRUE(link.closed());
    EXPECT_LE(elapsed([&] { EXPECT_FALSE(reads::gathered(link, buf, 16, {501, 2})); }), oneAttempt);
    EXPECT_LE(elapsed([&] {
                  EXPECT_EQ(reads::headBody(link, buf, 16, 1, [](const uint8_t*) { return 1; }, {101, 10}, {101, 10}),
                            reads::HeadBody::NoHead);
              }),
              oneAttempt);
    reads::Budget budget(50, 10);
    EXPECT_LE(elapsed([&] { EXPECT_FALSE(budget.whole(link, buf, 16)); }), oneAttempt);
    EXPECT_EQ(budget.left(), 0);
    reads::Misses misses(10);
    EXPECT_LE(elapsed([&] { EXPECT_FALSE(misses.whole(link, buf, 16, 200)); }), oneAttempt);
    EXPECT_LE(elapsed([&] { EXPECT_FALSE(reads::within(link, buf, 16, 5000)); }), oneAttempt);
}

// A connection the converter reset (or the system aborted) is a cut as
// well: the first read sees it and the budget is not spent on it.
TEST_F(Reads, AResetConnectionEndsTheReadAtOnce) {
    for (plat::NetError e : {plat::NetError::ConnReset, plat::NetError::ConnAborted}) {
        f->failReceives(e, 100000);
        uint8_t buf[16] = {};
        const uint64_t oneAttempt = 31 * (1 + 2);  // the link's own receive retries, each after 1 ms
        EXPECT_LE(elapsed([&] { EXPECT_FALSE(reads::whole(link, buf, 16, {101, 10})); }), oneAttempt)
            << static_cast<int>(e);
        EXPECT_TRUE(link.closed());
        f->failReceives(plat::NetError::None, 0);
        ASSERT_EQ(link.connect(rb, false), kSuccess);  // a fresh connection for the next case
        ASSERT_FALSE(link.closed());
    }
}

// Shared budgets: the attempts (Budget) or the failures (Misses) of one
// reply's reads come from one count.
TEST_F(Reads, SharedBudgetsSpendAcrossReads) {
    uint8_t buf[2] = {};
    reads::Misses misses(10);
    // Nothing comes: a fresh count gives limit + 1 attempts.
    EXPECT_FALSE(misses.whole(link, buf, 2, 2));
    EXPECT_EQ(misses.count(), 3);
    // The count carries over: one attempt more once it is past the limit.
    f->lastConnection().pieces.push_back({0x01, 0x02});
    EXPECT_TRUE(misses.whole(link, buf, 2, 3));
    EXPECT_FALSE(misses.whole(link, buf, 2, 3));
    EXPECT_EQ(misses.count(), 4);

    // A count of failures in a row: the caller resets it after a success,
    // and the next read again has limit + 1 attempts.
    misses.reset();
    EXPECT_FALSE(misses.whole(link, buf, 2, 1));
    EXPECT_EQ(misses.count(), 2);

    reads::Budget budget(3, 10);
    EXPECT_FALSE(budget.whole(link, buf, 2));
    EXPECT_EQ(budget.left(), 0);
    // A spent budget still makes one attempt.
    f->lastConnection().pieces.push_back({0x03, 0x04});
    EXPECT_TRUE(budget.whole(link, buf, 2));
}

// Reads back to back until a window on the platform clock has passed: a
// reply inside the window is taken, the last read starts inside it; a
// closed connection or a port that cannot read ends it at once.
TEST_F(Reads, WithinAWindowReadsUntilItHasPassed) {
    constexpr uint32_t kWindowMs = 1000;
    const uint64_t oneAttempt = 31 * 2;  // the link's own receive retries
    struct Case {
        const char* name;
        int replyAfterMs;  // below 0: no reply
        bool closed;
        bool want;
        uint64_t minMs, maxMs;
    } cases[] = {
        {"a reply waiting", 0, false, true, 0, 0},
        {"a reply inside the window", 700, false, true, 700, 700 + oneAttempt},
        {"a reply after the window", 1500, false, false, kWindowMs + 1, kWindowMs + oneAttempt},
        {"no reply", -1, false, false, kWindowMs + 1, kWindowMs + oneAttempt},
        {"a closed connection", -1, true, false, 0, oneAttempt},
    };
    uint16_t port = 4100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = std::make_shared<ScriptedPeer>();
        if (c.replyAfterMs >= 0) p->next({0x41, 0x42}, static_cast<uint32_t>(c.replyAfterMs));
        f->listen("127.0.0.1", port, [p] { return p; });
        Buffer cb(1, 1, "", "127.0.0.1", port++);
        Request crb(cb.raw);
        Link l(ports, crb, RouteRule::DottedQuad);
        ASSERT_EQ(l.connect(crb, false), kSuccess);
        const uint8_t poll = 0x01;
        ASSERT_TRUE(l.write(&poll, 1).complete(1));
        f->lastConnection().peerClosed = c.closed;
        uint8_t buf[2] = {};
        bool got = false;
        const uint64_t spent = elapsed([&] { got = reads::within(l, buf, 2, kWindowMs); });
        EXPECT_EQ(got, c.want);
        EXPECT_GE(spent, c.minMs);
        EXPECT_LE(spent, c.maxMs);
        if (c.want) {
            EXPECT_EQ(bytes(buf, 2), bytesOf({0x41, 0x42}));
        }
    }
    // A serial port that is not open: nothing to wait for.
    Link closedPort(ports, 2);
    uint8_t buf[2] = {};
    EXPECT_EQ(elapsed([&] { EXPECT_FALSE(reads::within(closedPort, buf, 2, kWindowMs)); }), 0u);
}

// What came before the close is still read.
TEST_F(Reads, BytesBeforeTheCloseAreStillRead) {
    f->lastConnection().pieces.push_back({0x01, 0x02});
    f->lastConnection().peerClosed = true;
    uint8_t buf[2] = {};
    EXPECT_TRUE(reads::whole(link, buf, 2, {5, 10}));
    EXPECT_FALSE(link.closed());
}

}  // namespace
}  // namespace orvi
