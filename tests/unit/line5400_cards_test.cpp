// Line 5400 on the fake platform: card entries, the blacklist and the card
// records.
#include "drivers/line5400/line5400.h"
#include "tests/unit/line5400_fixture.h"
#include "tests/support/reply_table.h"

namespace orvi::test5400 {
namespace {

// One 20-byte card entry as framed for 12345678;5;LI;061231;x;...;1: the number 00 BC 61 4E
// (12345678), attribute 05, the name LI padded to eight bytes, date digits 06 12 31, then FF FF FF
// FF for the x field.
const char* kEntry = "00 BC 61 4E 05 4C 49 00 20 20 20 20 20 06 12 31 FF FF FF FF";

// Each frame is 01, 0B, a length counting the command and its data, then the command. For A0 that
// length is 0x19 = 25 = 1 + the 20-byte entry + a 4-byte value (1000 = 00 00 03 E8). A last field
// of 0 sets bit 7 of the attribute (05 becomes 85). A name longer than eight characters is cut to
// eight, and a four-digit date is padded with 00. RegisterCardDr puts 70000 in two bytes as 11 70,
// since 70000 - 65536 = 4464 = 0x1170.
TEST_F(Line5400Test, CardEntryFrames) {
    const std::string entry = kEntry;
    const struct {
        int16_t (*op)(char*, int32_t);
        const char* text;
        std::string frame;  // empty: 104, nothing sent
    } cases[] = {
        {::RegisterCard, "12345678;5;LI;061231;x;1000;1", "01 0B 19 A0 " + entry + " 00 00 03 E8"},
        {::RegisterCard, "12345678;5;LI;061231;x;1000;0",
         "01 0B 19 A0 00 BC 61 4E 85 4C 49 00 20 20 20 20 20 06 12 31 FF FF FF FF 00 00 03 E8"},
        {::RegisterCard, "1;0;ABCDEFGHIJ;0612;;0;1",
         "01 0B 19 A0 00 00 00 01 00 41 42 43 44 45 46 47 48 06 12 00 FF FF FF FF 00 00 00 00"},
        {::RegisterCard, "12345678;5;LI;061231;x;1000", ""},
        {::RegisterCard, ";5;LI;061231;x;1000;1", ""},     // no card number
        {::RegisterCard, "12345678;128;LI;061231;x;1000;1", ""},  // attribute would set the flag bit
        {::RegisterCard, "12345678;-1;LI;061231;x;1000;1", ""},
        {::RegisterCardDr, "12345678;5;LI;061231;x;1000;1;70000", "01 0B 1B A2 " + entry + " 00 00 03 E8 11 70"},
        {::RegisterCardDr, "12345678;5;LI;061231;x;1000;1", ""},
        {::ChangeCard, "12345678;5;LI;061231;x;1", "01 0B 15 C0 " + entry},
        {::ChangeCard, "12345678;5;LI;061231;x", ""},
        {::UnRegisterCard, "305419896", "01 0B 05 C1 12 34 56 78"},
        {::UnRegisterCard, "", ""},
        {::DownloadBlackListEx, "305419896", "01 0B 05 A3 12 34 56 78"},
        {::DownloadBlackListEx, " x", ""},
        {::DelBlackListEx, "305419896", "01 0B 05 A4 12 34 56 78"},
    };
    // callOnce gives every case a fresh model. A missing, empty, out-of-range or non-numeric field
    // must be refused with 104 before any byte goes out.
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        const test::OneCall r = test::callOnce(5400, std::make_shared<Model>(Model::Options{}), c.op, c.text);
        if (!c.frame.empty()) {
            EXPECT_EQ(r.status, 105);
            // The table lists frames without their exclusive-or check byte, so it is appended
            // here.
            EXPECT_EQ(toHex(r.written), toHex(withCheck(c.frame)));
        } else {
            EXPECT_EQ(r.status, 104);
            EXPECT_TRUE(r.written.empty());
        }
    }
}

// formatCardRecord prints numbers in fixed decimal widths and the attribute without bit 7. The
// name loses its padding, and dates and the FF field print as lowercase hex. The last flag is 1
// when bit 7 is clear and 0 when it is set.
TEST(Line5400Format, CardRecords) {
    const auto kind2 = hexBytes(std::string(kEntry) + " 00 00");
    EXPECT_EQ(line5400::formatCardRecord(2, kind2.data()), "12345678;005;LI;061231;ffffffff;1;");
    // Account part: 1000, 7, 5, then 1..6; attribute with bit 7 set.
    const std::string account = "00 00 03 E8 00 00 00 07 05 00 01 00 02 00 03 00 04 00 05 00 06";
    // Number 0x2A prints as 42 and attribute 0x85 as 005 with a last 0. The two 00 bytes after 01
    // 02 03 04 never appear. The six 16-bit values print as three 8-digit, one 3-digit and two
    // 5-digit fields.
    const auto kind1 = hexBytes("00 00 00 2A 85 41 42 43 44 45 46 47 48 0A 0B 0C 01 02 03 04 00 00 " + account);
    EXPECT_EQ(line5400::formatCardRecord(1, kind1.data()),
              "00000042;005;ABCDEFGH;0a0b0c;01020304;00001000;00000007;005;00000001;00000002;00000003;004;00005;00006;0;");
    // Kind 3 reads its first four bytes as signed, so FF FF FF FF prints as -0000001.
    const auto kind3 = hexBytes("FF FF FF FF " + account);
    EXPECT_EQ(line5400::formatCardRecord(3, kind3.data()),
              "-0000001;00001000;00000007;005;00000001;00000002;00000003;004;00005;00006;");
    // In kind 4, 00 00 01 00 reads big-endian as 256, and an unknown kind (7) yields an empty
    // string.
    const auto kind4 = hexBytes("00 00 00 2A 05 00 00 01 00");
    EXPECT_EQ(line5400::formatCardRecord(4, kind4.data()), "00000042;005;00000256;1;");
    EXPECT_EQ(line5400::formatCardRecord(7, kind4.data()), "");
}

// ChangeCard replaces attribute, name, date and flag but keeps the value 1000 from RegisterCardDr,
// as the kind-4 read shows. After UnRegisterCard the lookup gives 198 and an empty text.
TEST_F(Line5400Test, CardsRoundTripThroughTheModel) {
    attach();
    ASSERT_EQ(::RegisterCardDr(Buffer("001", "001", "12345678;5;LI;061231;x;1000;1;70000").raw, 5400), 105);
    ASSERT_EQ(::ChangeCard(Buffer("001", "001", "12345678;6;WANG;0a0b0c;x;0").raw, 5400), 105);
    Buffer ex("001", "001", "4;12345678");
    EXPECT_EQ(::GetRegInfoEx(ex.raw, 5400), 105);
    EXPECT_EQ(ex.text(), "12345678;006;00001000;0;");
    Buffer two("001", "001", "2;12345678");
    EXPECT_EQ(::GetRegInfoEx(two.raw, 5400), 105);
    EXPECT_EQ(two.text(), "12345678;006;WANG;0a0b0c;ffffffff;0;");
    ASSERT_EQ(::UnRegisterCard(Buffer("001", "001", "12345678").raw, 5400), 105);
    Buffer gone("001", "001", "2;12345678");
    EXPECT_EQ(::GetRegInfoEx(gone.raw, 5400), 198);
    EXPECT_EQ(gone.text(), "");
}

TEST_F(Line5400Test, GetRegInfoExRefusals) {
    auto peer = script({withCheck("01 0B 06 A9 02 00 BC 61 4E")});  // a kind-2 record of 4 bytes
    // Kind 5 and a missing or empty card number are refused before anything is sent.
    EXPECT_EQ(::GetRegInfoEx(Buffer("001", "001", "5;12345678").raw, 5400), 104);
    EXPECT_EQ(::GetRegInfoEx(Buffer("001", "001", "2").raw, 5400), 104);
    EXPECT_EQ(::GetRegInfoEx(Buffer("001", "001", "2;").raw, 5400), 104);
    EXPECT_TRUE(peer->received().empty());
    // The scripted reply holds 4 record bytes where a kind-2 record takes 22. It is refused with
    // 104 and the text keeps the request. With the script used up, the next call gets 100.
    Buffer b("001", "001", "2;12345678");
    EXPECT_EQ(::GetRegInfoEx(b.raw, 5400), 104);
    EXPECT_EQ(b.text(), "2;12345678");
    EXPECT_EQ(toHex(peer->received()), toHex(withCheck("01 0B 06 A9 02 00 BC 61 4E")));
    EXPECT_EQ(::GetRegInfoEx(b.raw, 5400), 100);
}

// A whole kind-2 reply has length 0x18 = 24: A9, the kind byte and the 22-byte record. Length 2
// carries no record (198). A length of 0, or one past the record buffer, gives 104, and a reply
// stopping short of its length gives 100.
TEST_F(Line5400Test, GetRegInfoExReplyChecks) {
    const struct {
        std::vector<uint8_t> reply;
        int status;
    } cases[] = {
        {withCheck("01 0B 02 A9 02"), 198},
        {hexBytes("01 0B 02 A9 02 00"), 109},
        {withCheck("01 0B 00 A9 02"), 104},
        {withCheck("01 0B FF A9 02"), 104},  // more than the record buffer
        {hexBytes("01 0B 18 A9 02 00 BC"), 100},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(toHex(c.reply));
        EXPECT_EQ(test::callOnce(5400, test::replying(c.reply), ::GetRegInfoEx, "2;1").status, c.status);
    }
}

// Page 0 returns 219 and page 1 returns 211, that is 200 plus 19 and 11 records. Together the two
// files hold one line per card, in order.
TEST_F(Line5400Test, GetRegInfoXPages) {
    Model::Options o;
    o.cards = 30;
    attach(o);
    Buffer b("001", "001", "0;0;" + file("k0.txt"));
    EXPECT_EQ(::GetRegInfoX(b.raw, 5400), 219);
    const auto w = written();
    // The first seven written bytes are the request: AA, kind 0, page 0 and the check byte.
    EXPECT_EQ(toHex(std::vector<uint8_t>(w.begin(), w.begin() + 7)),
              toHex(withCheck("01 0B 03 AA 00 00")));
    Buffer p1("001", "001", "0;1;" + file("k0b.txt"));
    EXPECT_EQ(::GetRegInfoX(p1.raw, 5400), 211);
    const std::string all = readFile(file("k0.txt")) + readFile(file("k0b.txt"));
    std::string expected;
    for (size_t i = 0; i < 30; ++i) {
        auto c = Model::cardAt(i);
        char line[200];
        // Each line mirrors card i as the model stores it: name C<i>, date 0612 plus i in two hex
        // digits, and fixed values 11 to 55. The flag is 0 when the attribute's bit 7 is set.
        std::snprintf(line, sizeof line,
                      "%08u;%03d;C%zu;0612%02zx;ffffffff;%08u;%08u;%03d;%08d;00000011;00000022;033;00044;00055;%d;\n",
                      c.number, c.attribute & 0x7F, i, i, c.value, c.number % 1000, c.attribute & 0x7F, c.extra,
                      c.attribute & 0x80 ? 0 : 1);
        expected += line;
    }
    EXPECT_EQ(all, expected);
    Buffer none("001", "001", "4;2;" + file("none.txt"));
    // Kind 4, page 2 ends in 198 without creating the file.
    EXPECT_EQ(::GetRegInfoX(none.raw, 5400), 198);
    EXPECT_FALSE(fs::exists(file("none.txt")));
    EXPECT_EQ(::GetRegInfoX(Buffer("001", "001", "0;1").raw, 5400), 104);
}

// Here the length takes two bytes: 00 1B = 27 covers AA, the bytes 00 00 00 01 and one 22-byte
// record. Removing the file first makes its existence reflect this call only. It is created empty
// on 198 and not at all on a refused or cut reply.
TEST_F(Line5400Test, GetRegInfoXReplyChecks) {
    const std::string rec = std::string(kEntry) + " 00 00";
    const struct {
        const char* name;
        const char* fields;
        std::vector<uint8_t> reply;
        int status;
        bool file;
    } cases[] = {
        {"one kind-2 record", "2;0;", withCheck("01 0B 00 1B AA 00 00 00 01 " + rec), 201, true},
        {"kind outside 0..4", "9;0;", withCheck("01 0B 00 1B AA 00 00 00 01 " + rec), 198, true},
        {"no records", "2;0;", withCheck("01 0B 00 05 AA 00 00 00 00"), 198, true},
        {"not whole records", "2;0;", withCheck("01 0B 00 1C AA 00 00 00 01 00 " + rec), 104, false},
        {"beyond the buffer", "2;0;", withCheck("01 0B 04 1B AA 00 00"), 104, false},
        {"check byte", "2;0;", hexBytes("01 0B 00 1B AA 00 00 00 01 " + rec + " 00"), 109, false},
        {"continuation cut", "2;0;", hexBytes("01 0B 00 1B AA 00 00 00 01"), 100, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file("x.txt"));
        const test::OneCall r = test::callOnce(5400, test::replying(c.reply), ::GetRegInfoX, c.fields + file("x.txt"));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(fs::exists(file("x.txt")), c.file);
        if (c.status == 201) {
            EXPECT_EQ(readFile(file("x.txt")), "12345678;005;LI;061231;ffffffff;1;\n");
        }
        if (c.status == 198 && c.file) {
            EXPECT_EQ(readFile(file("x.txt")), "");
        }
    }
}

// The first reply has length 0x0C: C7, three bytes and two 4-byte numbers, giving 202. Each whole
// reply gets a receipt 99 C7 repeating the two bytes before the numbers (00 07, then 00 08). The
// empty script entry leaves that first receipt unanswered.
TEST_F(Line5400Test, UploadBlackList) {
    auto peer = script({withCheck("01 0B 0C C7 00 00 07 00 00 00 01 00 00 00 02"), {},
                        withCheck("01 0B 04 C7 00 00 08")});
    Buffer b("001", "001", "0");
    EXPECT_EQ(::UploadBlackList25Ex(b.raw, 5400), 202);
    EXPECT_EQ(b.text(), "00000001;00000002;");
    Buffer e("001", "001", "1");
    EXPECT_EQ(::UploadBlackList25Ex(e.raw, 5400), 200);
    EXPECT_EQ(e.text(), "");
    EXPECT_EQ(toHex(peer->received()), toHex(withCheck("01 0B 02 C7 00")) + " " +
                                           toHex(withCheck("01 0B 04 99 C7 00 07")) + " " +
                                           toHex(withCheck("01 0B 02 C7 01")) + " " +
                                           toHex(withCheck("01 0B 04 99 C7 00 08")));
}

// On any failure only the request goes out and no receipt follows. Cut replies give 162 here
// rather than 100.
TEST_F(Line5400Test, UploadBlackListFailuresSendNoReceipt) {
    const struct {
        std::vector<uint8_t> reply;
        int status;
    } cases[] = {
        {withCheck("01 0B 0B C7 00 00 07 00 00 00 01 00 00 00"), 104},  // not whole numbers
        {withCheck("01 0B 02 C7 00 00 07"), 104},                      // negative continuation
        {withCheck("01 0B 03 C7 00 00"), 104},                         // no check byte
        {hexBytes("01 0B 03 C7 00 00"), 162},                          // head cut
        {hexBytes("01 0B 08 C7 00 00 07 00 00 00 01 00"), 109},
        {hexBytes("01 0B 08 C7 00 00 07 00 00 00"), 162},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(toHex(c.reply));
        const test::OneCall r = test::callOnce(5400, test::replying(c.reply), ::UploadBlackList25Ex, "1");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(toHex(r.written), toHex(withCheck("01 0B 02 C7 01")));
    }
}

// Deleting 900000 and adding 7 leaves 30 numbers. The first call returns 25 (225) and the next
// returns 900026 to 900029 and 7 (205). Asking with 0 again returns a full 25.
TEST_F(Line5400Test, BlacklistThroughTheModel) {
    Model::Options o;
    o.blacklist = 30;
    attach(o);
    ASSERT_EQ(::DownloadBlackListEx(Buffer("001", "001", "7").raw, 5400), 105);
    ASSERT_EQ(::DelBlackListEx(Buffer("001", "001", "900000").raw, 5400), 105);
    Buffer b("001", "001", "1");
    EXPECT_EQ(::UploadBlackList25Ex(b.raw, 5400), 225);
    EXPECT_EQ(b.text().substr(0, 18), "00900001;00900002;");
    EXPECT_EQ(::UploadBlackList25Ex(b.raw, 5400), 205);
    EXPECT_EQ(b.text(), "00900026;00900027;00900028;00900029;00000007;");
    Buffer again("001", "001", "0");
    EXPECT_EQ(::UploadBlackList25Ex(again.raw, 5400), 225);
}

}  // namespace
}  // namespace orvi::test5400
