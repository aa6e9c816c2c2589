// Line 2600 display messages (layout of the columns, the three tables) and
// the converter path on the fake platform.
#include <filesystem>

#include "drivers/line2600/line2600.h"
#include "kit/fields.h"
#include "tests/unit/line2600_fixture.h"
#include "tests/support/files.h"

namespace orvi::test2600 {
namespace {

using fake::hexBytes;
using fake::toHex;

// Copies the n bytes into a vector so that toHex formats them the same way it formats frames and
// tables.
std::string hexOf(const uint8_t* b, size_t n) { return toHex(std::vector<uint8_t>(b, b + n)); }
// Each byte is written as " 00" with a leading space, so the result can follow a non-empty hex
// string. For example, "41 20 B0 A1" + zeros(12) gives sixteen columns.
std::string zeros(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " 00";
    return s;
}

// The cases show how double-byte characters are handled. A lead byte that would land in the last
// column is written as a blank and begins the next line instead. With skipReturns set, CR LF is
// dropped. The 0x80 case shows that this byte is not taken as a lead byte, while 0xB0 still is.
TEST(Line2600Layout, Lines) {
    // Each case gives the input text, the offset to start from, the column count, whether returns
    // are skipped, the expected columns in hex, and the offset layoutMessageLine returns for the
    // next line.
    const struct {
        const char* name;
        std::string text;
        size_t from;
        int columns;
        bool skipReturns;
        std::string out;
        size_t next;
    } cases[] = {
        {"blank before a double-byte character", "A\xB0\xA1", 0, 16, true, "41 20 B0 A1" + zeros(12), 15},
        {"lead byte without room", "ABCDEFGHIJKLMNO\xB0\xA1", 0, 16, true,
         "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 20", 15},
        {"the next line starts with it", "ABCDEFGHIJKLMNO\xB0\xA1", 15, 16, true, "B0 A1" + zeros(14), 31},
        {"return skipped", "AB\r\nCD", 0, 16, true, "41 42 43 44" + zeros(11) + " 20", 17},
        {"return kept", "AB\r\nCD", 0, 16, false, "41 42 0D 0A 43 44" + zeros(10), 16},
        {"lead byte in the last column", "\r\nabcdefghijklmn\xB0\xA1", 0, 16, true,
         "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E B0 20", 16},
        {"fourteen columns", "ABC", 0, 14, true, "41 42 43" + zeros(11), 14},
        {"0x80 is a single byte", "\x80\xB0\xA1", 0, 4, true, "80 20 B0 A1", 3},
    };
    // A plain driver object is enough here, because laying out a line does not touch the port.
    Driver2600 d;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sixteen bytes is the widest column count in the table. Only the first c.columns bytes
        // are compared, so in the 14- and 4-column cases the rest stay unchecked.
        uint8_t out[16];
        size_t next = d.layoutMessageLine(c.text, c.from, c.columns, c.skipReturns, out);
        EXPECT_EQ(hexOf(out, static_cast<size_t>(c.columns)), c.out);
        EXPECT_EQ(next, c.next);
    }
}

TEST(Line2600Calendar, DayOfYear) {
    EXPECT_EQ(fields::dayOfYear(2006, 1, 1), 1);
    EXPECT_EQ(fields::dayOfYear(2006, 12, 31), 365);
    EXPECT_EQ(fields::dayOfYear(2004, 12, 31), 366);
    // 2000 is divisible by 400, so it is a leap year: 31 + 29 = 60.
    EXPECT_EQ(fields::dayOfYear(2000, 2, 29), 60);
    // 1900 is divisible by 100 but not by 400, so 29 February is rejected with 0, just like the
    // impossible dates below.
    EXPECT_EQ(fields::dayOfYear(1900, 2, 29), 0);
    EXPECT_EQ(fields::dayOfYear(2006, 2, 30), 0);
    EXPECT_EQ(fields::dayOfYear(2006, 13, 1), 0);
    EXPECT_EQ(fields::dayOfYear(2006, 0, 1), 0);
    EXPECT_EQ(fields::dayOfYear(2006, 4, 0), 0);
}

// Message number 1 is stored in slot 0. The hex field becomes the first four of sixteen header
// bytes, and the text is padded with zeros to 48 bytes (5 + 43).
TEST_F(Line2600Test, CommonMessage) {
    attach();
    Buffer b("001", "001", "1;01020304;Hello");
    EXPECT_EQ(::DownLoadCommMsgEx(b.raw, 2600), 105);
    auto st = model->station(1);
    ASSERT_EQ(st.common.count(0), 1u);
    EXPECT_EQ(hexOf(st.common[0].header.data(), 16), "01 02 03 04" + zeros(12));
    EXPECT_EQ(toHex(st.common[0].text), "48 65 6C 6C 6F" + zeros(43));
    auto f = model->frames();
    // The message goes out as four 23-byte frames. Byte 2, the byte framesWithCommand reads, is
    // 0x9B, and the last byte of the six-byte prefix counts the frames 0 to 3.
    ASSERT_EQ(f.size(), 4u);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(f[n].size(), 23u);
        EXPECT_EQ(toHex({f[n].begin(), f[n].begin() + 6}), "01 14 9B 00 00 0" + std::to_string(n));
    }
    // The operation ends with the 0xFB release byte.
    EXPECT_EQ(written().back().byte, 0xFB);
}

