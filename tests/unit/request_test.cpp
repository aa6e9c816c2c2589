/*
 * Checks how the library's Request view reads fields of the raw request buffer: the
 * three-character port and address, the four-digit TCP port, the IP text and its two tests, and
 * bounded access to the text area, including truncation on write. A second group checks how
 * plat::connectTarget parses dotted-decimal addresses, with and without loopback-only mode. Each
 * case writes one field at its offset in a test::Buffer and reads it back through Request.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/request.h"
#include "platform/platform.h"
#include "test_buffer.h"
#include "tests/support/loopback.h"

namespace orvi {
namespace {

using test::Buffer;

// Digits are read up to the first non-digit, so "1x2" gives 1 and "12;" gives 12. A value above
// 255 or a field that starts with a non-digit gives 0.
TEST(Request, ComPortDigits) {
    struct Case {
        const char* field;
        int port;
    } cases[] = {
        {"001", 1}, {"1x2", 1}, {"255", 255}, {"000", 0}, {"256", 0}, {"300", 0}, {"x12", 0}, {"\0\0\0", 0}, {"12;", 12},
    };
    for (auto& c : cases) {
        Buffer b;
        std::memcpy(b.raw, c.field, 3);
        EXPECT_EQ(b.request().comPort(), c.port) << c.field;
    }
}

// Unlike the port, an address above 255 wraps around: "257" gives 1 and "256" gives 0.
TEST(Request, AddressIsReducedModulo256) {
    struct Case {
        const char* field;
        int address;
    } cases[] = {{"255", 255}, {"000", 0}, {"256", 0}, {"257", 1}, {"7;;", 7}, {"abc", 0}};
    for (auto& c : cases) {
        Buffer b;
        std::memcpy(b.raw + 3, c.field, 3);
        EXPECT_EQ(b.request().address(), c.address) << c.field;
    }
}

TEST(Request, TcpPortTakesAtMostFourDigits) {
    Buffer b;
    std::memcpy(b.raw + Request::kTcpPortOffset, "40019", 4);
    // This shows that parsing stops after four digits and does not run on into the next field.
    b.raw[Request::kIpOffset] = '9';  // the fifth digit would be here
    EXPECT_EQ(b.request().tcpPort(), 4001);
    std::memcpy(b.raw + Request::kTcpPortOffset, "80;x", 4);
    EXPECT_EQ(b.request().tcpPort(), 80);
}

TEST(Request, TransportTests) {
    struct Case {
        const char* ip;
        bool firstDigit, dottedQuad;
    } cases[] = {
        {"192.168.0.7;", true, true},   {"0.0.0.0;", false, true},         {"1;", true, false},
        {";", false, false},            {"", false, false},                {"255.255.255.255;", true, false},
        {"127.0.0.1;", true, true},     {"10.0.0.", true, false},          {"1.2.3.256;", true, false},
        {"1.2.3.4.5;", true, false},    {"a.b.c.d;", false, false},        {"9abc;", true, false},
    };
    for (auto& c : cases) {
        Buffer b;
        // Copies at most kIpSize bytes so that no case writes past the field; the empty case
        // writes nothing.
        std::memcpy(b.raw + Request::kIpOffset, c.ip, std::min<size_t>(std::strlen(c.ip), Request::kIpSize));
        EXPECT_EQ(b.request().firstDigitTest(), c.firstDigit) << c.ip;
        EXPECT_EQ(b.request().dottedQuadTest(), c.dottedQuad) << c.ip;
    }
}

TEST(Request, IpTextTakesFifteenCharactersWithoutSeparator) {
    Buffer b;
    // Fifteen characters leave no room for ';': the text ends at the end of the field and still
    // passes the dotted-quad test.
    std::memcpy(b.raw + Request::kIpOffset, "123.123.123.123", 15);  // fills the field to the end
    EXPECT_EQ(b.request().ipText(), "123.123.123.123");
    EXPECT_TRUE(b.request().dottedQuadTest());
}

TEST(Request, TextAccessStaysInsideTheArea) {
    Buffer b;
    // With the area full and no NUL, reads stop at kTextSize. textAt just past the end gives '\0',
    // and textSlice(1020, 10) returns only 4 bytes, so the area ends at 1024. setText of 2000
    // characters keeps kTextSize - 1 of them, and the first byte of the TCP port field stays '\0'.
    std::memset(b.raw + Request::kTextOffset, 'x', Request::kTextSize);  // no NUL anywhere
    Request r = b.request();
    EXPECT_EQ(r.textString().size(), Request::kTextSize);
    EXPECT_EQ(r.textAt(Request::kTextSize), '\0');
    EXPECT_EQ(r.textSlice(1020, 10).size(), 4u);
    std::string big(2000, 'y');
    r.setText(big);
    EXPECT_EQ(r.textString().size(), Request::kTextSize - 1);
    EXPECT_EQ(b.raw[Request::kTcpPortOffset], '\0');
}

TEST(Request, BoundedAtoiStopsAtItsLimit) {
    // Reads at most the given count of characters. " 12x" with 4 skips the blank and stops at 'x',
    // "123456" with 2 gives 12, and a non-digit start gives 0.
    EXPECT_EQ(boundedAtoi(" 12x", 4), 12);
    EXPECT_EQ(boundedAtoi("-7", 2), -7);
    EXPECT_EQ(boundedAtoi("123456", 2), 12);
    EXPECT_EQ(boundedAtoi("ab", 2), 0);
}

}  // namespace
}  // namespace orvi

namespace orvi {
namespace {

TEST(ConnectTarget, DottedDecimalOnly) {
    // With any address allowed, only the parsing is checked. A part of four digits, anything after
    // the fourth part, a missing part and a host name are all rejected as Other.
    test::LoopbackMode anyAddress(false);
    struct Case {
        const char* text;
        plat::NetError result;
        uint32_t address;
    } cases[] = {
        {"127.0.0.1", plat::NetError::None, 0x7F000001}, {"10.1.2.3", plat::NetError::None, 0x0A010203},
        {"1.2.3", plat::NetError::Other, 0},            {"1.2.3.4.", plat::NetError::Other, 0},
        {"1.2.3.256", plat::NetError::Other, 0},        {"localhost", plat::NetError::Other, 0},
        {"1.2.3.4x", plat::NetError::Other, 0},         {"0001.2.3.4", plat::NetError::Other, 0},
        {"", plat::NetError::Other, 0},
    };
    for (auto& c : cases) {
        uint32_t a = 0;
        EXPECT_EQ(plat::connectTarget(c.text, &a), c.result) << c.text;
        if (c.result == plat::NetError::None) {
            EXPECT_EQ(a, c.address) << c.text;
        }
    }
    test::LoopbackMode loopbackOnly(true);
    uint32_t a = 0;
    EXPECT_EQ(plat::connectTarget("192.0.2.1", &a), plat::NetError::Refused);
    EXPECT_EQ(plat::connectTarget("127.1.2.3", &a), plat::NetError::None);
}

}  // namespace
}  // namespace orvi
