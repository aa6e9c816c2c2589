// Line 5400 on the fake platform: frames, the status reply, the link and
// the waits, and the core commands.
#include "drivers/line5400/line5400.h"
#include "tests/unit/line5400_fixture.h"
#include "tests/support/reply_table.h"
#include "tests/support/oracles/line5400.h"

namespace orvi::test5400 {
namespace {

// A status byte of 00 or 01 with the right check byte gives 105, and a wrong check gives 109. A
// wrong command or marker gives 104. FA, FB, FE, FF, 5A and 6A give 162, 100, 100, 163, 177 and
// 199 even though their check byte 00 does not match.
TEST_F(Line5400Test, StatusReplyTable) {
    const struct {
        const char* reply;
        int status;
    } cases[] = {
        {"01 0B 02 99 00 91", 105}, {"01 0B 02 99 00 90", 109}, {"01 0B 02 99 FA 00", 162},
        {"01 0B 02 98 00 90", 104}, {"01 0A 02 99 00 92", 104}, {"01 0B 02 99 01 90", 105},
        {"01 0B 02 99 FB 00", 100}, {"01 0B 02 99 FE 00", 100}, {"01 0B 02 99 FF 00", 163},
        {"01 0B 02 99 5A 00", 177}, {"01 0B 02 99 6A 00", 199},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const test::OneCall r = test::callOnce(5400, test::replying(hexBytes(c.reply)), ::ResetCtrl, "");
        EXPECT_EQ(r.status, c.status);
        // The request is 01 0B 01 AF plus check byte A4, all sent without parity switching.
        EXPECT_EQ(toHex(r.written), "01 0B 01 AF A4");
        for (auto& w : r.log) EXPECT_EQ(w.parity, plat::Parity::None);
    }
}

TEST_F(Line5400Test, StatusReplyCutShortIsNoReply) {
    script({hexBytes("01 0B 02 99 00")});
    Buffer b("001", "001", "");
    const uint64_t t0 = fake->nowMs();
    EXPECT_EQ(::ResetCtrl(b.raw, 5400), 162);
    // 101 serial reads of about 20 ms, 2 ms apart.
    EXPECT_GE(fake->nowMs() - t0, 2000u);
    EXPECT_LE(fake->nowMs() - t0, 2500u);
}

// SetCtrlDatetime copies each digit pair as written (13 becomes 0x13), and SetMaxDeviceNo keeps
// 300 mod 256 = 0x2C. SetValue1 wraps to 32 bits, so -1 is FF FF FF FF and 4294967297 is 1.
// SetTimePoint reads its parts as hex.
TEST_F(Line5400Test, CoreFrames) {
    const struct {
        int16_t (*op)(char*, int32_t);
        const char* text;
        const char* frame;  // empty: 104 and nothing sent
    } cases[] = {
        {::SetCtrlID, "5;0", "01 0B 03 B1 05 00 BD"},
        {::SetCtrlID, "5", ""},
        {::SetCtrlDatetime, "060313123045", "01 0B 07 A1 06 03 13 12 30 45 DD"},
        {::SetCtrlDatetime, "06031312304", ""},
        {::SetCtrlDatetime, "0603131230;5", ""},
        {::DelAllRecordEx, "anything", "01 0B 01 C6 CD"},
        {::SetMaxDeviceNo, "300", "01 0B 02 AB 2C 8F"},
        {::SetTypeEx, "1;2", "01 0B 03 B3 01 02 B9"},
        {::SetTypeEx, "1", ""},
        {::SetValue1, "-1;4294967297", "01 0B 09 A5 FF FF FF FF 00 00 00 01 A7"},
        {::SetValue1, "7", ""},
        {::SetTimePoint, "1a:2b:3c", "01 0B 04 C4 1A 2B 3C C7"},
        {::SetTimePoint, "12:30", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        const test::OneCall r = test::callOnce(5400, std::make_shared<Model>(Model::Options{}), c.op, c.text);
        if (*c.frame) {
            EXPECT_EQ(r.status, 105);
            EXPECT_EQ(toHex(r.written), c.frame);
        } else {
            EXPECT_EQ(r.status, 104);
            EXPECT_TRUE(r.written.empty());
        }
    }
}

// SetCtrlID moves the model to station 5, so later requests address 005. ResetCtrl to the old
// station 001 then gets no answer and ends in 162.
TEST_F(Line5400Test, ModelTakesSettings) {
    attach();
    Buffer id("001", "001", "5;7");
    EXPECT_EQ(::SetCtrlID(id.raw, 5400), 105);
    EXPECT_EQ(model->state().station, 5);
    Buffer dt("001", "005", "191231235958");
    EXPECT_EQ(::SetCtrlDatetime(dt.raw, 5400), 105);
    Buffer get("001", "005", "");
    EXPECT_EQ(::GetCtrlDatetime(get.raw, 5400), 105);
    EXPECT_EQ(get.text(), "19-12-31 23:59:58");
    Buffer old("001", "001", "");
    EXPECT_EQ(::ResetCtrl(old.raw, 5400), 162);
}

// The reply bytes are binary, so 0D 0C 1E 2C print as 13, 12, 30 and 44, unlike the
// digit-as-written bytes SetCtrlDatetime sends.
TEST_F(Line5400Test, GetCtrlDatetime) {
    script({withCheck("01 0B 07 C8 06 03 0D 0C 1E 2C")});
    Buffer b("001", "001", "x");
    EXPECT_EQ(::GetCtrlDatetime(b.raw, 5400), 105);
    EXPECT_EQ(b.text(), "06-03-13 12:30:44");
    EXPECT_EQ(writtenHex(), "01 0B 01 C8 C3");
}

// SearchCtrl expects a seven-byte AE reply whose byte 5 is zero.
TEST_F(Line5400Test, FixedRepliesAreChecked) {
    const struct {
        std::vector<uint8_t> reply;
        int status;
    } cases[] = {
        {withCheck("01 0B 03 AE 54 00"), 105},
        {withCheck("01 0B 03 AE 54 01"), 100},     // byte 5 not zero
        {hexBytes("01 0B 03 AE 54 00 00"), 109},   // check byte
        {withCheck("01 0C 03 AE 54 00"), 104},     // marker
        {hexBytes("01 0B 03 AE 54 00"), 100},      // six of seven bytes
    };
    for (auto& c : cases) {
        SCOPED_TRACE(toHex(c.reply));
        const test::OneCall r = test::callOnce(5400, test::replying(c.reply), ::SearchCtrl, "9");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(toHex(r.written), "01 0B 02 AE 09 AF");
    }
}

TEST_F(Line5400Test, GetCtrlDatetimeWithBadCheckWritesNothing) {
    script({hexBytes("01 0B 07 C8 06 03 0D 0C 1E 2C 00")});
    Buffer b("001", "001", "keep");
    EXPECT_EQ(::GetCtrlDatetime(b.raw, 5400), 109);
    EXPECT_EQ(b.text(), "keep");
}

TEST_F(Line5400Test, LinkPreparation) {
    // A converter that nobody answers: 100, the serial port untouched.
    attach();
    // The fourth and fifth buffer fields give an address and port. With them the request goes over
    // TCP, and the serial port is left alone.
    Buffer tcp("001", "001", "5;0", "10.1.2.3;", "4001");
    EXPECT_EQ(::SetCtrlID(tcp.raw, 5400), 100);
    EXPECT_TRUE(fake->serial(1).written.empty());
    // Missing fields are refused before any connect.
    const int attempts = fake->connectAttempts();
    EXPECT_EQ(::SetCtrlID(Buffer("001", "001", "5", "10.1.2.3;", "4001").raw, 5400), 104);
    EXPECT_EQ(fake->connectAttempts(), attempts);
    // Port 000 with no address is refused with 104, and port 002, never opened, gives 106.
    EXPECT_EQ(::ResetCtrl(Buffer("000", "001", "").raw, 5400), 104);
    EXPECT_EQ(::ResetCtrl(Buffer("002", "001", "").raw, 5400), 106);
    // The first-digit test alone does not select the converter.
    EXPECT_EQ(::ResetCtrl(Buffer("000", "001", "", "1;", "4001").raw, 5400), 104);
}

// Over the converter only the command frame is written, and the model counts exactly one reset.
TEST_F(Line5400Test, ConverterLinkSendsNoControlPacket) {
    std::shared_ptr<Model> m;
    fake->listen("10.1.2.3", 4001, [&] { return m = std::make_shared<Model>(Model::Options{}); });
    Buffer b("000", "001", "", "10.1.2.3;", "4001");
    EXPECT_EQ(::ResetCtrl(b.raw, 5400), 105);
    EXPECT_EQ(toHex(fake->lastConnection().writtenBytes()), "01 0B 01 AF A4");
    EXPECT_EQ(m->state().resets, 1);
}

// Replies one byte at a time: more pieces than one TCP receive takes.
class Trickle : public sim::DeviceModel {
public:
    explicit Trickle(std::vector<uint8_t> reply) : reply_(std::move(reply)) {}
    // Sends the whole reply one byte per piece, whatever was received.
    void onBytes(const uint8_t*, size_t, plat::Parity, sim::ReplySink& out) override {
        for (size_t i = 0; i < reply_.size(); ++i) out.reply(&reply_[i], 1, static_cast<uint32_t>(i));
    }

private:
    std::vector<uint8_t> reply_;
};

TEST_F(Line5400Test, ReplyInManyPiecesIsTakenWhole) {
    fake->listen("10.1.2.3", 4001, [] {
        return std::make_shared<Trickle>(hexBytes(oracle::line5400::kCount300));
    });
    Buffer b("000", "001", "0", "10.1.2.3;", "4001");
    EXPECT_EQ(::GetNewRecordCount(b.raw, 5400), 105);
    EXPECT_EQ(b.text(), "300");
}

TEST_F(Line5400Test, ReplyCutShortOverTcpFails) {
    auto reply = hexBytes(oracle::line5400::kCount300);
    // Cut to nine bytes, the count reply fails with 100 and the text keeps its 0.
    reply.resize(9);
    fake->listen("10.1.2.3", 4001, [&] { return std::make_shared<Trickle>(reply); });
    Buffer b("000", "001", "0", "10.1.2.3;", "4001");
    EXPECT_EQ(::GetNewRecordCount(b.raw, 5400), 100);
    EXPECT_EQ(b.text(), "0");
}

// Fields splits on ';' and keeps empty pieces, so a trailing ';' adds an empty field and an index
// past the end yields "". decimal skips leading spaces, takes a sign, stops at the first non-digit
// and reports false for x1. decimal32 wraps modulo 2^32, and hex8 accepts 0x and keeps the low
// byte.
TEST(Line5400Codec, ParameterFields) {
    line5400::Fields f("a;;b;");
    EXPECT_EQ(f.count(), 4u);
    EXPECT_EQ(f[0], "a");
    EXPECT_EQ(f[1], "");
    EXPECT_EQ(f[2], "b");
    EXPECT_TRUE(f.has(3));
    EXPECT_FALSE(f.has(4));
    EXPECT_EQ(f[9], "");
    EXPECT_EQ(line5400::Fields("").count(), 1u);
    bool digits = true;
    EXPECT_EQ(line5400::decimal("  -12x", &digits), -12);
    EXPECT_TRUE(digits);
    line5400::decimal("x1", &digits);
    EXPECT_FALSE(digits);
    EXPECT_EQ(line5400::decimal32("4294967298"), 2u);
    EXPECT_EQ(line5400::hex8("0x1ff"), 0xFF);
    EXPECT_EQ(line5400::hex8("3c"), 0x3C);
}

TEST_F(Line5400Test, TextWithoutNulIsReadToItsEnd) {
    attach();
    Buffer b("001", "001", "");
    // SetCtrlID finds only one field and refuses, while SetMaxDeviceNo parses every digit. Since
    // 10^8 is a multiple of 256, the low byte of eight or more 7s does not depend on their count.
    std::memset(b.textField(), '7', ORVI_TEXT_SIZE);  // no NUL, no separator
    EXPECT_EQ(::SetCtrlID(b.raw, 5400), 104);
    EXPECT_EQ(::SetMaxDeviceNo(b.raw, 5400), 105);
    EXPECT_EQ(model->state().maxDeviceNo, static_cast<uint8_t>(7777777777777777777ull));
}

}  // namespace
}  // namespace orvi::test5400