TEST_F(Line2600Test, PersonalMessage) {
    attach();
    Buffer b("001", "001", "5;123456;01020304;Hi\r\nthere");
    EXPECT_EQ(::DownLoadMsgEx(b.raw, 2600), 105);
    auto st = model->station(1);
    ASSERT_EQ(st.personal.count(4), 1u);
    // The card number 123456 is 0x0001E240, so it fills the first four header bytes high byte
    // first. The hex field follows.
    EXPECT_EQ(hexOf(st.personal[4].header.data(), 16), "00 01 E2 40 01 02 03 04" + zeros(8));
    // The first 23 characters cover eight bytes. They show "Hithere" with the CR LF removed, then
    // a zero.
    EXPECT_EQ(toHex(st.personal[4].text).substr(0, 23), "48 69 74 68 65 72 65 00");
}

// Type 2010 sends common messages with command 0xB7, four frames each. Message 10 lands in slot 9,
// and DeleteAllCommMsgEx then empties the table.
TEST_F(Line2600Test, Type2010CommonMessagesUseTheirCommands) {
    attach({}, 2010);
    Buffer b("001", "001", "10;00000000;X");
    EXPECT_EQ(::DownLoadCommMsgEx(b.raw, 2010), 105);
    EXPECT_EQ(framesWithCommand(0xB7), 4);
    EXPECT_EQ(model->station(1).common.count(9), 1u);
    Buffer d("001", "001", "");
    EXPECT_EQ(::DeleteAllCommMsgEx(d.raw, 2010), 105);
    EXPECT_EQ(model->station(1).common.size(), 0u);
}

TEST_F(Line2600Test, DayMessages) {
    const struct {
        const char* date;
        int index;
    } cases[] = {{"20060101", 0}, {"20061231", 364}, {"20041231", 365}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.date);
        // A fresh model is attached for each date, so frames() holds only this case's four frames.
        attach();
        Buffer b("001", "001", std::string(c.date) + ";ABCDEFGHIJKLMN\r\nX");
        EXPECT_EQ(::DownLoadMsg365Ex(b.raw, 2600), 105);
        auto st = model->station(1);
        ASSERT_EQ(st.day.count(c.index), 1u);
        auto& text = st.day[c.index].text;
        ASSERT_EQ(text.size(), 62u);
        // Returns are sent as bytes after the first frame.
        EXPECT_EQ(toHex({text.begin() + 12, text.begin() + 18}), "4D 4E 0D 0A 58 00");
        auto f = model->frames();
        ASSERT_EQ(f.size(), 4u);
        EXPECT_EQ(f[0][6], 0);
        EXPECT_EQ(f[0][7], 0);
        // Bytes 3 and 4 of the first frame carry the day index, high byte first.
        EXPECT_EQ(f[0][3] << 8 | f[0][4], c.index);
        Buffer close("001", "", "");
        ::CloseComm(close.raw, 2600);
    }
}

TEST_F(Line2600Test, MessageFailures) {
    attach();
    // Every rejected request, including the oversized indexes and card number below, must fail
    // with 104 before any byte reaches the port. The empty log checked after them shows this.
    for (const char* date : {"20060230;x", "20061301;x", "20060000;x", "abcd0101;x"}) {
        Buffer b("001", "001", date);
        EXPECT_EQ(::DownLoadMsg365Ex(b.raw, 2600), 104) << date;
    }
    Buffer c("001", "001", "11;01020304;x");
    EXPECT_EQ(::DownLoadCommMsgEx(c.raw, 2600), 104);
    Buffer p("001", "001", "101;1;01020304;x");
    EXPECT_EQ(::DownLoadMsgEx(p.raw, 2600), 104);
    Buffer card("001", "001", "1;1234567890;01020304;x");
    EXPECT_EQ(::DownLoadMsgEx(card.raw, 2600), 104);
    EXPECT_TRUE(written().empty());

    Model::Options o;
    o.noEcho = true;
    model->setOptions(o);
    Buffer m("001", "001", "1;01020304;x");
    // With the model giving no echo, sending a message fails with 160 and deleting all messages
    // fails with 162.
    EXPECT_EQ(::DownLoadCommMsgEx(m.raw, 2600), 160);
    Buffer d("001", "001", "");
    EXPECT_EQ(::DeleteAllCommMsgEx(d.raw, 2600), 162);

    o.noEcho = false;
    o.flags = 0x01;
    model->setOptions(o);
    clearLog();
    // With flags 0x01 set, the download fails with 109, but the release byte is still the last
    // byte written.
    EXPECT_EQ(::DownLoadCommMsgEx(m.raw, 2600), 109);
    EXPECT_EQ(written().back().byte, 0xFB);
}

