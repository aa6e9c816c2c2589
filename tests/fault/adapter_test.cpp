// Every operation of the lines that address stations by the ninth bit, on
// an adapter whose driver drops mark/space: the emulated parity must put
// the same ninth bit on every byte as an adapter that keeps it, and the
// operation must end the same way.
#include <gtest/gtest.h>

#include <set>

#include "rig.h"

namespace orvi::fault {
namespace {

const std::set<std::string> kNinthBitLines = {"line2200", "line2201", "line2600", "pos618"};

std::string describe(const fake::LoggedByte& b) {
    return hex({b.byte}) + " parity " + std::to_string(static_cast<int>(b.parity)) + " ninth bit " +
           std::to_string(b.ninthBit());
}

TEST(AdapterParity, DroppedMarkSpaceIsEmulatedOnEveryByteOfEveryOperation) {
    fake::FakePlatform::Adapter keeps;
    fake::FakePlatform::Adapter drops;
    drops.keepsMarkSpace = false;
    std::set<std::string> linesSeen;
    size_t operations = 0, addressBytes = 0;
    for (const RegisteredLine& line : lines()) {
        if (!kNinthBitLines.count(line.line)) continue;
        linesSeen.insert(line.line);
        for (const Case& c : line.cases.cases) {
            if (!(c.routes & kSerial)) continue;
            SCOPED_TRACE(c.name);
            const Outcome want = run(c, Route::Serial, nullptr, &keeps);
            const Outcome got = run(c, Route::Serial, nullptr, &drops);
            ASSERT_TRUE(judgeCorrect(c, Route::Serial, want).empty()) << "the reference run failed";
            EXPECT_EQ(got.status, want.status);
            EXPECT_EQ(got.text, want.text);
            EXPECT_EQ(got.file, want.file);
            ASSERT_EQ(got.wire.size(), want.wire.size());
            for (size_t i = 0; i < want.wire.size(); ++i) {
                ASSERT_EQ(got.wire[i].byte, want.wire[i].byte) << "byte " << i;
                ASSERT_EQ(got.wire[i].ninthBit(), want.wire[i].ninthBit())
                    << "byte " << i << ": sent " << describe(got.wire[i]) << ", protocol asks "
                    << describe(want.wire[i]);
                // Mark or space never reach this driver: it would turn them into odd or even.
                ASSERT_NE(got.wire[i].parity, fake::Parity::Mark) << "byte " << i;
                ASSERT_NE(got.wire[i].parity, fake::Parity::Space) << "byte " << i;
                addressBytes += want.wire[i].parity == fake::Parity::Mark ? 1 : 0;
            }
            ++operations;
        }
    }
    EXPECT_EQ(linesSeen, kNinthBitLines) << "a ninth-bit line left the fault matrix";
    EXPECT_GT(addressBytes, 0u);
    std::printf("%zu operations, %zu address bytes compared\n", operations, addressBytes);
}

}  // namespace
}  // namespace orvi::fault
