// Reader 401 on the fake serial line: frames byte by byte (no parity),
// status and data replies, the shared attempt budget, the reader's status
// bytes, the key change, the 3200 block layout and the 618 value block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orvi/orvi.h"
#include "sim/reader401/model401.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"

namespace orvi {
namespace {

using Export = int16_t(ORVI_CALL*)(char*, int32_t);
using Model = sim::Reader401Model;
using Buffer = host::RequestBuffer;
using fake::hexBytes;
using fake::toHex;
using plat::Parity;

// FF, the bytes, and their sum (the FF not counted).
std::vector<uint8_t> frame(const std::string& hex) {
    // The request's hex becomes bytes; the checksum byte is summed before FF is put in front, so
    // FF never counts. For example, "B6 04 60" sums to 0x11A, which wraps to 1A, giving FF B6 04
    // 60 1A.
    std::vector<uint8_t> f = hexBytes(hex);
    uint8_t s = 0;
    // The sum wraps modulo 256 through the uint8_t cast, so any length of input gives one check
    // byte.
    for (uint8_t b : f) s = static_cast<uint8_t>(s + b);
    f.insert(f.begin(), 0xFF);
    f.push_back(s);
    return f;
}

std::string hexOf(const Model::Block& b) {
    std::string s;
    // This holds two uppercase hex digits plus the terminating NUL that snprintf writes.
    char pair[3];
    for (uint8_t x : b) {
        std::snprintf(pair, sizeof pair, "%02X", x);
        s += pair;
    }
    return s;
}

// The 3200 layout: 4 bytes, a character, 8 characters, their sum, 00 00.
std::string layout3200(std::vector<uint8_t> head, char c, std::string name) {
    // Value-initialised, so byte 13 starts at 0 before the sum and bytes 14 and 15 stay 00 as the
    // layout needs.
    Model::Block b{};
    // The caller must pass at least four head bytes; only the first four are used.
    for (size_t i = 0; i < 4; ++i) b[i] = head[i];
    b[4] = static_cast<uint8_t>(c);
    // Short names are padded with spaces and long ones are cut, so "AB" becomes "AB" plus six
    // spaces and "NAMELONGER" becomes "NAMELONG".
    name.resize(8, ' ');
    for (size_t i = 0; i < 8; ++i) b[5 + i] = static_cast<uint8_t>(name[i]);
    // Byte 13 sums bytes 0 to 12 modulo 256. For head 0A 0B 0C 0D, a 00 character and eight
    // spaces, 0x2E + 0x100 gives 2E.
    for (size_t i = 0; i < 13; ++i) b[13] = static_cast<uint8_t>(b[13] + b[i]);
    return hexOf(b);
}

class Reader401Test : public ::testing::Test {
protected:
    // This scope owns the fake serial line and the fake clock used by every test in the fixture.
    fake::FakeScope fake;
    // The model is kept here so tests can read and set card blocks directly after the driver has
    // run.
    std::shared_ptr<Model> model;

