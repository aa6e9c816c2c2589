// The line-2600 simulator on a line without a ninth bit (a pseudo-terminal),
// where it tells addresses from frame bytes by how they arrive.
#include <gtest/gtest.h>

#include <vector>

#include "sim/line2600/model2600.h"

namespace orvi {
namespace {

using Model = sim::Line2600Model;
using plat::Parity;

struct Replies : sim::ReplySink {
    std::vector<uint8_t> bytes;
    void reply(const uint8_t* b, size_t n, uint32_t) override { bytes.insert(bytes.end(), b, b + n); }
};

// One caller's release and the next caller's selection can reach the
// controller in one read: the release still ends the first selection.
TEST(Line2600ModelWithoutParity, ReleaseReadTogetherWithTheNextSelection) {
    Model::Options o;
    o.stations = {1, 2};
    Model m(2600, o);
    Replies out;

    const uint8_t one = 0x01;
    m.onBytes(&one, 1, Parity::None, out);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>{0x01});
    EXPECT_EQ(m.selected(), 1);

    out.bytes.clear();
    const uint8_t releaseThenTwo[] = {0xFB, 0x02};
    m.onBytes(releaseThenTwo, sizeof releaseThenTwo, Parity::None, out);
    EXPECT_EQ(m.selected(), 2);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>{0x02});

    // Bytes in one piece after a selection are a frame: GetDeviceState of
    // station 2, acknowledged.
    out.bytes.clear();
    const uint8_t frame[] = {0x02, 0x01, 0xAE, 0x02 ^ 0x01 ^ 0xAE};
    m.onBytes(frame, sizeof frame, Parity::None, out);
    ASSERT_EQ(m.frames().size(), 1u);
    ASSERT_FALSE(out.bytes.empty());
    EXPECT_EQ(out.bytes[1], 0xC4);
}

}  // namespace
}  // namespace orvi
