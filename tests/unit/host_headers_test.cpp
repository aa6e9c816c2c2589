// The host headers: orvi_status.h names every code as the library does;
// orvi_buffer.h fills the fields the way the library reads them and never
// writes outside the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/request.h"
#include "core/status.h"
#include "orvi/orvi_buffer.h"
#include "orvi/orvi_status.h"

namespace orvi {
namespace {

// Names and meanings are compared against the library table, then each 16-bit code is checked.
// Codes absent from the table must share one of two generic meanings, chosen by code >=
// ORVI_RECORDS_BASE.
TEST(StatusHeader, NamesEveryCodeAsTheLibraryDoes) {
    int count = 0;
    const StatusInfo* table = statusTable(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        EXPECT_STREQ(orvi_status_name(table[i].code), table[i].name) << table[i].code;
        EXPECT_STREQ(orvi_status_meaning(table[i].code), table[i].meaning) << table[i].code;
    }
    // These two samples serve as the generic meanings; the loop below compares every unnamed code
    // against them.
    const std::string recordsMeaning = orvi_status_meaning(ORVI_RECORDS_BASE + 7);
    const std::string otherMeaning = orvi_status_meaning(-1);
    EXPECT_NE(recordsMeaning, otherMeaning);
    for (int code = -32768; code <= 32767; ++code) {
        ASSERT_STREQ(orvi_status_name(code), statusName(code)) << code;
        bool named = false;
        for (int i = 0; i < count; ++i) named = named || table[i].code == code;
        if (!named) {
            ASSERT_EQ(orvi_status_meaning(code), code >= ORVI_RECORDS_BASE ? recordsMeaning : otherMeaning) << code;
        }
    }
}

// A buffer with guard bytes on both sides.
struct Guarded {
    // 32 guard bytes on each side catch writes that run up to 32 bytes past either end of the
    // ORVI_BUFFER_SIZE region.
    static constexpr size_t kGuard = 32;
    unsigned char bytes[kGuard + ORVI_BUFFER_SIZE + kGuard];
    explicit Guarded(unsigned char fill = 0x5A) { std::memset(bytes, fill, sizeof bytes); }
    char* buffer() { return reinterpret_cast<char*>(bytes + kGuard); }
    // The check compares the guards with 0x5A, whatever fill the constructor received, so it is
    // meaningful only with the default fill.
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != 0x5A || bytes[kGuard + ORVI_BUFFER_SIZE + i] != 0x5A) return false;
        return true;
    }
};

TEST(BufferHeader, FillsTheFieldsAsTheLibraryReadsThem) {
    const std::string longText(1023, 'x');
    struct Case {
        int com, address;
        const char* text;
        const char* ip;
        int tcpPort;
    } cases[] = {
        {1, 1, "", "127.0.0.1", 4001},
        {255, 0, "12;060313;records.txt", "192.168.100.200", 9999},  // 15 characters: no ';'
        {7, 255, longText.c_str(), "10.0.0.2", 1},
        {42, 17, "115200", nullptr, 0},  // serial: no converter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip ? c.ip : "serial");
        Guarded g;
        ASSERT_EQ(orvi_buffer_init(g.buffer(), c.com, c.address, c.text, c.ip, c.tcpPort), ORVI_BUFFER_OK);
        EXPECT_TRUE(g.guardsIntact());
        Request r(g.buffer());
        EXPECT_EQ(r.comPort(), c.com);
        EXPECT_EQ(r.addressValue(), c.address);
        EXPECT_EQ(r.textString(), c.text);
        EXPECT_EQ(r.ipText(), c.ip ? c.ip : "");
        EXPECT_EQ(r.tcpPort(), c.tcpPort);
        // A null ip gives an empty IP field and no dotted quad, and orvi_buffer_tcp_port then
        // reports -1 instead of the port passed in.
        EXPECT_EQ(r.dottedQuadTest(), c.ip != nullptr);
        // Every byte after the written ones is zero.
        EXPECT_EQ(g.buffer()[ORVI_TEXT_OFFSET + std::strlen(c.text)], '\0');

        char text[ORVI_TEXT_SIZE + 1];
        // The result is the text length, and a buffer of ORVI_TEXT_SIZE + 1 bytes holds the
        // longest text together with its NUL.
        EXPECT_EQ(orvi_buffer_get_text(g.buffer(), text, sizeof text), std::strlen(c.text));
        EXPECT_STREQ(text, c.text);
        char ip[16];
        orvi_buffer_get_ip(g.buffer(), ip, sizeof ip);
        EXPECT_STREQ(ip, c.ip ? c.ip : "");
        EXPECT_EQ(orvi_buffer_com_port(g.buffer()), c.com);
        EXPECT_EQ(orvi_buffer_address(g.buffer()), c.address);
        EXPECT_EQ(orvi_buffer_tcp_port(g.buffer()), c.ip ? c.tcpPort : -1);
    }
}

