/*
 * Checks the character codecs one at a time: a nibble to a hex letter, a number to zero-padded
 * decimal that reports whether it fits, two characters to a byte in two variants, and fixed-width
 * digits in radix 10 and 16.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/codecs.h"

namespace orvi::codec {
namespace {

TEST(Codecs, HexAndDecimalCharacters) {
    EXPECT_EQ(nibbleToHexChar(10), 'A');
    EXPECT_EQ(nibbleToHexChar(9), '9');
    EXPECT_EQ(nibbleToHexChar(15), 'F');
    EXPECT_EQ(nibbleToHexChar(16), 'G');  // value + 55 beyond 15 too
}

TEST(Codecs, NumberToDigits) {
    char t[8];
    // Returns 1 when the number fits the width. 12345 needs five digits, so width 4 gives 0.
    EXPECT_EQ(numberToDigits(t, 42, 4), 1);
    EXPECT_STREQ(t, "0042");
    EXPECT_EQ(numberToDigits(t, 12345, 4), 0);
    EXPECT_EQ(numberToDigits(t, 0, 1), 1);
    EXPECT_STREQ(t, "0");
}

TEST(Codecs, PairConversions) {
    struct Case {
        const char* in;
        uint8_t hex, hexAlt;
    } cases[] = {
        {"07", 0x07, 0x07}, {"7x", 0x07, 0x70}, {"x7", 0x07, 0x77}, {"ab", 0xAB, 0xAB},
        {"5x", 0x05, 0x50}, {"x5", 0x05, 0x55}, {"xx", 0x00, 0x00}, {"FF", 0xFF, 0xFF},
    };
    for (auto& c : cases) {
        EXPECT_EQ(hexPairToByte(c.in), c.hex) << c.in;
        EXPECT_EQ(hexPairToByteAlt(c.in), c.hexAlt) << c.in;
    }
}

TEST(Codecs, PadDigits) {
    char t[8];
    std::memset(t, 'z', sizeof t);
    // The first two cases compare four raw bytes, so the 'z' left in the fourth shows nothing is
    // written past the width. 4567 keeps only its first three digits.
    padDigits(7, t, 10, 3);
    EXPECT_EQ(std::string(t, 4), "007z");  // no NUL
    std::memset(t, 'z', sizeof t);
    padDigits(4567, t, 10, 3);
    EXPECT_EQ(std::string(t, 4), "456z");
    std::memset(t, 'z', sizeof t);
    padDigits(255, t, 16, 2);
    EXPECT_STREQ(t, "ff");
    std::memset(t, 'z', sizeof t);
    padDigits(-5, t, 10, 2);
    EXPECT_STREQ(t, "-5");
    char wide[20];
    padDigits(-1, wide, 16, 16);  // other radixes take the value as unsigned
    EXPECT_STREQ(wide, "ffffffffffffffff");
}

}  // namespace
}  // namespace orvi::codec
