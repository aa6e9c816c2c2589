#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "transport/codecs.h"

namespace orvi::codec {
namespace {

TEST(Codecs, Checksums) {
    const uint8_t b[] = {1, 2, 3};
    EXPECT_EQ(xorChecksum(b, 3), 0x00);
    EXPECT_EQ(xorChecksum(b, 1), 0x01);
    EXPECT_EQ(xorChecksum(b, 0), 0x01);
    uint8_t ff[16];
    std::memset(ff, 0xFF, sizeof ff);
    EXPECT_EQ(sumChecksum(ff, 14), 0xF1);
}

TEST(Codecs, HexAndDecimalCharacters) {
    EXPECT_EQ(nibbleToHexChar(10), 'A');
    EXPECT_EQ(nibbleToHexChar(9), '9');
    EXPECT_EQ(nibbleToHexChar(15), 'F');
    EXPECT_EQ(nibbleToHexChar(16), 'G');  // value + 55 beyond 15 too
    char t[4] = {static_cast<char>(0x9F), 'z', 'z', 'z'};
    byteToHexPair(t);
    EXPECT_STREQ(t, "9F");
}

TEST(Codecs, NumberToDigits) {
    char t[8];
    EXPECT_EQ(numberToDigits(t, 42, 4), 1);
    EXPECT_STREQ(t, "0042");
    EXPECT_EQ(numberToDigits(t, 12345, 4), 0);
    EXPECT_EQ(numberToDigits(t, 0, 1), 1);
    EXPECT_STREQ(t, "0");
}

TEST(Codecs, PairConversions) {
    struct Case {
        const char* in;
        uint8_t dec, hex, hexAlt;
    } cases[] = {
        {"07", 7, 0x07, 0x07}, {"7x", 7, 0x07, 0x70}, {"x7", 7, 0x07, 0x77}, {"ab", 0, 0xAB, 0xAB},
        {"5x", 5, 0x05, 0x50}, {"x5", 5, 0x05, 0x55}, {"xx", 0, 0x00, 0x00}, {"FF", 0, 0xFF, 0xFF},
    };
    for (auto& c : cases) {
        EXPECT_EQ(decimalPairToByte(c.in), c.dec) << c.in;
        EXPECT_EQ(hexPairToByte(c.in), c.hex) << c.in;
        EXPECT_EQ(hexPairToByteAlt(c.in), c.hexAlt) << c.in;
    }
}

TEST(Codecs, DecimalToWordIsBigEndian) {
    char t[8] = "1000";
    EXPECT_EQ(decimalToWord(t, sizeof t), 0xE8);
    EXPECT_EQ(static_cast<uint8_t>(t[0]), 0x03);
    EXPECT_EQ(static_cast<uint8_t>(t[1]), 0xE8);
    char unterminated[4] = {'1', '2', '3', '4'};
    EXPECT_EQ(decimalToWord(unterminated, sizeof unterminated), 1234 & 0xFF);
    // Characters are taken as digits unchecked; the value keeps bits 0..15;
    // only the low 8 bits of the length count.
    struct Case {
        std::string text;
        uint8_t high, low;
    } cases[] = {
        {"1a", 0x00, 10 + ('a' - '0')}, {"70000", 0x11, 0x70}, {"", 0x00, 0x00},
        {std::string(256, '1'), 0x00, 0x00}, {std::string(257, '1'), 0x00, 0x01},
    };
    for (auto& c : cases) {
        std::string buf = c.text + '\0' + '\0';
        EXPECT_EQ(decimalToWord(buf.data(), buf.size()), c.low) << c.text.size();
        EXPECT_EQ(static_cast<uint8_t>(buf[0]), c.high) << c.text.size();
        EXPECT_EQ(static_cast<uint8_t>(buf[1]), c.low) << c.text.size();
    }
}

TEST(Codecs, PadDigits) {
    char t[8];
    std::memset(t, 'z', sizeof t);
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