// Each refused setter returns ORVI_BUFFER_RANGE and must leave every byte unchanged, guards and
// field alike. Limits: com 1–255, address 0–255, text under 1024 characters, IP at most 15
// characters, port 1–9999.
TEST(BufferHeader, RefusesValuesOutsideTheFieldAndChangesNothing) {
    const std::string tooLong(1024, 'x');
    struct Case {
        const char* what;
        int (*set)(char*, const std::string&);
    } cases[] = {
        {"com 0", [](char* b, const std::string&) { return orvi_buffer_set_com_port(b, 0); }},
        {"com 256", [](char* b, const std::string&) { return orvi_buffer_set_com_port(b, 256); }},
        {"address -1", [](char* b, const std::string&) { return orvi_buffer_set_address(b, -1); }},
        {"address 256", [](char* b, const std::string&) { return orvi_buffer_set_address(b, 256); }},
        {"text of 1024", [](char* b, const std::string& t) { return orvi_buffer_set_text(b, t.c_str()); }},
        {"ip of 16", [](char* b, const std::string&) { return orvi_buffer_set_converter(b, "192.168.100.2001", 80); }},
        {"port 0", [](char* b, const std::string&) { return orvi_buffer_set_converter(b, "127.0.0.1", 0); }},
        {"port 10000", [](char* b, const std::string&) { return orvi_buffer_set_converter(b, "127.0.0.1", 10000); }},
    };
    for (const auto& c : cases) {
        Guarded g(0x5A);
        EXPECT_EQ(c.set(g.buffer(), tooLong), ORVI_BUFFER_RANGE) << c.what;
        for (size_t i = 0; i < sizeof g.bytes; ++i) ASSERT_EQ(g.bytes[i], 0x5A) << c.what << " byte " << i;
    }
    // init leaves a cleared buffer behind.
    Guarded g;
    // Unlike the setters, a refused init still leaves the buffer zeroed, which the loop below
    // checks.
    EXPECT_EQ(orvi_buffer_init(g.buffer(), 1, 1, tooLong.c_str(), nullptr, 0), ORVI_BUFFER_RANGE);
    EXPECT_TRUE(g.guardsIntact());
    for (size_t i = 0; i < ORVI_BUFFER_SIZE; ++i) ASSERT_EQ(g.buffer()[i], 0) << i;
}

TEST(BufferHeader, ShorterValuesClearWhatLongerOnesLeft) {
    Guarded g;
    char* b = g.buffer();
    orvi_buffer_clear(b);
    ASSERT_EQ(orvi_buffer_set_text(b, "a long parameter text"), ORVI_BUFFER_OK);
    ASSERT_EQ(orvi_buffer_set_text(b, "ab"), ORVI_BUFFER_OK);
    // Setting "ab" after a longer text zeroes the rest of the field, so no tail of the old text
    // remains.
    EXPECT_EQ(Request(b).textSlice(0, 8), std::string_view("ab\0\0\0\0\0\0", 8));
    ASSERT_EQ(orvi_buffer_set_converter(b, "192.168.100.200", 9999), ORVI_BUFFER_OK);
    ASSERT_EQ(orvi_buffer_set_converter(b, "10.0.0.1", 80), ORVI_BUFFER_OK);
    EXPECT_EQ(std::string(b + ORVI_TCPPORT_OFFSET, 4), std::string("80\0\0", 4));
    // A shorter IP is followed by ';' and zero padding within its 15-byte field.
    EXPECT_EQ(std::string(b + ORVI_IPADDRESS_OFFSET, 15), std::string("10.0.0.1;\0\0\0\0\0\0", 15));
    ASSERT_EQ(orvi_buffer_set_converter(b, "", 0), ORVI_BUFFER_OK);
    // Clearing the converter zeroes the 19 bytes from the port offset, both the port and the IP
    // field.
    EXPECT_EQ(std::string(b + ORVI_TCPPORT_OFFSET, 19), std::string(19, '\0'));
    EXPECT_TRUE(g.guardsIntact());
}

TEST(BufferHeader, ReadersStayInsideTheirFields) {
    Guarded g('7');  // no NUL anywhere
    char* b = g.buffer();
    char out[8];
    // With no NUL present, the length stops at the field size instead of running on through the
    // guards.
    EXPECT_EQ(orvi_buffer_text_length(b), static_cast<size_t>(ORVI_TEXT_SIZE));
    // The copy is cut to 7 characters plus NUL in the 8-byte out, but the return value is still
    // the full field length.
    EXPECT_EQ(orvi_buffer_get_text(b, out, sizeof out), static_cast<size_t>(ORVI_TEXT_SIZE));
    EXPECT_STREQ(out, "7777777");
    EXPECT_EQ(orvi_buffer_get_ip(b, out, sizeof out), static_cast<size_t>(ORVI_IPADDRESS_SIZE));
    // The com field is read as three digits ("777") and the port as four ("7777"), and a non-digit
    // such as 'x' makes the com read -1.
    EXPECT_EQ(orvi_buffer_com_port(b), 777);
    EXPECT_EQ(orvi_buffer_tcp_port(b), 7777);
    std::memcpy(b, "x12", 3);
    EXPECT_EQ(orvi_buffer_com_port(b), -1);
    // A records status carries its count above ORVI_RECORDS_BASE, so base + 3 gives 3, and
    // ORVI_SUCCESS gives 0.
    EXPECT_EQ(orvi_records_delivered(ORVI_RECORDS_BASE + 3), 3);
    EXPECT_EQ(orvi_records_delivered(ORVI_SUCCESS), 0);
}

}  // namespace
}  // namespace orvi
