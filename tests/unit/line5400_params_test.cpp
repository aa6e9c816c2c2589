// Line 5400 on the fake platform: the parameter block, the rate table and
// the server search.
#include "drivers/line5400/line5400.h"
#include "tests/unit/line5400_fixture.h"
#include "tests/support/reply_table.h"
#include "tests/support/oracles/line5400.h"

namespace orvi::test5400 {
namespace {

// Eight hh:mm times joined by '-', the form field 14 takes.
const char* kTimes = "07:30-08:30-11:00-12:30-17:00-18:30-21:00-22:00";

// The 15 text fields of SetParams, field 4 and field 14 as given.
std::string paramsText(const std::string& field4 = "1", const std::string& field14 = kTimes) {
    // Counting from 0, field 4 is the flag and field 14 the times. The other values are distinct,
    // so each can be found in the frame.
    return "1;100000;200;3;" + field4 + ";1:2:3:4:5:6:7:8:9:10;6;5:6;8:9:10:11;9;10:20:30:40;11:12:13:14;12:13:14:15;" +
           "13:14:15:16;" + field14;
}

// The frame is 01 0B, length 0x82 = 130 (B2 and 129 data bytes), then the check. Bytes 4 to 6 hold
// fields 0, 6 and 9, and field 7 fills four 32-bit slots, padded with zeros. A time packs as hours
// shifted left 11 plus minutes shifted left 5, with the low five bits set. For example, 07:30 is
// 0x3800 + 0x3C0 + 0x1F = 0x3BDF.
TEST_F(Line5400Test, SetParamsBlock) {
    attach();
    Buffer b("001", "001", paramsText());
    EXPECT_EQ(::SetParams(b.raw, 5400), 105);
    const auto f = written();
    ASSERT_EQ(f.size(), 134u);
    EXPECT_EQ(toHex({f.begin(), f.begin() + 7}), "01 0B 82 B2 01 06 09");
    EXPECT_EQ(toHex({f.begin() + 7, f.begin() + 23}), "00 00 00 05 00 00 00 06 00 00 00 00 00 00 00 00");
    EXPECT_EQ(toHex({f.begin() + 63, f.begin() + 67}), "00 01 86 A0");
    EXPECT_EQ(toHex({f.begin() + 67, f.begin() + 83}), "3B DF 43 DF 58 1F 63 DF 88 1F 93 DF A8 1F B0 1F");
    EXPECT_EQ(toHex({f.begin() + 115, f.begin() + 133}),
              "00 00 00 C8 03 08 09 0A 0B 0B 0C 0D 0E 0D 0E 0F 10 01");
    EXPECT_EQ(f[133], withCheck(std::vector<uint8_t>(f.begin(), f.begin() + 133)).back());
    EXPECT_TRUE(noParitySwitch());
}

// Byte 132 is 0 only for a flag of exactly 0; 00 and an empty field both give 1. Hours past 31 or
// minutes past 63 do not fit their bits.
TEST_F(Line5400Test, SetParamsFlagAndRefusals) {
    const struct {
        std::string text;
        int status;
        int byte132;
    } cases[] = {
        {paramsText("0"), 105, 0},
        {paramsText("00"), 105, 1},
        {paramsText(""), 105, 1},
        {paramsText("1", "07:30-08:30"), 105, 1},  // missing times read as 00:00
        {paramsText("1", "32:00"), 104, -1},        // hours spill into the minutes' neighbour
        {paramsText("1", "07:64"), 104, -1},
        {paramsText().substr(0, paramsText().rfind(';')), 104, -1},  // 14 fields
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        const test::OneCall r = test::callOnce(5400, std::make_shared<Model>(Model::Options{}), ::SetParams, c.text);
        EXPECT_EQ(r.status, c.status);
        const auto& f = r.written;
        if (c.byte132 < 0) {
            EXPECT_TRUE(f.empty());
        } else {
            ASSERT_EQ(f.size(), 134u);
            EXPECT_EQ(f[132], c.byte132);
        }
    }
}

// GetParams prints the block in its own order. Fields 12 and 10 come back as 8-digit numbers and
// fields 8, 11 and 13 as 3-digit ones, followed by two zero numbers.
TEST_F(Line5400Test, SetParamsThenGetParams) {
    attach();
    Buffer set("001", "001", paramsText());
    ASSERT_EQ(::SetParams(set.raw, 5400), 105);
    Buffer get("001", "001", "0");
    EXPECT_EQ(::GetParams(get.raw, 5400), 105);
    EXPECT_EQ(get.text(),
              "001;006;009;00000005:00000006:00000000:00000000;"
              "00000001:00000002:00000003:00000004:00000005:00000006:00000007:00000008:00000009:00000010;"
              "00100000;07:30-08:30-11:00-12:30-17:00-18:30-21:00-22:00;"
              "00000012:00000013:00000014:00000015;00000010:00000020:00000030:00000040;00000200;003;"
              "008:009:010:011;011:012:013:014;013:014:015:016;001;00000000;00000000;");
}

// The text GetParams writes without a whole reply: every field zero, in its printed width.
std::string zeroParams() {
    std::string s = "000;000;000;";
    auto numbers = [&](int n) {
        for (int i = 0; i < n; ++i) s += std::string("00000000") + (i + 1 < n ? ":" : ";");
    };
    numbers(4);
    numbers(10);
    numbers(1);
    s += "00:00-00:00-00:00-00:00-00:00-00:00-00:00-00:00;";
    numbers(4);
    numbers(4);
    numbers(1);
    s += "000;000:000:000:000;000:000:000:000;000:000:000:000;000;";
    numbers(1);
    numbers(1);
    return s;
}

// A silent model gives 162 and a bad check byte 109. In both cases the text is replaced by zeros
// rather than kept.
TEST_F(Line5400Test, GetParamsWithoutAWholeReplyShowsZeros) {
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent);
        fake::FakeScope scope;
        Model::Options o;
        o.silent = silent;
        o.badCheck = silent ? 0 : 1;
        scope->attachSerial(1, std::make_shared<Model>(o));
        Buffer open("001", "", "9600");
        ASSERT_EQ(::OpenComm(open.raw, 5400), 105);
        Buffer b("001", "001", "");
        EXPECT_EQ(::GetParams(b.raw, 5400), silent ? 162 : 109);
        EXPECT_EQ(b.text(), zeroParams());
    }
}

