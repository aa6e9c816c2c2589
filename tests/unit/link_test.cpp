// The call's link: route choice, the standing link, what differs by route,
// draining a reply, per-port serialization, and sends that fail whatever
// their length.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/library.h"
#include "kit/address_step.h"
#include "test_buffer.h"
#include "testkit/fake_scope.h"

namespace orvi {
namespace {

using fake::bytesOf;
using fake::FakeScope;
using fake::ScriptedPeer;
using test::Buffer;

TEST(LinkRoute, EachRuleReadsItsOwnTest) {
    FakeScope f;
    PortTable ports;
    StandingLink standing;
    struct Case {
        const char* ip;
        RouteRule rule;
        Route route;
    } cases[] = {
        {"192.168.0.7;", RouteRule::FirstDigit, Route::Converter},
        {"192.168.0.7;", RouteRule::DottedQuad, Route::Converter},
        {"192.168.0.7;", RouteRule::SerialOnly, Route::Serial},
        {"0.0.0.0;", RouteRule::FirstDigit, Route::Serial},
        {"0.0.0.0;", RouteRule::DottedQuad, Route::Converter},
        {"1;", RouteRule::FirstDigit, Route::Converter},
        {"1;", RouteRule::DottedQuad, Route::Serial},
        {";", RouteRule::FirstDigit, Route::Serial},
        {"127.0.0.1;", RouteRule::Standing, Route::Serial},  // no standing link up
    };
    for (const auto& c : cases) {
        Buffer b(3, 1, "", c.ip, 4001);
        Request rb(b.raw);
        Link l(ports, rb, c.rule, &standing);
        EXPECT_EQ(l.route(), c.route) << c.ip << " rule " << static_cast<int>(c.rule);
    }
}

TEST(LinkRoute, StandingLinkServesUntilAPerCallConnectReplacesIt) {
    FakeScope f;
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    PortTable ports;
    StandingLink standing;
    ASSERT_EQ(standing.connect("127.0.0.1", 4001, false), kSuccess);
    Buffer b(3, 1, "", "127.0.0.1", 4001);
    Request rb(b.raw);
    {
        Link l(ports, rb, RouteRule::Standing, &standing);
        ASSERT_EQ(l.route(), Route::Standing);
        const uint8_t x = 0x42;
        EXPECT_TRUE(l.write(&x, 1).complete(1));
    }
    EXPECT_TRUE(standing.isUp());  // a standing route leaves it up
    EXPECT_EQ(f->lastConnection().writtenBytes(), bytesOf({0x42}));
    {
        Link l(ports, rb, RouteRule::DottedQuad, &standing);
        ASSERT_EQ(l.connect(rb, false), kSuccess);
        EXPECT_FALSE(standing.isUp());
    }
    EXPECT_EQ(f->connections().size(), 2u);
    EXPECT_FALSE(f->connections()[0]->open);
    EXPECT_FALSE(f->connections()[1]->open);  // the per-call link closed with its call
    ASSERT_EQ(standing.connect("127.0.0.1", 4001, false), kSuccess);
    {
        Link l(ports, rb, RouteRule::Standing, &standing);
        l.close();
    }
    EXPECT_FALSE(standing.isUp());
}

// A per-call link on the serial port ends the type's standing link as soon
// as it is made; a per-call converter ends it only when it connects, and a
// standing route (or its serial fallback) leaves it as it is.
TEST(LinkRoute, APerCallOperationEndsTheStandingLink) {
    FakeScope f;
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    PortTable ports;
    ASSERT_EQ(ports.open(3, 9600), kSuccess);
    StandingLink standing;
    struct Case {
        const char* ip;
        RouteRule rule;
        Route route;
        bool upAfterLink;
    } cases[] = {
        {";", RouteRule::DottedQuad, Route::Serial, false},
        {";", RouteRule::FirstDigit, Route::Serial, false},
        {"192.168.0.7;", RouteRule::SerialOnly, Route::Serial, false},
        {"127.0.0.1;", RouteRule::DottedQuad, Route::Converter, true},
        {";", RouteRule::Standing, Route::Standing, true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(standing.connect("127.0.0.1", 4001, false), kSuccess);
        Buffer b(3, 1, "", c.ip, 4001);
        Request rb(b.raw);
        {
            Link l(ports, rb, c.rule, &standing);
            EXPECT_EQ(l.route(), c.route) << c.ip;
        }
        EXPECT_EQ(standing.isUp(), c.upAfterLink) << c.ip << " rule " << static_cast<int>(c.rule);
    }
    // Down already: the standing rule falls back to the serial port.
    standing.close();
    Buffer b(3, 1, "", ";", 4001);
    Request rb(b.raw);
    {
        Link l(ports, rb, RouteRule::Standing, &standing);
        EXPECT_EQ(l.route(), Route::Serial);
    }
    EXPECT_EQ(ports.close(3), kSuccess);
}

// What a line declares per route is picked by the link's route (the
// standing link takes the converter's value unless given), and a link is
// usable when its port is open or its TCP link is up.
TEST(LinkRoute, EachRoutePicksItsOwnValue) {
    FakeScope f;
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    PortTable ports;
    StandingLink standing;
    constexpr ByRoute<int> kThree{.serial = 1, .converter = 2, .standing = 3};
    constexpr ByRoute<int> kTwo{.serial = 1, .converter = 2};
    Buffer serial(3, 1, "", ";", 4001), converter(3, 1, "", "127.0.0.1", 4001);
    Request serialRb(serial.raw), converterRb(converter.raw);
    {
        Link l(ports, serialRb, RouteRule::DottedQuad, &standing);
        EXPECT_EQ(l.pick(kThree), 1);
        EXPECT_EQ(l.pick(kTwo), 1);
        EXPECT_FALSE(l.usable());  // port 3 not open
    }
    ASSERT_EQ(ports.open(3, 9600), kSuccess);
    {
        Link l(ports, serialRb, RouteRule::DottedQuad, &standing);
        EXPECT_TRUE(l.usable());
    }
    {
        Link l(ports, converterRb, RouteRule::DottedQuad, &standing);
        EXPECT_EQ(l.pick(kThree), 2);
        EXPECT_EQ(l.pick(kTwo), 2);
        EXPECT_FALSE(l.usable());  // not connected yet
        ASSERT_EQ(l.connect(converterRb, false), kSuccess);
        EXPECT_TRUE(l.usable());
    }
    ASSERT_EQ(standing.connect("127.0.0.1", 4001, false), kSuccess);
    {
        Link l(ports, serialRb, RouteRule::Standing, &standing);
        EXPECT_EQ(l.pick(kThree), 3);
        EXPECT_EQ(l.pick(kTwo), 2);
        EXPECT_TRUE(l.usable());
    }
    EXPECT_EQ(ports.close(3), kSuccess);
}

// drain drops what is left of a reply over TCP, at most its count of
// reads, and ends at the first read that brings nothing; a serial port
// keeps its queue (the next write purges it).
TEST(LinkRead, DrainDropsTheRestOfAReplyOverTcpOnly) {
    FakeScope f;
    auto peer = std::make_shared<ScriptedPeer>();
    peer->next({1, 2, 3, 4, 5, 6});
    f->listen("127.0.0.1", 4001, [peer] { return peer; });
    PortTable ports;
    Buffer b(3, 1, "", "127.0.0.1", 4001);
    Request rb(b.raw);
    {
        Link l(ports, rb, RouteRule::DottedQuad);
        ASSERT_EQ(l.connect(rb, false), kSuccess);
        const uint8_t x = 0x42;
        ASSERT_TRUE(l.write(&x, 1).complete(1));
        l.drain(4);
        uint8_t rest[2] = {};
        ASSERT_TRUE(l.read(rest, 2).complete(2));
        EXPECT_EQ(rest[0], 5);
        EXPECT_EQ(rest[1], 6);
        const uint64_t start = f->nowMs();
        l.drain(1100);  // nothing left: one empty read
        EXPECT_LT(f->nowMs() - start, 200u);
    }
    ASSERT_EQ(ports.open(3, 9600), kSuccess);
    {
        Link l(ports, 3);
        f->inject(3, {7, 8, 9});
        l.drain(10);
        EXPECT_EQ(l.queued(), 3u);
    }
    EXPECT_EQ(ports.close(3), kSuccess);
}

// A frame whose send fails reports the failure, whatever its length: a
// count is never read as a status.
TEST(LinkSend, FailedSendsOfAnyLengthAreFailures) {
    FakeScope f;
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    PortTable ports;
    Buffer b(3, 1, "", "127.0.0.1", 4001);
    Request rb(b.raw);
    for (int32_t n : {1, 16, 120, 121, 123, 125, 134}) {
        std::vector<uint8_t> frame(static_cast<size_t>(n), 0x5A);
        Link l(ports, rb, RouteRule::FirstDigit);
        ASSERT_EQ(l.connect(rb, false), kSuccess);
        f->failSends(plat::NetError::ConnReset, 1);
        IoResult r = l.write(frame.data(), n);
        EXPECT_FALSE(r.complete(n)) << n;
        EXPECT_EQ(r.error, IoError::SendError) << n;
        f->failSends(plat::NetError::None, 0);
        f->blockSends(11);
        r = l.write(frame.data(), n);
        EXPECT_FALSE(r.complete(n)) << n;
        EXPECT_EQ(r.error, IoError::StillBlocked) << n;
        f->blockSends(0);
        EXPECT_TRUE(l.write(frame.data(), n).complete(n)) << n;
    }
}

// Through a whole operation: a 16-byte frame of line 2000 whose send
// fails over the converter is a communication failure, never a success.
TEST(LinkSend, OperationReportsAFailedSend) {
    FakeScope f;
    f->listen("127.0.0.1", 4001, [] { return std::make_shared<ScriptedPeer>(); });
    f->failSends(plat::NetError::ConnReset, 1000);
    Buffer b(1, 1, "060313091730", "127.0.0.1", 4001);
    EXPECT_EQ(SetCtrlDatetime(b.raw, 2000), kCommFailure);
    EXPECT_FALSE(f->lastConnection().open);
}

TEST(LinkSerial, ALinkHoldsItsPortUntilItEnds) {
    FakeScope f;
    PortTable ports;
    ASSERT_EQ(ports.open(5, 9600), kSuccess);
    std::atomic<bool> second{false};
    std::thread other;
    {
        Link first(ports, 5);
        other = std::thread([&] {
            Link l(ports, 5);
            second = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(second.load());
        // Another port is not held.
        Link six(ports, 6);
        EXPECT_FALSE(six.portOpen());
    }
    other.join();
    EXPECT_TRUE(second.load());
    EXPECT_EQ(ports.close(5), kSuccess);
}

TEST(AddressStep, MarkPauseAddressPauseSpace) {
    FakeScope f;
    PortTable ports;
    ASSERT_EQ(ports.open(2, 9600), kSuccess);
    Link l(ports, 2);
    const uint8_t frame[] = {0x07, 0x55, 0x01, 0xFE, 0xAD};
    const uint64_t start = f->nowMs();
    EXPECT_EQ(address_step::sendFrame(l, frame, sizeof frame, kWriteIncomplete), kSuccess);
    const auto& w = f->serial(2).written;
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0].byte, 0x07);
    EXPECT_EQ(w[0].parity, plat::Parity::Mark);
    EXPECT_EQ(w[0].timeMs - start, 1u);
    for (size_t i = 1; i < w.size(); ++i) {
        EXPECT_EQ(w[i].parity, plat::Parity::Space);
        EXPECT_EQ(w[i].timeMs - start, 2u);
    }
}

}  // namespace
}  // namespace orvi
