// The fault model does to the chosen reply exactly what the variant says,
// and nothing to the others.
#include <gtest/gtest.h>

#include "fault_model.h"
#include "testkit/fake_platform.h"

namespace orvi::fault {
namespace {

// Keeps each delivered reply as its own element, so a cut shows as a shorter element and a repeat
// as an extra one.
struct Deliveries : sim::ReplySink {
    std::vector<Bytes> got;
    void reply(const uint8_t* bytes, size_t n, uint32_t) override { got.emplace_back(bytes, bytes + n); }
};

// Three writes, each answered with one reply.
std::vector<Bytes> deliveries(const Variant* v, size_t* silenced = nullptr) {
    // The three writes are answered in turn by a 3-byte, a 2-byte and a 1-byte reply.
    auto peer = std::make_shared<fake::ScriptedPeer>();
    peer->next({0x01, 0x02, 0x03}).next({0x11, 0x12}).next({0x21});
    FaultModel m(peer, v);
    m.arm(true);
    Deliveries out;
    const uint8_t write = 0x55;
    for (int i = 0; i < 3; ++i) m.onBytes(&write, 1, sim::Parity::None, out);
    // The recorded replies are always the inner model's originals, whatever the variant did to
    // what was delivered, because reply stores them before applying the fault.
    EXPECT_EQ(m.replies(), (std::vector<Bytes>{{0x01, 0x02, 0x03}, {0x11, 0x12}, {0x21}}));
    if (silenced) *silenced = m.silenced();
    return out.got;
}

// Traced: kStop on reply 0 after 1 byte delivers only 01 and withholds both later replies, so
// silenced is 2; kStop on the last reply at 0 withholds nothing, since nothing follows; kCut on
// reply 1 at 0 drops it while reply 2 still arrives; kChange of byte 1 by FF turns 12 into ED.
TEST(FaultModel, DoesTheVariantToItsReplyOnly) {
    const struct {
        Variant v;
        std::vector<Bytes> delivered;
        size_t silenced;
    } cases[] = {
        {{kCut, 0, 2, 0}, {{0x01, 0x02}, {0x11, 0x12}, {0x21}}, 0},
        {{kCut, 1, 0, 0}, {{0x01, 0x02, 0x03}, {0x21}}, 0},
        {{kStop, 0, 1, 0}, {{0x01}}, 2},
        {{kStop, 2, 0, 0}, {{0x01, 0x02, 0x03}, {0x11, 0x12}}, 0},
        {{kChange, 1, 1, 0xFF}, {{0x01, 0x02, 0x03}, {0x11, 0xED}, {0x21}}, 0},
        {{kRepeat, 1, 0, 0}, {{0x01, 0x02, 0x03}, {0x11, 0x12}, {0x11, 0x12}, {0x21}}, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.v.describe());
        size_t silenced = 0;
        EXPECT_EQ(deliveries(&c.v, &silenced), c.delivered);
        EXPECT_EQ(silenced, c.silenced);
    }
    EXPECT_EQ(deliveries(nullptr), (std::vector<Bytes>{{0x01, 0x02, 0x03}, {0x11, 0x12}, {0x21}}));
}

}  // namespace
}  // namespace orvi::fault