// The frame has length 0x12 = 18: C2, entry 3, 10, 20, the two 32-bit values, the bytes 1 to 5 and
// a trailing 00. The upload lists all 16 entries, each ending in |, and only entry 3 holds the
// values set.
TEST_F(Line5400Test, RateEntryRoundTrip) {
    attach();
    EXPECT_EQ(::SetRateEx(Buffer("001", "001", "3;10;20;1000;2000;1;2;3;4").raw, 5400), 104);
    EXPECT_TRUE(written().empty());
    Buffer set("001", "001", "3;10;20;1000;2000;1;2;3;4;5");
    EXPECT_EQ(::SetRateEx(set.raw, 5400), 105);
    EXPECT_EQ(writtenHex(), toHex(withCheck("01 0B 12 C2 03 0A 14 00 00 03 E8 00 00 07 D0 01 02 03 04 05 00")));
    Buffer up("001", "001", "");
    EXPECT_EQ(::UploadRateEx(up.raw, 5400), 105);
    std::string expected;
    for (int i = 0; i < 16; ++i) {
        char piece[64];
        std::snprintf(piece, sizeof piece, "%02d;000;000;00000000;00000000;000;000;000;000;000;|", i);
        expected += i == 3 ? "03;010;020;00001000;00002000;001;002;003;004;005;|" : piece;
    }
    EXPECT_EQ(up.text(), expected);
}

// Entries are numbered by position, so the 0x77 first byte never shows. Bytes 3 to 6 at FF print
// as signed -0000001.
TEST_F(Line5400Test, UploadRateExNumbersEntriesByPosition) {
    std::vector<uint8_t> reply = hexBytes(oracle::line5400::kRateHead);
    for (int i = 0; i < 16; ++i) {
        std::vector<uint8_t> e(16, 0);
        e[0] = 0x77;
        e[3] = 0xFF, e[4] = 0xFF, e[5] = 0xFF, e[6] = 0xFF;
        reply.insert(reply.end(), e.begin(), e.end());
    }
    reply.push_back(0);
    script({withCheck(reply)});
    Buffer b("001", "001", "");
    EXPECT_EQ(::UploadRateEx(b.raw, 5400), 105);
    EXPECT_EQ(writtenHex(), "01 0B 01 C3 C8");
    EXPECT_EQ(b.text().substr(0, 53), "00;000;000;-0000001;00000000;000;000;000;000;000;|01;");
}

TEST_F(Line5400Test, UploadRateExFailures) {
    auto reply = withCheck(std::vector<uint8_t>(261, 0x0B));
    // Index 261 is the check byte. Flipping it gives 109 and keeps the text, and with no reply
    // left the second call gets 162.
    reply[261] ^= 1;
    script({reply});
    Buffer b("001", "001", "keep");
    EXPECT_EQ(::UploadRateEx(b.raw, 5400), 109);
    EXPECT_EQ(b.text(), "keep");
    EXPECT_EQ(::UploadRateEx(b.raw, 5400), 162);
}

TEST_F(Line5400Test, SearchServer) {
    attach();
    Buffer b("001", "001", "");
    EXPECT_EQ(::SearchServer(b.raw, 5400), 105);
    EXPECT_EQ(writtenHex(), "01 0B 01 C5 CE");
    // A fresh scope with a silent model shows SearchServer returning 100 when nothing answers.
    fake::FakeScope scope;
    Model::Options o;
    o.silent = true;
    scope->attachSerial(1, std::make_shared<Model>(o));
    Buffer open("001", "", "9600");
    ASSERT_EQ(::OpenComm(open.raw, 5400), 105);
    EXPECT_EQ(::SearchServer(b.raw, 5400), 100);
}

}  // namespace
}  // namespace orvi::test5400
