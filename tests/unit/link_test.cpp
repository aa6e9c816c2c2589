// The call's link: route choice, the standing link, per-port serialization,
// and sends that fail whatever their length.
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
