// Line 2200 on the fake serial line: the address byte with mark parity, the
// frame with space parity and its check byte, the replies, the result
// texts, the refusals before anything is sent and the reply failures.
#include <cstring>

#include "tests/unit/line2200_fixture.h"

namespace orvi::test2200 {
namespace {

using fake::hexBytes;
using fake::toHex;

// One row of the frame table. The same row is checked on both device types, so a row must hold for
// 2200 and 2300 alike.
struct FrameCase {
    const char* name;
    Export op;
    uint8_t station;
    std::string text;
    std::string frame;   // without the check byte
    const char* result;  // result text; nullptr: the text stays as it was
};

// The RegisterCard rows splice this 11-byte name field between the index bytes and kExtra. A
// shorter name is filled out with 0x20.
const std::string kName = "41 42 43 20 20 20 20 20 20 20 20";  // "ABC" in 11
const std::string kExtra = "58 59 20 20 20 20 20 20";           // "XY" in 8

// The rows show the frame layout: the first byte counts the bytes after it, up to the check byte.
// For RegisterCard that is A4 plus 5 card bytes, 2 index bytes, one 00, 11 name bytes and 8 extra
// bytes, 28 in all (1C). The card number goes out as five big-endian bytes, 123456 giving 00 00 01
// E2 40. The four-digit index goes out as two digit pairs, each taken as a byte value: 1234 gives
// 0C 22 and 4321 gives 2B 15.
const FrameCase kFrames[] = {
    {"SearchCtrl", ::SearchCtrl, 5, "", "01 AF", "05C4000000"},
    {"ResetCtrl", ::ResetCtrl, 1, "", "01 A0", "01C200"},
    {"SetCtrlID", ::SetCtrlID, 1, "255", "02 A1 FF", "01C200"},
    {"SetCtrlDatetime", ::SetCtrlDatetime, 1, "26121209301506", "08 A3 26 12 12 09 30 15 06", "01C200"},
    {"SetInterval", ::SetInterval, 1, "0A0b0C", "04 AB 0A 0B 0C", "01C200"},
    {"SetBellMode", ::SetBellMode, 1, "1;0", "03 AC F1 F0", "01C200"},
    {"SetBellTime", ::SetBellTime, 1, "01;02;030405;060708", "09 AD 01 02 03 04 05 06 07 08", "01C200"},
    {"SetWorkMode 0", ::SetWorkMode, 1, "0", "02 AE 01", "01C200"},
    {"SetWorkMode 1", ::SetWorkMode, 1, "1", "02 AE 00", "01C200"},
    {"EnableKeyBoard 0", ::EnableKeyBoard, 1, "0", "02 B0 F0", "01C200"},
    {"EnableKeyBoard 1", ::EnableKeyBoard, 1, "1", "02 B0 F1", "01C200"},
    {"GetNewRecordCount", ::GetNewRecordCount, 1, "", "01 B1", "00003"},
    {"RegisterCard", ::RegisterCard, 1, "123456;1234;ABC;XY", "1C A4 00 00 01 E2 40 0C 22 00 " + kName + " " + kExtra,
     "01C200"},
    {"RegisterCard index 7", ::RegisterCard, 1, "4294967295;7;ABC;XY",
     "1C A4 00 FF FF FF FF 00 07 00 " + kName + " " + kExtra, "01C200"},
    {"RegisterCard index 4321", ::RegisterCard, 1, "0;4321;ABC;XY",
     "1C A4 00 00 00 00 00 2B 15 00 " + kName + " " + kExtra, "01C200"},
    {"RegisterCard full slots", ::RegisterCard, 1, "9;0000;ABCDEFGHIJK;12345678;",
     "1C A4 00 00 00 00 09 00 00 00 41 42 43 44 45 46 47 48 49 4A 4B 31 32 33 34 35 36 37 38", "01C200"},
    {"UnRegisterCard", ::UnRegisterCard, 1, "4294967295", "06 A6 00 FF FF FF FF", "01C200"},
    {"RegisterCardDr", ::RegisterCardDr, 1, "7", "06 A5 00 00 00 00 07", "01C200"},
    {"UnRegisterCardDr", ::UnRegisterCardDr, 9, "16909060;", "06 A7 00 01 02 03 04", "09C200"},
    {"Validate", ::Validate, 1, "keep", "01 AA", nullptr},
    {"DeleteRecord", ::DeleteRecord, 1, "", "01 A2", "01C200"},
};

// Every operation of both types: the station alone with mark parity, then
// the frame with space parity, its check byte the sum plus the station.
TEST_F(Line2200Test, FramesOnTheSerialLine) {
    // Each row gets a fresh model and port, so no state from an earlier row or type carries over.
    // Stations 1, 5 and 9 cover every row's station. Three records give the 00003 of
    // GetNewRecordCount.
    for (int t : {2200, 2300}) {
        for (const auto& c : kFrames) {
            SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(t));
            Model::Options o;
            o.stations = {1, 5, 9};
            o.records = 3;
            attach(o, t);
            // Only the bytes of the operation under test are compared.
            clearLog();
            Buffer b(1, c.station, c.text);
            // 105 is the success status throughout these tests.
            EXPECT_EQ(c.op(b.raw, t), 105);
            // The check byte is added first, then the station is put in front as the address byte.
            // For ResetCtrl at station 1: 01 + A0 + 01 = A2, so the wire bytes are 01 01 A0 A2.
            std::vector<uint8_t> expected = sealed(hexBytes(c.frame), c.station);
            expected.insert(expected.begin(), c.station);
            EXPECT_EQ(toHex(writtenBytes()), toHex(expected));
            // Each logged byte carries the parity it was sent with. Only the address byte is sent
            // with mark parity.
            const auto& w = written();
            ASSERT_EQ(w.size(), expected.size());
            for (size_t i = 0; i < w.size(); ++i)
                EXPECT_EQ(w[i].parity, i == 0 ? Parity::Mark : Parity::Space) << "byte " << i;
            // The frame follows the address byte after the pause.
            const uint64_t pauseMs = c.op == ::SearchCtrl ? 10 : 5;
            // Both times come from the virtual clock, so the difference is exact.
            EXPECT_EQ(w[1].timeMs - w[0].timeMs, pauseMs);
            // A null result means the operation leaves the request text untouched. The Validate
            // row checks that its text stays "keep".
            EXPECT_EQ(b.text(), c.result ? c.result : c.text);
            // After the call the port is left in space parity.
            EXPECT_EQ(fake->serial(1).parity, Parity::Space);
            // Port 1 is closed before the next row's attach opens it again.
            Buffer close(1, 0);
            ::CloseComm(close.raw, t);
        }
    }
}

// Checks the whole wire form written out by hand. 05 + 01 + AF gives the check byte B5.
TEST_F(Line2200Test, SearchCtrlOfStation5IsByteExact) {
    Model::Options o;
    o.stations = {5};
    attach(o);
    clearLog();
    // The port and station are given here as three-digit texts. Other tests pass them as numbers.
    Buffer b("001", "005", "");
    EXPECT_EQ(::SearchCtrl(b.raw, 2200), 105);
    EXPECT_EQ(toHex(writtenBytes()), "05 01 AF B5");
    EXPECT_EQ(b.text(), "05C4000000");
}

// The settings must reach the model's state, not just the wire. 3000000000 still fits in 32 bits,
// and index 0815 is stored as 815. The name is padded to 11 characters and the extra text to 8.
TEST_F(Line2200Test, TheCardListsAndSettingsReachTheController) {
    attach();
    Buffer reg(1, 1, "3000000000;0815;Jane Doe;Dept 4");
    ASSERT_EQ(::RegisterCard(reg.raw, 2200), 105);
    Buffer dr(1, 1, "77");
    ASSERT_EQ(::RegisterCardDr(dr.raw, 2200), 105);
    auto s = model->station(1);
    ASSERT_EQ(s.cards.count(3000000000u), 1u);
    EXPECT_EQ(s.cards[3000000000u].index, 815);
    EXPECT_EQ(s.cards[3000000000u].name, "Jane Doe   ");
    EXPECT_EQ(s.cards[3000000000u].extra, "Dept 4  ");
    EXPECT_EQ(s.cardsDr.count(77u), 1u);
    Buffer un(1, 1, "3000000000");
    ASSERT_EQ(::UnRegisterCard(un.raw, 2200), 105);
    EXPECT_TRUE(model->station(1).cards.empty());

    // After SetCtrlID the model answers at 42. The SearchCtrl that follows then succeeds on
    // station 42.
    Buffer id(1, 1, "042");
    ASSERT_EQ(::SetCtrlID(id.raw, 2200), 105);
    EXPECT_EQ(model->station(42).address, 42);
    Buffer search(1, 42, "");
    EXPECT_EQ(::SearchCtrl(search.raw, 2200), 105);
}

// 300 records arrive as the two bytes 01 2C. They are written into the text as five decimal digits
// with leading zeros.
TEST_F(Line2200Test, RecordCountAsFiveDigits) {
    Model::Options o;
    o.records = 300;  // 01 2C
    attach(o);
    Buffer b(1, 1, "");
    EXPECT_EQ(::GetNewRecordCount(b.raw, 2200), 105);
    EXPECT_EQ(b.text(), "00300");
}

// Parameters that the frame cannot carry, a refused port or station: 104
// (or 106) before a byte goes out.
TEST_F(Line2200Test, RefusedBeforeAnythingIsSent) {
    // The port and station are text fields here, so values such as 000 and 256 can be given. Port
    // 002 is never opened, which gives 106. Every parameter refusal is 104.
    const struct {
        const char* name;
        Export op;
        const char* com;
        const char* station;
        std::string text;
        int status;
    } cases[] = {
        {"port 000", ::SearchCtrl, "000", "001", "", 104},
        {"port 256", ::ResetCtrl, "256", "001", "", 104},
        {"port not open", ::SearchCtrl, "002", "001", "", 106},
        {"station 000", ::SearchCtrl, "001", "000", "", 104},
        {"station 256 reads 0", ::DeleteRecord, "001", "256", "", 104},
        {"new station 0", ::SetCtrlID, "001", "001", "000", 104},
        {"new station 256", ::SetCtrlID, "001", "001", "256", 104},
        {"new station missing", ::SetCtrlID, "001", "001", "x", 104},
        {"bell mode x at 2", ::SetBellMode, "001", "001", "1;x", 104},
        {"bell mode x at 0", ::SetBellMode, "001", "001", "2;1", 104},
        {"bell mode empty", ::SetBellMode, "001", "001", "", 104},
        {"work mode 2", ::SetWorkMode, "001", "001", "2", 104},
        {"keyboard empty", ::EnableKeyBoard, "001", "001", "", 104},
        {"datetime short", ::SetCtrlDatetime, "001", "001", "2612120930150", 104},
        {"datetime not hex", ::SetCtrlDatetime, "001", "001", "261212093015G6", 104},
        {"interval short", ::SetInterval, "001", "001", "0A0B0", 104},
        {"bell time not hex", ::SetBellTime, "001", "001", "01;02;0304x5;060708", 104},
        {"card above 32 bits", ::RegisterCard, "001", "001", "4294967296;1;A;B", 104},
        {"card eleven digits", ::UnRegisterCard, "001", "001", "04294967295", 104},
        {"card missing", ::RegisterCardDr, "001", "001", "", 104},
        {"card not digits", ::UnRegisterCardDr, "001", "001", "12a", 104},
        {"index five digits", ::RegisterCard, "001", "001", "1;12345;A;B", 104},
        {"index missing", ::RegisterCard, "001", "001", "1;;A;B", 104},
        {"name of 12", ::RegisterCard, "001", "001", "1;1;ABCDEFGHIJKL;B", 104},
        {"extra of 9", ::RegisterCard, "001", "001", "1;1;A;123456789", 104},
        {"collect pairs short", ::Collect, "001", "001", "0A0B0", 104},
    };
    // Each case runs on a fresh attach. A refusal must leave the serial log empty and the text
    // unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        attach();
        clearLog();
        Buffer b(c.com, c.station, c.text);
        EXPECT_EQ(c.op(b.raw, 2200), c.status);
        EXPECT_TRUE(written().empty());
        EXPECT_EQ(b.text(), c.text);
        // The port is closed so the next case's attach opens it anew.
        Buffer close(1, 0);
        ::CloseComm(close.raw, 2200);
    }
}

