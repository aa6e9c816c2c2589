// A converter that closes its TCP connection while a call runs, on the fake
// platform: a model's close through its reply sink, and the cut-after
// switch that makes one through the shared fault sink. The host sees what
// a real socket shows: the bytes sent before the close, then the end of
// stream; its first send after the close goes nowhere, the next ones fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/fault_sink.h"
#include "sim/switches.h"
#include "testkit/fake_scope.h"
#include "transport/tcp_link.h"

namespace orvi {
namespace {

using fake::FakeScope;
using plat::NetError;

// Answers every write with its own bytes through the shared fault sink,
// 10 ms later.
class EchoThroughSink : public sim::DeviceModel {
public:
    explicit EchoThroughSink(const sim::ModelOptions& o) : s_(sim::parseSwitches(o)) {}
    void onBytes(const uint8_t* bytes, size_t n, plat::Parity, sim::ReplySink& out) override {
        received.insert(received.end(), bytes, bytes + n);
        sink_.send(out, std::vector<uint8_t>(bytes, bytes + n), 10);
    }
    std::vector<uint8_t> received;

private:
    sim::Switches s_;
    sim::FaultSink sink_{s_};
};

struct PeerClose : ::testing::Test {
    FakeScope f;
    TcpLink t;
    std::shared_ptr<EchoThroughSink> model;

    void connect(const sim::ModelOptions& o) {
        model = std::make_shared<EchoThroughSink>(o);
        f->listen("127.0.0.1", 4001, [m = model] { return m; });
        ASSERT_EQ(t.connect("127.0.0.1", 4001, false), kSuccess);
    }
    std::vector<uint8_t> receive(int32_t n) {
        std::vector<uint8_t> got(static_cast<size_t>(n));
        got.resize(static_cast<size_t>(t.receive(got.data(), n).count));
        return got;
    }
};

// cut-after=2 with partial=2: the first reply whole, half of the second,
// then the end of stream, found at once; the later reply never comes.
TEST_F(PeerClose, TheCutSwitchClosesAfterTheNamedReply) {
    connect({{"cut-after", "2"}, {"partial", "2"}});
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[2] = {9, 10};
    ASSERT_EQ(t.send(a, 4).count, 4);
    EXPECT_EQ(receive(4), (std::vector<uint8_t>{1, 2, 3, 4}));
    const uint64_t sent = f->nowMs();
    ASSERT_EQ(t.send(b, 4).count, 4);
    // The model answers at once, before the close is due.
    ASSERT_EQ(t.send(c, 2).count, 2);
    EXPECT_EQ(receive(2), (std::vector<uint8_t>{5, 6}));
    EXPECT_FALSE(t.peerClosed());
    const uint64_t before = f->nowMs();
    EXPECT_EQ(receive(4), std::vector<uint8_t>{});
    EXPECT_TRUE(t.peerClosed());
    EXPECT_EQ(f->nowMs(), before);
    EXPECT_TRUE(f->lastConnection().peerClosed);
    EXPECT_EQ(f->lastConnection().peerClosedAtMs, sent + 10);
    EXPECT_EQ(model->received.size(), 10u);

    // The first send after the close is taken and goes nowhere; the peer's
    // reset makes the next one fail.
    EXPECT_EQ(t.send(a, 4).count, 4);
    EXPECT_EQ(model->received.size(), 10u);
    const IoResult failed = t.send(a, 4);
    EXPECT_EQ(failed.error, IoError::SendError);
    t.close();
    EXPECT_FALSE(f->lastConnection().open);
}

// The close is due after its reply: a reader that waits for bytes wakes on
// the reply and then on the close, never waiting out its pause.
TEST_F(PeerClose, AWaitEndsOnTheClose) {
    connect({{"cut-after", "1"}, {"reply-delay-ms", "30"}});
    const uint8_t a[3] = {1, 2, 3};
    ASSERT_EQ(t.send(a, 3).count, 3);
    const uint64_t start = f->nowMs();
    // More than comes: the reply's three bytes, then the end of stream;
    // a count that did not come whole reads as nothing.
    EXPECT_EQ(receive(6), std::vector<uint8_t>{});
    EXPECT_TRUE(t.peerClosed());
    EXPECT_EQ(f->lastConnection().peerClosedAtMs, start + 40);
    EXPECT_LE(f->nowMs() - start, 40u + tcp_timing::kReceiveRetryMs);
}

// Each switch alone, through the sink: what the host receives before the
// end of stream.
TEST_F(PeerClose, TheCutComesAfterWhatTheOtherSwitchesLeave) {
    const struct {
        const char* name;
        sim::ModelOptions options;
        std::vector<uint8_t> got;
    } cases[] = {
        {"whole", {{"cut-after", "1"}}, {1, 2, 3, 4}},
        {"in the middle", {{"cut-after", "1"}, {"partial", "1"}}, {1, 2}},
        {"dropped", {{"cut-after", "1"}, {"drop-reply", "1"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScope scope;
        auto m = std::make_shared<EchoThroughSink>(c.options);
        scope->listen("127.0.0.1", 4001, [m] { return m; });
        TcpLink link;
        ASSERT_EQ(link.connect("127.0.0.1", 4001, false), kSuccess);
        const uint8_t a[4] = {1, 2, 3, 4};
        ASSERT_EQ(link.send(a, 4).count, 4);
        scope->advance(20);
        std::vector<uint8_t> got;
        uint8_t b = 0;
        while (got.size() < 8 && link.receive(&b, 1).count == 1) got.push_back(b);
        EXPECT_EQ(got, c.got);
        EXPECT_TRUE(link.peerClosed());
    }
}

// A serial line has no connection to close: the device goes on answering.
TEST(PeerCloseSerial, ASerialLineIgnoresTheClose) {
    FakeScope f;
    auto model = std::make_shared<EchoThroughSink>(sim::ModelOptions{{"cut-after", "1"}});
    f->attachSerial(1, model);
    auto port = f->openSerial(1);
    ASSERT_TRUE(port);
    const uint8_t a[2] = {7, 8};
    port->write(a, 2);
    port->write(a, 2);
    f->advance(20);
    EXPECT_EQ(port->queued(), 4u);
    EXPECT_FALSE(f->serial(1).peerClosed);
}

}  // namespace
}  // namespace orvi