// --- the converter path ---

class Line2600Tcp : public Line2600Test {
protected:
    void SetUp() override {
        model = std::make_shared<Model>(2600, opts);
        fake->listen("127.0.0.1", 4001, [this] { return std::make_shared<sim::ConverterModel>(model); });
    }
    // The model is built in SetUp from this member, so it stays at its defaults. Tests change it
    // later through setOptions.
    Model::Options opts;
};

TEST_F(Line2600Tcp, CommandExchangeOverTheConverter) {
    Buffer b("003", "001", "0", "127.0.0.1;", "4001");
    EXPECT_EQ(::SetWorkMode(b.raw, 2600), 105);
    ASSERT_EQ(fake->connections().size(), 1u);
    auto& line = fake->lastConnection();
    // The frame's check byte is the XOR of the others: 01 ^ 02 ^ B8 ^ 00 = BB.
    EXPECT_EQ(toHex(line.writtenBytes()),
              "FF FF FF 15 01 "                     // connect
              "FF FF FF 15 01 01 FF FF FF 15 02 "   // selection
              "01 02 B8 00 BB "                     // frame
              "FF FF FF 15 01 FB FF FF FF 15 02");  // release
    EXPECT_FALSE(line.open);
    // The "0" from the request reaches the model as the one-byte payload of command 0xB8.
    EXPECT_EQ(model->station(1).lastPayload[0xB8], std::vector<uint8_t>{0x00});
}

TEST_F(Line2600Tcp, Failures) {
    Buffer refused("003", "001", "0", "127.0.0.1;", "4002");
    // Nothing listens on 4002, so the connection fails with 100. Station 251 is rejected with 104
    // before any connection is made.
    EXPECT_EQ(::SetWorkMode(refused.raw, 2600), 100);
    Buffer far("003", "251", "0", "127.0.0.1;", "4001");
    EXPECT_EQ(::SetWorkMode(far.raw, 2600), 104);
    EXPECT_TRUE(fake->connections().empty());

    Model::Options o;
    o.noEcho = true;
    model->setOptions(o);
    Buffer s("003", "001", "", "127.0.0.1;", "4001");
    EXPECT_EQ(::SearchCtrl(s.raw, 2600), 163);
    // Over a converter the selection's result is not examined: the frame
    // goes out and the missing reply is what fails.
    Buffer w("003", "001", "0", "127.0.0.1;", "4001");
    EXPECT_EQ(::SetWorkMode(w.raw, 2600), 162);
    for (auto& c : fake->connections()) EXPECT_FALSE(c->open);
}

TEST_F(Line2600Tcp, Collect20AndMessages) {
    Model::Options o;
    o.records = 9;
    model->setOptions(o);
    const test::TempDir tmp("orvi2600-tcp");
    const auto path = tmp / "records.txt";
    Buffer b("003", "001", path.string(), "127.0.0.1;", "4001");
    // Collection returns 200 plus the number of records written, so nine records give 209, and the
    // confirmation moves the read pointer to 9.
    EXPECT_EQ(::Collect20(b.raw, 2600), 209);
    // 18 characters and a line end per record (CR LF in Windows text mode).
#if defined(_WIN32)
    EXPECT_EQ(std::filesystem::file_size(path), 9u * 20u);
#else
    EXPECT_EQ(std::filesystem::file_size(path), 9u * 19u);
#endif
    EXPECT_EQ(model->station(1).area[0].readPointer, 9u);

    Buffer m("003", "001", "20060101;New year", "127.0.0.1;", "4001");
    EXPECT_EQ(::DownLoadMsg365Ex(m.raw, 2600), 105);
    EXPECT_EQ(model->station(1).day.count(0), 1u);
}

}  // namespace
}  // namespace orvi::test2600