// What the buffer holds after the text's NUL is not part of the request.
TEST_F(Line2200Test, NothingIsReadPastTheText) {
    // The text "1" ends at byte 1. The "0" written at byte 2 lies past the NUL and must not
    // complete a second bell value, so the call is refused.
    attach();
    clearLog();
    Buffer mode(1, 1, "1");
    std::memcpy(mode.textField() + 2, "0", 1);
    EXPECT_EQ(::SetBellMode(mode.raw, 2200), 104);
    // The text is "01". The rest of a valid bell-time request written after its NUL must not be
    // read, so the call is refused as too short.
    Buffer bell(1, 1, "01");
    std::memcpy(bell.textField() + 3, "02;030405;060708", 16);
    EXPECT_EQ(::SetBellTime(bell.raw, 2200), 104);
    EXPECT_TRUE(written().empty());
}

// No reply within the attempts: 103 after the table's reads, 10 ms apart;
// the text stays.
TEST_F(Line2200Test, NoReplyAfterTheAttempts) {
    // The number of reads an operation makes before it gives up differs by operation. For example,
    // SearchCtrl makes 21 reads and ResetCtrl makes 1001.
    const struct {
        Export op;
        int attempts;
    } cases[] = {{::SearchCtrl, 21}, {::SetWorkMode, 61}, {::RegisterCard, 101}, {::DeleteRecord, 301},
                 {::ResetCtrl, 1001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempts);
        Model::Options o;
        o.silent = true;
        attach(o);
        // The text is a valid RegisterCard request, so the RegisterCard case reaches the wire
        // instead of being refused.
        Buffer b(1, 1, "1;1;A;B");
        // The time is measured on the fake platform's virtual clock, so the bounds do not depend
        // on the machine.
        const uint64_t start = fake->nowMs();
        EXPECT_EQ(c.op(b.raw, 2200), 103);
        const uint64_t took = fake->nowMs() - start;
        // Each read waits about 20 ms; a 10 ms pause between them.
        const uint64_t reads = static_cast<uint64_t>(c.attempts);
        // Worked for SearchCtrl, 21 reads: at least 21·20 + 20·10 = 620 ms. At most 21·22 + 200 +
        // 20 = 682 ms.
        EXPECT_GE(took, reads * 20 + (reads - 1) * 10);
        EXPECT_LE(took, reads * 22 + (reads - 1) * 10 + 20);
        // A failed exchange must not overwrite the request text.
        EXPECT_EQ(b.text(), "1;1;A;B");
        Buffer close(1, 0);
        ::CloseComm(close.raw, 2200);
    }
}