    void attach(const Model::Options& o = {}) {
        // A new model on each call drops any blocks, keys and frame counts left by an earlier loop
        // case.
        model = std::make_shared<Model>(o);
        attachPeer(model);
    }
    void attachPeer(std::shared_ptr<sim::DeviceModel> peer) {
        // Every test talks to port 1, which the request buffers address as "001" or as 1.
        fake->attachSerial(1, std::move(peer));
        Buffer b("001", "", "9600");
        ASSERT_EQ(::OpenComm(b.raw, 401), 105);
    }
    // Loop cases close port 1 so the next case's attach can open it again; the result is not
    // checked.
    void closePort() {
        Buffer c(1, 0);
        ::CloseComm(c.raw, 401);
    }
    // Loads the cards' default key into the reader for a sector.
    void loadKey(int sector, char type, const char* key = "FFFFFFFFFFFF") {
        char text[32];
        // For example, sector 1 and type 'A' give "A;01;FFFFFFFFFFFF". The sector is always
        // written with two digits.
        std::snprintf(text, sizeof text, "%c;%02d;%s", type, sector, key);
        Buffer b(1, 0, text);
        ASSERT_EQ(::RWLoadPassword(b.raw, 401), 105);
    }
    std::vector<uint8_t> writtenBytes() { return fake->serial(1).writtenBytes(); }
    // Clearing the log keeps the open and key-load frames out of later comparisons.
    void clearLog() { fake->serial(1).written.clear(); }
};

TEST_F(Reader401Test, OpenCommLeavesTheLineWithoutParity) {
    attach();
    EXPECT_EQ(fake->serial(1).parity, Parity::None);
}

// Every single command: the frame byte for byte, without parity, and the
// result text.
TEST_F(Reader401Test, FramesAndResults) {
    const std::string block6 = "000102030405060708090A0B0C0D0E0F";
    // Key letters map without regard to case: A or a gives 60 and B or b gives 61. Amounts go out
    // in the byte order of their hex, and writes and key loads leave the request text unchanged.
    const struct {
        const char* name;
        Export op;
        std::string text;
        std::string frame;   // between FF and the sum
        std::string result;  // the text afterwards
    } cases[] = {
        {"RWReadBlock", ::RWReadBlock, "04;A", "B6 04 60", std::string(32, '0')},
        {"RWReadBlock key B", ::RWReadBlock, "06;b", "B6 06 61", block6},
        {"RWGetSerialNumber", ::RWGetSerialNumber, "", "B3", "1A2B3C4D"},
        {"SearchCard", ::SearchCard, "x", "BA", "x"},
        {"RWReadValue", ::RWReadValue, "05;a", "B1 05 60", "E8030000"},
        {"RWWriteValue", ::RWWriteValue, "05;A;E8030000", "B2 05 E8 03 00 00 60", "05;A;E8030000"},
        {"RWIncrement", ::RWIncrement, "05;A;0a000000", "B4 C1 05 0A 00 00 00 60", "05;A;0a000000"},
        {"RWDecrement", ::RWDecrement, "05;B;01000000", "B5 C0 05 01 00 00 00 61", "05;B;01000000"},
        {"RWWriteBlock", ::RWWriteBlock, "06;A;" + block6, "B7 06 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 60",
         "06;A;" + block6},
        {"RWLoadPassword", ::RWLoadPassword, "B;01;A0A1A2A3A4A5", "B8 61 01 A0 A1 A2 A3 A4 A5", "B;01;A0A1A2A3A4A5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model::Options o;
        // Each case gets a fresh model, a value block 5 holding 1000 and a block 6 holding 00 to
        // 0F. Keys A and B are loaded for sector 1, which holds blocks 4 to 7.
        o.valueSector = 0;
        attach(o);
        // 1000 is 0x3E8, which the value read reports low byte first as "E8030000".
        model->setBlock(5, Model::valueBlock(1000, 5));
        Model::Block b6{};
        for (int i = 0; i < 16; ++i) b6[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        model->setBlock(6, b6);
        loadKey(1, 'A');
        loadKey(1, 'B');
        clearLog();
        Buffer b(1, 0, c.text);
        EXPECT_EQ(c.op(b.raw, 401), 105);
        // Comparing the whole log against one frame also shows that nothing besides that single
        // frame was sent.
        EXPECT_EQ(toHex(writtenBytes()), toHex(frame(c.frame)));
        // Parity is checked on each write record, not only on the line setting made at open.
        for (auto& w : fake->serial(1).written) EXPECT_EQ(w.parity, Parity::None);
        EXPECT_EQ(b.text(), c.result);
        closePort();
    }
}

// No converter path: a converter address in the request is not used.
TEST_F(Reader401Test, ConverterAddressIsNotUsed) {
    attach();
    // A converter host and port are filled in, yet the reply must still come over serial with no
    // connect made.
    Buffer b(1, 0, "", "127.0.0.1", 4001);
    EXPECT_EQ(::RWGetSerialNumber(b.raw, 401), 105);
    EXPECT_EQ(fake->connectAttempts(), 0);
    EXPECT_EQ(b.text(), "1A2B3C4D");
}

// What the buffer holds after the text's NUL is not read: a key type, a
// character or an amount there counts as absent.
TEST_F(Reader401Test, NothingIsReadPastTheText) {
    attach();
    loadKey(2, 'A');
    clearLog();
    Buffer r(1, 0, "08");
    // "08" fills bytes 0 and 1 and its NUL sits at byte 2, so ";A" lands just past the text. The
    // frame shows the key byte sent as 00.
    std::memcpy(r.textField() + 3, ";A", 2);
    EXPECT_EQ(::RWReadBlock(r.raw, 401), 5);  // no key type: the reader refuses
    EXPECT_EQ(toHex(writtenBytes()), toHex(frame("B6 08 00")));

    Buffer w(1, 0, "08;A;0A0B0C0D");
    // "08;A;0A0B0C0D" is 13 characters, so "X;NAME" starts right after its NUL and is ignored. The
    // block gets character 00 and a name of spaces.
    std::memcpy(w.textField() + 14, "X;NAME", 6);
    ASSERT_EQ(::RWWriteBlock3200(w.raw, 401), 105);
    EXPECT_EQ(hexOf(model->block(8)), layout3200({0x0A, 0x0B, 0x0C, 0x0D}, '\0', ""));

    loadKey(1, 'A');
    const Model::Block before = model->block(4);
    Buffer m(1, 0, "01;A");
    // "01;A" ends at byte 4, so the digits placed at byte 5 are not seen.
    std::memcpy(m.textField() + 5, "000500", 6);
    EXPECT_EQ(::RWWriteMoney618(m.raw, 401), 105);  // an amount of 0
    // Adding 0 must leave block 4 exactly as it was.
    EXPECT_EQ(model->block(4), before);
}

TEST_F(Reader401Test, ValuesAndBlocksOnTheCard) {
    attach();
    // Sector 1's key A opens both value block 5 and data block 6 used below.
    loadKey(1, 'A');
    Buffer w(1, 0, "05;A;10270000");  // 10000
    ASSERT_EQ(::RWWriteValue(w.raw, 401), 105);
    Buffer inc(1, 0, "05;A;F4010000");  // + 500
    ASSERT_EQ(::RWIncrement(inc.raw, 401), 105);
    Buffer dec(1, 0, "05;A;64000000");  // - 100
    ASSERT_EQ(::RWDecrement(dec.raw, 401), 105);
    Buffer r(1, 0, "05;A");
    ASSERT_EQ(::RWReadValue(r.raw, 401), 105);
    EXPECT_EQ(r.text(), "A0280000");  // 10400
    Buffer wb(1, 0, "06;A;FFEEDDCCBBAA99887766554433221100");
    ASSERT_EQ(::RWWriteBlock(wb.raw, 401), 105);
    Buffer rb(1, 0, "06;A");
    ASSERT_EQ(::RWReadBlock(rb.raw, 401), 105);
    EXPECT_EQ(rb.text(), "FFEEDDCCBBAA99887766554433221100");
}

// Parameters that would make a wrong frame, a refused port: refused before
// anything goes out.
TEST_F(Reader401Test, RefusedBeforeAnythingIsSent) {
    const std::string hex32 = "00112233445566778899AABBCCDDEEFF";
    // Bad parameters give 104 and a port that was not opened gives 106. Out-of-range or malformed
    // amounts in the 618 money write give 249; a bad sector in that call still gives 104.
    const struct {
        const char* name;
        Export op;
        const char* com;
        std::string text;
        int status;
    } cases[] = {
        {"port 000", ::RWReadBlock, "000", "04;A", 104},
        {"port not open", ::RWReadBlock, "002", "04;A", 106},
        {"block 64", ::RWReadBlock, "001", "64;A", 104},
        {"block -1", ::RWReadValue, "001", "-1;A", 104},
        {"block 99 in 3200", ::RWReadBlock3200, "001", "99;A", 104},
        {"block data 31 digits", ::RWWriteBlock, "001", "04;A;" + hex32.substr(0, 31), 104},
        {"block data not hex", ::RWWriteBlock, "001", "04;A;" + hex32.substr(0, 30) + "G0", 104},
        {"value 7 digits", ::RWWriteValue, "001", "04;A;1234567", 104},
        {"increment not hex", ::RWIncrement, "001", "04;A;1234567x", 104},
        {"decrement missing", ::RWDecrement, "001", "04;A", 104},
        {"3200 hex short", ::RWWriteBlock3200, "001", "04;A;123456;X;NAME", 104},
        {"key letter X", ::RWLoadPassword, "001", "X;01;FFFFFFFFFFFF", 104},
        {"key sector 16", ::RWLoadPassword, "001", "A;16;FFFFFFFFFFFF", 104},
        {"key of 11 digits", ::RWLoadPassword, "001", "A;01;FFFFFFFFFFF", 104},
        {"new key sector 16", ::RWModifyPwd, "001", "16;A;A0A1A2A3A4A5", 104},
        {"new key sector 64 wraps", ::RWModifyPwd, "001", "64;A;A0A1A2A3A4A5", 104},
        {"new key short", ::RWModifyPwd, "001", "01;A;A0A1A2A3A4", 104},
        {"money sector 16", ::RWWriteMoney618, "001", "16;A;000100", 104},
        {"money 1000000", ::RWWriteMoney618, "001", "01;A;1000000", 249},
        {"money seven digits", ::RWWriteMoney618, "001", "01;A;0000001", 249},
        {"money negative", ::RWWriteMoney618, "001", "01;A;-5", 249},
        {"period sector 20", ::RWSetPeriod618, "001", "20;A;261231", 104},
        {"period short", ::RWSetPeriod618, "001", "01;A;26123", 104},
        {"card type 100", ::RWSetCardType618, "001", "01;A;100", 104},
        {"card type -1", ::RWSetCardType618, "001", "01;A;-1", 104},
        {"card type sector 16", ::RWSetCardType618, "001", "16;A;12", 104},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        attach();
        clearLog();
        Buffer b(c.com, "000", c.text);
        EXPECT_EQ(c.op(b.raw, 401), c.status);
        // The log must be empty, so a refusal happens before any frame goes out.
        EXPECT_TRUE(fake->serial(1).written.empty());
        // A refused request leaves its text untouched.
        EXPECT_EQ(b.text(), c.text);
        closePort();
    }
}

// The reader's status byte is the status, except where it would read as
// success: then 108 with the byte in the text.
TEST_F(Reader401Test, ReaderStatusBytes) {
    const struct {
        uint8_t byte;
        int status;
        const char* text;
    } cases[] = {{0x04, 4, "04;A"},      {0x02, 2, "04;A"},     {0x64, 100, "04;A"},
                 {0x69, 108, "69"},      {0xC8, 108, "C8"},     {0xFF, 108, "FF"}};
    // Status bytes 04, 02 and 64 come back as 4, 2 and 100 with the request text kept. For 69,
    // which equals the success code 105, and for C8 and FF, the result is 108 and the text is
    // replaced by the byte's two hex digits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        Model::Options o;
        o.refuse = c.byte;
        attach(o);
        Buffer b(1, 0, "04;A");
        EXPECT_EQ(::RWReadBlock(b.raw, 401), c.status);
        EXPECT_EQ(b.text(), c.text);
        closePort();
    }
    // A key that was not loaded: the model's status 2.
    attach();
    Buffer b(1, 0, "04;A");
    // The parameter refusal sends nothing, so the port is still usable for the read that follows.
    EXPECT_EQ(::RWDecrement(b.raw, 401), 104);  // no value digits
    Buffer r(1, 0, "08;B");
    // Block 8 lies in sector 2, for which key B was never loaded, so the model's status 2 is
    // passed through.
    EXPECT_EQ(::RWReadBlock(r.raw, 401), 2);
}

TEST_F(Reader401Test, ReplyFailures) {
    {
        SCOPED_TRACE("an echo of another command");
        auto peer = std::make_shared<fake::ScriptedPeer>();
        // The reply starts with B7 where B6 was sent; a mismatched echo is 100.
        peer->next({0xB7, 0x00});
        attachPeer(peer);
        Buffer b(1, 0, "04;A");
        EXPECT_EQ(::RWReadBlock(b.raw, 401), 100);
        closePort();
    }
    {
        SCOPED_TRACE("SearchCard: another echo is 186");
        auto peer = std::make_shared<fake::ScriptedPeer>();
        // SearchCard sends BA, so BB is a wrong echo. For this call it gives 186 rather than 100,
        // as in the first byte of the damaged replies above.
        peer->next({0xBB, 0x00});
        attachPeer(peer);
        Buffer b(1, 0, "");
        EXPECT_EQ(::SearchCard(b.raw, 401), 186);
        closePort();
    }
    {
        SCOPED_TRACE("a data sum that does not match");
        Model::Options o;
        o.badCheck = 1;
        attach(o);
        Buffer b(1, 0, "");
        EXPECT_EQ(::RWGetSerialNumber(b.raw, 401), 109);
        // A failed sum leaves the text as it was given, here empty.
        EXPECT_EQ(b.text(), "");
        closePort();
    }
    {
        SCOPED_TRACE("a data reply that came in part");
        Model::Options o;
        o.partial = 2;
        attach(o);
        Buffer b(1, 0, "");
        // A data reply cut short uses up the budget and ends as no reply, 162.
        EXPECT_EQ(::RWGetSerialNumber(b.raw, 401), 162);
        closePort();
    }
    {
        SCOPED_TRACE("no card");
        Model::Options o;
        o.card = false;
        attach(o);
        Buffer b(1, 0, "");
        EXPECT_EQ(::SearchCard(b.raw, 401), 1);
        closePort();
    }
}

// No reply: 162 after 401 reads 2 ms apart (the serial number: 201, 1 ms).
TEST_F(Reader401Test, NoReplyAfterTheBudget) {
    const struct {
        Export op;
        const char* text;
        uint64_t attempts, pauseMs;
    } cases[] = {{::RWReadBlock, "04;A", 401, 2}, {::RWGetSerialNumber, "", 201, 1}, {::SearchCard, "", 401, 2}};
    for (const auto& c : cases) {
        Model::Options o;
        o.silent = true;
        attach(o);
        Buffer b(1, 0, c.text);
        const uint64_t start = fake->nowMs();
        EXPECT_EQ(c.op(b.raw, 401), 162);
        // Each read takes 21 ms with a pause between reads and none after the last. For example,
        // 401 × 21 + 400 × 2 = 9221 ms, and for the serial number 201 × 21 + 200 × 1 = 4421 ms.
        EXPECT_EQ(fake->nowMs() - start, c.attempts * 21 + (c.attempts - 1) * c.pauseMs);
        closePort();
    }
}

// The status reply and the data share one budget; the data read makes at
// least one attempt, also when the status came at the last one.
TEST_F(Reader401Test, OneBudgetForAllReads) {
    // Each read plus pause is 23 ms, so 400 of them end at 9200 and 10 ms more lands inside the
    // 401st read, giving 9210.
    const uint32_t lastAttempt = 400 * 23 + 10;  // inside the 401st read
    {
        auto peer = std::make_shared<fake::ScriptedPeer>();
        peer->next({0xB3, 0x00, 0x01, 0x02, 0x03, 0x04, 0x0A}, lastAttempt);
        attachPeer(peer);
        Buffer b(1, 0, "");
        // The serial number's budget (201) is spent long before.
        EXPECT_EQ(::RWGetSerialNumber(b.raw, 401), 162);
        closePort();
        // The fake clock is moved past any reply still scheduled, so it cannot land on the next
        // case's port.
        fake->advance(10000);  // a late reply of this case reaches no other
    }
    {
        auto peer = std::make_shared<fake::ScriptedPeer>();
        peer->next({0xB6, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x01},
                   lastAttempt);
        attachPeer(peer);
        Buffer b(1, 0, "04;A");
        // Status and data arrive together at the last read, and both are accepted.
        EXPECT_EQ(::RWReadBlock(b.raw, 401), 105);
        EXPECT_EQ(b.text(), "01000000000000000000000000000000");
        closePort();
        fake->advance(10000);  // a late reply of this case reaches no other
    }
    {
        auto peer = std::make_shared<fake::ScriptedPeer>();
        peer->next({0xB6, 0x00}, lastAttempt);
        attachPeer(peer);
        Buffer b(1, 0, "04;A");
        const uint64_t start = fake->nowMs();
        EXPECT_EQ(::RWReadBlock(b.raw, 401), 162);
        // One more read for the data, none beyond it.
        EXPECT_EQ(fake->nowMs() - start, lastAttempt + 21u);
        closePort();
        fake->advance(10000);  // a late reply of this case reaches no other
    }
}

TEST_F(Reader401Test, Block3200Layout) {
    attach();
    loadKey(2, 'A');
    // Fields past the name are ignored, and the name is cut to eight characters.
    Buffer w(1, 0, "08;A;0A0B0C0D;X;NAMELONGER;rest");
    ASSERT_EQ(::RWWriteBlock3200(w.raw, 401), 105);
    const Model::Block b = model->block(8);
    EXPECT_EQ(hexOf(b), layout3200({0x0A, 0x0B, 0x0C, 0x0D}, 'X', "NAMELONG"));
    Buffer r(1, 0, "08;A");
    ASSERT_EQ(::RWReadBlock3200(r.raw, 401), 105);
    // The read gives head hex, the character and the name, each followed by a semicolon.
    EXPECT_EQ(r.text(), "0A0B0C0D;X;NAMELONG;");

    Buffer s(1, 0, "09;A;00000001;Y;AB");
    ASSERT_EQ(::RWWriteBlock3200(s.raw, 401), 105);
    EXPECT_EQ(hexOf(model->block(9)), layout3200({0x00, 0x00, 0x00, 0x01}, 'Y', "AB"));

    // 00 bytes do not cut the text.
    Model::Block zeros{};
    zeros[0] = 0x12;
    zeros[5] = 'A';
    // Byte 13 is set to 0x12 + 0x41 = 0x53, so the block passes its sum check.
    zeros[13] = 0x12 + 'A';
    model->setBlock(10, zeros);
    Buffer z(1, 0, "10;A");
    ASSERT_EQ(::RWReadBlock3200(z.raw, 401), 105);
    // The 00 character and the 00 bytes of the name show as spaces; they do not end the text.
    EXPECT_EQ(z.text(), "12000000; ;A       ;");

    // Byte 13 is verified.
    zeros[13] ^= 1;
    model->setBlock(10, zeros);
    Buffer bad(1, 0, "10;A");
    // With the sum off by one bit the read fails with 109 and leaves the request text.
    EXPECT_EQ(::RWReadBlock3200(bad.raw, 401), 109);
    EXPECT_EQ(bad.text(), "10;A");
}

TEST_F(Reader401Test, ModifyPwdWritesTheTrailer) {
    attach();
    loadKey(2, 'A');
    clearLog();
    Buffer b(1, 0, "02;A;A0A1A2A3A4A5");
    EXPECT_EQ(::RWModifyPwd(b.raw, 401), 105);
    // Sector 2's trailer is block 11. It is read first with key A, then written with the new key
    // A, access bytes 7F 07 88 69 and key B set to six FF.
    std::vector<uint8_t> expected = frame("B6 0B 60");
    auto write = frame("B7 0B A0 A1 A2 A3 A4 A5 7F 07 88 69 FF FF FF FF FF FF 60");
    expected.insert(expected.end(), write.begin(), write.end());
    EXPECT_EQ(toHex(writtenBytes()), toHex(expected));
    EXPECT_EQ(hexOf(model->block(11)), "A0A1A2A3A4A57F078869FFFFFFFFFFFF");
    // The old key opens the sector no more; the new one does, and key B
    // is the factory default.
    Buffer old(1, 0, "08;A");
    // The reader still holds the old key for sector 2, which no longer matches.
    EXPECT_EQ(::RWReadBlock(old.raw, 401), 2);
    loadKey(2, 'A', "A0A1A2A3A4A5");
    loadKey(2, 'B');
    for (const char* text : {"08;A", "08;B"}) {
        Buffer r(1, 0, text);
        EXPECT_EQ(::RWReadBlock(r.raw, 401), 105);
    }
    // A key that does not open the sector: the read's status, nothing written.
    clearLog();
    Buffer other(1, 0, "03;A;B0B1B2B3B4B5");
    EXPECT_EQ(::RWModifyPwd(other.raw, 401), 2);
    // Sector 3 has no key loaded, so the read fails with 2. The single B7 counted is the earlier
    // write, since the count runs over the model's whole life.
    EXPECT_EQ(model->framesWithCommand(0xB7), 1);
}

class Reader618Card : public Reader401Test {
protected:
    // Each card gets a fresh model with the given balance and type, with key A loaded for sector
    // 1, which holds value block 4.
    void card(uint32_t balance, uint8_t type = 0x01) {
        Model::Options o;
        o.balance = balance;
        o.cardType = type;
        attach(o);
        loadKey(1, 'A');
    }
};

TEST_F(Reader618Card, TopUp) {
    card(1000);
    Buffer b(1, 0, "01;A;000500");
    EXPECT_EQ(::RWWriteMoney618(b.raw, 401), 105);
    EXPECT_EQ(b.text(), "01;A;000500");
    // Amounts are decimal: 1000 + 500 gives 1500, with type 01 and the bytes 26 12 31.
    EXPECT_EQ(hexOf(model->block(4)), hexOf(Model::valueBlock618(1500, 0x01, {0x26, 0x12, 0x31})));
    // The read and the write of block 4.
    auto frames = model->frames();
    ASSERT_GE(frames.size(), 2u);
    // The next-to-last frame must be the read of block 4, and the last must be its write.
    EXPECT_EQ(toHex(frames[frames.size() - 2]), toHex(frame("B6 04 60")));
    EXPECT_EQ(frames.back()[1], 0xB7);
    EXPECT_EQ(frames.back()[2], 0x04);
}

TEST_F(Reader618Card, BalanceChecks) {
    {
        SCOPED_TRACE("the sum above 999999");
        card(999800);
        Buffer b(1, 0, "01;A;500");
        // 999800 + 500 = 1000300 exceeds 999999, so the result is 249 and nothing is written.
        EXPECT_EQ(::RWWriteMoney618(b.raw, 401), 249);
        EXPECT_EQ(model->framesWithCommand(0xB7), 0);
        Buffer top(1, 0, "01;A;199");
        EXPECT_EQ(::RWWriteMoney618(top.raw, 401), 105);
        // 999800 + 199 = 999999 = 0xF423F, stored most significant byte first in bytes 0 to 3.
        EXPECT_EQ(hexOf(model->block(4)).substr(0, 8), "000F423F");
        closePort();
    }
    {
        SCOPED_TRACE("a stored balance that fails its check");
        card(1000);
        auto b4 = model->block(4);
        // Byte 4 checks the balance bytes; for 1000 in the first file's reply, 00 + 00 + 03 + E8
        // gives EB. Flipping its low bit must fail with 109 before any write.
        b4[4] ^= 0x01;
        model->setBlock(4, b4);
        Buffer b(1, 0, "01;A;000001");
        EXPECT_EQ(::RWWriteMoney618(b.raw, 401), 109);
        EXPECT_EQ(model->framesWithCommand(0xB7), 0);
        closePort();
    }
    {
        SCOPED_TRACE("a stored balance out of range: the sum would wrap");
        card(0);
        // A stored 0xFFFFFFF0 plus 100 would pass 32 bits, and the result is 249 rather than a
        // wrapped sum.
        model->setBlock(4, Model::valueBlock618(0xFFFFFFF0u, 1, {0, 0, 0}));
        Buffer b(1, 0, "01;A;000100");
        EXPECT_EQ(::RWWriteMoney618(b.raw, 401), 249);
        EXPECT_EQ(model->framesWithCommand(0xB7), 0);
        closePort();
    }
    {
        SCOPED_TRACE("the read fails: its status, nothing written");
        card(1000);
        Buffer b(1, 0, "02;A;000100");  // no key loaded for sector 2
        EXPECT_EQ(::RWWriteMoney618(b.raw, 401), 2);
        EXPECT_EQ(model->framesWithCommand(0xB7), 0);
        closePort();
    }
}

TEST_F(Reader618Card, PeriodAndCardType) {
    card(700, 0x03);
    Buffer p(1, 0, "01;A;270101");
    ASSERT_EQ(::RWSetPeriod618(p.raw, 401), 105);
    EXPECT_EQ(hexOf(model->block(4)), hexOf(Model::valueBlock618(700, 0x03, {0x27, 0x01, 0x01})));
    // The digits are stored as read in hex: "12" gives 0x12, "7" gives 0x07 and "99" gives 0x99.
    // The period "270101" likewise gives 27 01 01.
    for (const auto& [text, stored] : {std::pair{"01;A;12", 0x12}, std::pair{"01;A;7", 0x07}, std::pair{"01;A;99", 0x99}}) {
        SCOPED_TRACE(text);
        Buffer t(1, 0, text);
        ASSERT_EQ(::RWSetCardType618(t.raw, 401), 105);
        EXPECT_EQ(hexOf(model->block(4)),
                  hexOf(Model::valueBlock618(700, static_cast<uint8_t>(stored), {0x27, 0x01, 0x01})));
    }
}

// The check byte follows the change of byte 5 alone: a block altered after
// its check byte was made stays inconsistent rather than being made valid.
TEST_F(Reader618Card, CardTypeKeepsAnInconsistentBlockInconsistent) {
    card(700, 0x03);
    auto damaged = model->block(4);
    // Flipping a bit in byte 10 leaves byte 15 out of step with the XOR of bytes 5 to 14.
    damaged[10] ^= 0x40;
    model->setBlock(4, damaged);
    Buffer t(1, 0, "01;A;12");
    ASSERT_EQ(::RWSetCardType618(t.raw, 401), 105);
    const auto after = model->block(4);
    EXPECT_EQ(after[5], 0x12);
    // Byte 15 changes only by the old type XOR the new one, 03 ^ 12.
    EXPECT_EQ(after[15], damaged[15] ^ 0x03 ^ 0x12);
    uint8_t x = 0;
    for (size_t i = 5; i <= 14; ++i) x ^= after[i];
    // The XOR of bytes 5 to 14 against byte 15 still differs by exactly the flipped bit 0x40.
    EXPECT_EQ(after[15] ^ x, 0x40);
}

}  // namespace
}  // namespace orvi