// Each block attaches its own model, so each failure is tested alone.
TEST_F(Line2200Test, ReplyFailures) {
    {
        SCOPED_TRACE("a reply of the wrong type: 100, its bytes in the text");
        Model::Options o;
        // The model answers with type byte C3 instead of C2. The call returns 100, and the text
        // shows the reply bytes as hex.
        o.refuse = 0xC3;
        attach(o);
        Buffer b(1, 1, "1");
        EXPECT_EQ(::SetWorkMode(b.raw, 2200), 100);
        EXPECT_EQ(b.text(), "01C300");
    }
    {
        SCOPED_TRACE("a reply that came in part is no reply");
        Model::Options o;
        // Only part of the reply arrives. The call ends as if there were no reply: 103 and an
        // empty text.
        o.partial = 1;
        attach(o);
        Buffer b(1, 1, "");
        EXPECT_EQ(::SearchCtrl(b.raw, 2200), 103);
        EXPECT_EQ(b.text(), "");
    }
    {
        SCOPED_TRACE("a late reply within the attempts");
        Model::Options o;
        // A reply that comes 500 ms late still falls inside SearchCtrl's 21 reads, about 620 ms.
        o.replyDelayMs = 500;
        attach(o);
        Buffer b(1, 1, "");
        EXPECT_EQ(::SearchCtrl(b.raw, 2200), 105);
    }
    {
        SCOPED_TRACE("a frame with a wrong station is not answered");
        Model::Options o;
        // The model only knows station 2, so the frame for station 1 goes unanswered.
        o.stations = {2};
        attach(o);
        Buffer b(1, 1, "");
        EXPECT_EQ(::SearchCtrl(b.raw, 2200), 103);
    }
}

// The line has no converter path: a converter address in the request is
// not used, the serial port is.
TEST_F(Line2200Test, ConverterAddressIsNotUsed) {
    // Any TCP connection would be accepted here. A connect count of 0 shows the request's address
    // and port were ignored, and the bytes went to serial port 1.
    attach();
    fake->listenAnywhere([] { return std::make_shared<fake::ScriptedPeer>(); });
    Buffer b(1, 1, "", "127.0.0.1", 4001);
    EXPECT_EQ(::SearchCtrl(b.raw, 2200), 105);
    EXPECT_EQ(fake->connectAttempts(), 0);
    EXPECT_EQ(toHex(writtenBytes()), "01 01 AF B1");
}

// The operations line 2200 does not offer.
TEST_F(Line2200Test, NotOffered) {
    // Each of these operations returns 102 for both types. The serial log stays empty.
    attach();
    for (Export op : {::ResetPointer, ::SetMasterCard, ::Collect20, ::SetLockParam, ::DeleteRecordDr, ::Startup}) {
        Buffer b(1, 1, "");
        EXPECT_EQ(op(b.raw, 2200), 102);
        EXPECT_EQ(op(b.raw, 2300), 102);
    }
    EXPECT_TRUE(written().empty());
}

}  // namespace
}  // namespace orvi::test2200

namespace orvi::test2200 {
namespace {

// Records each reply the model sends as spaced hex text, so it can be compared with a literal. The
// third argument is not used.
struct Replies : sim::ReplySink {
    std::vector<std::string> got;
    void reply(const uint8_t* bytes, size_t n, uint32_t) override {
        got.push_back(fake::toHex(std::vector<uint8_t>(bytes, bytes + n)));
    }
};

// On a pseudo-terminal the model sees no parity: it tells the address from
// the frame by the frame's length, however the bytes come in pieces, and
// lets frames for other stations pass.
TEST(Line2200ModelWithoutParity, AddressAndFrameInAnyPieces) {
    // The model is driven directly, without the fake platform, so the bytes arrive with
    // Parity::None.
    Model::Options o;
    o.stations = {1, 2};
    Model model(2200, o);
    Replies r;
    const std::vector<std::vector<uint8_t>> pieces[] = {
        {{0x01, 0x01, 0xAF, 0xB1}},                  // one piece
        {{0x02}, {0x01}, {0xAF, 0xB2}},              // three pieces
        {{0x07, 0x01, 0xAF, 0xB7, 0x02, 0x01}, {0xAF, 0xB2}},  // another station's frame first
    };
    // The same model instance runs all three piece lists in order. Each list therefore starts
    // where the previous frame ended, and each must produce exactly one reply.
    const char* expected[] = {"01 C4 00 00 00", "02 C4 00 00 00", "02 C4 00 00 00"};
    for (size_t i = 0; i < 3; ++i) {
        r.got.clear();
        for (auto& p : pieces[i]) model.onBytes(p.data(), p.size(), Parity::None, r);
        ASSERT_EQ(r.got.size(), 1u) << i;
        EXPECT_EQ(r.got[0], expected[i]);
    }
}

}  // namespace
}  // namespace orvi::test2200

namespace orvi::test2200 {
namespace {

// Builds the unspaced uppercase hex form a reply takes in the request text, such as 01C200. Each
// byte needs two digits plus the NUL, hence the 3-byte buffer.
std::string hexText(const std::vector<uint8_t>& bytes) {
    std::string h;
    for (uint8_t b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b);
        h += pair;
    }
    return h;
}

// Every damaged form of a reply: cut at every byte (no reply: 103), changed
// at every byte (the type byte: 100; the others are the controller's and
// show in the text), sent twice (the first one counts).
TEST_F(Line2200Test, DamagedReplies) {
    // The scripted frame is the part after the address byte, its check byte included. For station
    // 1, 01 + 01 + AF gives B1.
    const struct {
        const char* name;
        Export op;
        const char* text;
        std::string frame;
        std::string reply;
    } ops[] = {
        {"SearchCtrl", ::SearchCtrl, "", "01 AF B1", "01 C4 00 00 00"},
        {"SetWorkMode", ::SetWorkMode, "1", "02 AE 00 B1", "01 C2 00"},
        {"GetNewRecordCount", ::GetNewRecordCount, "", "01 B1 B3", "01 C6 01 2C 00"},
    };
    // Each call increments the port, so every exchange runs on a port that is new, scripted,
    // opened at 9600 and closed afterwards. The text after the call is handed back through text.
    int port = 1;
    auto call = [&](const auto& op, const std::vector<uint8_t>& reply, std::string& text) {
        ++port;
        auto peer = std::make_shared<fake::ScriptedPeer>();
        peer->on(hexBytes(op.frame), reply);
        fake->attachSerial(port, peer);
        Buffer open(port, 0, "9600");
        EXPECT_EQ(::OpenComm(open.raw, 2200), 105);
        Buffer b(port, 1, op.text);
        const int s = op.op(b.raw, 2200);
        text = b.text();
        Buffer close(port, 0);
        ::CloseComm(close.raw, 2200);
        return s;
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        const auto whole = hexBytes(op.reply);
        std::string text;
        // Cutting the reply to k bytes is never a reply, so the call returns 103 and the text is
        // unchanged. Changing byte k by XOR 0x5A gives 100 only at index 1, the type byte. Any
        // other changed byte is accepted.
        for (size_t k = 0; k < whole.size(); ++k) {
            SCOPED_TRACE(k);
            // The cast is needed because the iterator arithmetic takes a signed count.
            EXPECT_EQ(call(op, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(k)), text), 103);
            EXPECT_EQ(text, op.text);
            auto changed = whole;
            changed[k] ^= 0x5A;
            EXPECT_EQ(call(op, changed, text), k == 1 ? 100 : 105);
            // GetNewRecordCount writes a decimal count instead of the reply's hex, so only the
            // other operations show the changed bytes.
            if (op.op != ::GetNewRecordCount) {
                EXPECT_EQ(text, hexText(changed));
            }
        }
        // The reply is sent twice back to back. The first copy is judged, and the call still
        // succeeds.
        auto twice = whole;
        twice.insert(twice.end(), whole.begin(), whole.end());
        EXPECT_EQ(call(op, twice, text), 105);
    }
}

}  // namespace
}  // namespace orvi::test2200
