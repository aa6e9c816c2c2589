// Line 2600 on the fake serial line: frames, selection, release, parity of
// every byte, the replies and their failures.
#include "tests/unit/line2600_fixture.h"
#include "tests/support/oracles/line2600.h"

namespace orvi::test2600 {
namespace {

using fake::hexBytes;
using fake::toHex;

// One frame case. op is called with the request buffer and the type; frame lacks the check byte,
// which the test appends.
struct FrameCase {
    const char* name;
    int type;
    Export op;
    const char* address;
    std::string text;
    std::string frame;  // without the check byte
};

// Card text "ABC" padded with seven spaces to ten bytes, shared by the RegisterCard cases.
const std::string k10Spaces7 = "41 42 43 20 20 20 20 20 20 20";

// Every configuration and card-list operation sends its frame between the
// selection and the release: address and FB with mark parity, the frame
// with space parity.
TEST_F(Line2600Test, FramesOnTheSerialLine) {
    // Worked values: index 4999 becomes 13 87, and card 123456 becomes 00 01 E2 40. Type 2600
    // writes the date pairs as binary (14 → 0E), while 2010 copies them (14 → 14). DeleteMsgEx
    // "100" sends 00 63, one less. 2010's 1234567890 sends the same bytes as 12345678.
    const FrameCase cases[] = {
        {"ResetPointer", 2600, ::ResetPointer, "005", "", "05 01 B2"},
        {"SetBellMode no mode byte", 2600, ::SetBellMode, "011", "3;1", "0B 03 AC 00"},
        {"SetBellMode both", 2600, ::SetBellMode, "001", "2;0", "01 03 AC F2 01"},
        {"SetBellTime 40", 2600, ::SetBellTime, "001", "0;12;40;010203;040506", "01 0A AD F0 0C FF 01 02 03 04 05 06"},
        {"SetBellTime 32", 2600, ::SetBellTime, "001", "1;12;32;010203;040506", "01 0A AD F1 0C 20 01 02 03 04 05 06"},
        {"SetCtrlDatetime", 2600, ::SetCtrlDatetime, "001", "06031418302501", "01 08 A3 06 03 0E 12 1E 19 01"},
        {"ResetCtrl", 2600, ::ResetCtrl, "001", "06031418302501", "01 08 A0 06 03 0E 12 1E 19 01"},
        {"SetInterval", 2600, ::SetInterval, "001", "01-1 3", "01 04 AB 01 FF 03"},
        {"SetWorkMode", 2600, ::SetWorkMode, "001", "0", "01 02 B8 00"},
        {"SetLockParam", 2600, ::SetLockParam, "001", "1;050607", "01 05 B9 01 05 06 07"},
        {"SetLockParam no lock byte", 2600, ::SetLockParam, "001", "x;050607", "01 05 B9 05 06 07"},
        {"RegisterCard", 2600, ::RegisterCard, "003", "123456;12;1;ABC;",
         "03 13 A4 03 00 0C 01 00 01 E2 40 " + k10Spaces7},
        {"RegisterCard largest number", 2600, ::RegisterCard, "001", "4294967295;4999;0;ABC",
         "01 13 A4 01 13 87 00 FF FF FF FF " + k10Spaces7},
        {"RegisterCard 2^31", 2600, ::RegisterCard, "001", "2147483648;0;1;ABCDEFGHIJ",
         "01 13 A4 01 00 00 01 80 00 00 00 41 42 43 44 45 46 47 48 49 4A"},
        {"RegisterCardDr", 2600, ::RegisterCardDr, "001", "12;", "01 04 A5 01 00 0C"},
        {"UnRegisterCard", 2600, ::UnRegisterCard, "001", "4999", "01 04 A6 01 13 87"},
        {"UnRegisterCardDr", 2600, ::UnRegisterCardDr, "001", "0", "01 04 A7 01 00 00"},
        {"ResetPointerDr", 2600, ::ResetPointerDr, "001", "", "01 01 B6"},
        {"UnDeleteRecord", 2600, ::UnDeleteRecord, "001", "", "01 01 BC"},
        {"UnDeleteRecordDr", 2600, ::UnDeleteRecordDr, "001", "", "01 01 BD"},
        {"DeleteRecordAll", 2600, ::DeleteRecordAll, "001", "", "01 01 A2"},
        {"DeleteMsgEx", 2600, ::DeleteMsgEx, "001", "100;", "01 03 99 00 63"},
        {"DeleteCommMsgEx", 2600, ::DeleteCommMsgEx, "001", "1", "01 03 9C 00 00"},
        {"DeleteAllMsgEx", 2600, ::DeleteAllMsgEx, "001", "", "01 01 9A"},
        {"DeleteAllCommMsgEx", 2600, ::DeleteAllCommMsgEx, "001", "", "01 01 9D"},
        {"DeleteMsg365Ex", 2600, ::DeleteMsg365Ex, "001", "", "01 01 9F"},
        {"2010 SetCtrlDatetime hex pairs", 2010, ::SetCtrlDatetime, "001", "06031418302501",
         "01 08 A3 06 03 14 18 30 25 01"},
        {"2010 SetInterval", 2010, ::SetInterval, "001", "010203", "01 04 A6 01 02 03"},
        {"2010 ResetCtrl", 2010, ::ResetCtrl, "001", "06031418302501;05;0A0B0C",
         "01 0C A0 06 03 14 18 30 25 01 05 0A 0B 0C"},
        {"2010 RegisterCard", 2010, ::RegisterCard, "002", "12345678;1;ABC",
         "02 11 A4 02 01 00 BC 61 4E " + k10Spaces7},
        {"2010 RegisterCard flag 0, long text", 2010, ::RegisterCard, "001", "5;0;ABCDEFGHIJKL",
         "01 11 A4 01 00 00 00 00 05 41 42 43 44 45 46 47 48 49 4A"},
        {"2010 UnRegisterCard ten digits", 2010, ::UnRegisterCard, "001", "1234567890", "01 06 A5 01 00 BC 61 4E"},
        {"2010 RegisterCardDr", 2010, ::RegisterCardDr, "001", "7", "01 04 A5 01 00 07"},
        {"2010 DeleteAllCommMsgEx", 2010, ::DeleteAllCommMsgEx, "001", "", "01 01 B9"},
    };
    // Each case gets its own model, with stations covering every address used: 1, 2, 3, 5 and 11.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model::Options o;
        o.stations = {1, 2, 3, 5, 11};
        attach(o, c.type);
        // Opening the port can write bytes, so the log is cleared to hold only the operation's
        // traffic.
        clearLog();
        Buffer b("001", c.address, c.text);
        EXPECT_EQ(c.op(b.raw, c.type), 105);
        auto frame = withCheck(hexBytes(c.frame));
        // The address, then the frame (which begins with it), then the release.
        std::vector<uint8_t> expected = frame;
        expected.insert(expected.begin(), frame.front());
        expected.push_back(0xFB);
        EXPECT_EQ(toHex(writtenBytes()), toHex(expected));
        const auto& w = written();
        ASSERT_EQ(w.size(), expected.size());
        for (size_t i = 0; i < w.size(); ++i) {
            // Only the selection byte and the release byte use mark parity.
            Parity want = (i == 0 || i + 1 == w.size()) ? Parity::Mark : Parity::Space;
            EXPECT_EQ(w[i].parity, want) << "byte " << i;
        }
        // After the release the port is left in space parity.
        EXPECT_EQ(fake->serial(1).parity, Parity::Space);
        // Closes port 1 so the next case opens it afresh, possibly for another type.
        Buffer close("001", "", "");
        ::CloseComm(close.raw, c.type);
    }
}

// Check B6 = 05^01^B2. The full line is the selection 05, the frame, and the release FB.
TEST_F(Line2600Test, ResetPointerFrameIsByteExact) {
    Model::Options o;
    o.stations = {5};
    attach(o);
    clearLog();
    Buffer b("001", "005", "");
    EXPECT_EQ(::ResetPointer(b.raw, 2600), 105);
    EXPECT_EQ(toHex(writtenBytes()), "05 05 01 B2 B6 FB");
}

// The expected bytes match the leading decimal digits taken modulo 256: "7x " → 7, "300" → 44,
// "256" → 0, "ab1" → 0. A wrapped 300 passes, although 251 is refused below.
TEST_F(Line2600Test, StationAddressRule) {
    const struct {
        const char* field;
        int station;
    } cases[] = {{"000", 0}, {"7x ", 7}, {"300", 44}, {"256", 0}, {"250", 250}, {"ab1", 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.field);
        Model::Options o;
        // The model serves only the expected address, so SearchCtrl succeeds only if the driver
        // selected it.
        o.stations = {static_cast<uint8_t>(c.station)};
        attach(o);
        clearLog();
        Buffer b("001", c.field, "");
        EXPECT_EQ(::SearchCtrl(b.raw, 2600), 105);
        ASSERT_FALSE(written().empty());
        EXPECT_EQ(written()[0].byte, c.station);
        EXPECT_EQ(written()[0].parity, Parity::Mark);
        Buffer close("001", "", "");
        ::CloseComm(close.raw, 2600);
    }
}

// Requests refused before anything goes out.
TEST_F(Line2600Test, InvalidRequestsSendNothing) {
    // Every case is refused before any byte is written. Port 002 was never opened, which gives 106
    // instead of 104.
    const struct {
        const char* name;
        int type;
        Export op;
        const char* com;
        const char* address;
        std::string text;
        int status;
    } cases[] = {
        {"station 251", 2600, ::SetWorkMode, "001", "251", "0", 104},
        {"station 255 search", 2600, ::SearchCtrl, "001", "255", "", 104},
        {"port 0", 2600, ::SetWorkMode, "000", "001", "0", 104},
        {"port not open", 2600, ::SetWorkMode, "002", "001", "0", 106},
        {"index 5000", 2600, ::RegisterCard, "001", "001", "123456;5000;1;ABC;", 104},
        {"index of five digits", 2600, ::UnRegisterCard, "001", "001", "00012;", 104},
        {"index 5000 Dr", 2600, ::RegisterCardDr, "001", "001", "5000", 104},
        {"card text of 11", 2600, ::RegisterCard, "001", "001", "123456;12;1;ABCDEFGHIJK;", 104},
        {"card number of 11 digits", 2600, ::RegisterCard, "001", "001", "12345678901;12;1;A;", 104},
        {"card number above 32 bits", 2600, ::RegisterCard, "001", "001", "4294967296;12;1;A;", 104},
        {"new address 251", 2600, ::SetCtrlID, "001", "001", "251", 104},
        {"message 11", 2600, ::DeleteCommMsgEx, "001", "001", "11;", 104},
        {"message 0", 2600, ::DeleteMsgEx, "001", "001", "0;", 104},
        {"message 101", 2600, ::DeleteMsgEx, "001", "001", "101;", 104},
        {"2010 empty flag", 2010, ::RegisterCard, "001", "001", "12345678;;ABC", 104},
        {"2010 empty card number", 2010, ::UnRegisterCard, "001", "001", ";", 104},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        attach({}, c.type);
        clearLog();
        Buffer b(c.com, c.address, c.text);
        EXPECT_EQ(c.op(b.raw, c.type), c.status);
        EXPECT_TRUE(written().empty());
        Buffer close("001", "", "");
        ::CloseComm(close.raw, c.type);
    }
}

// Without an echo, SetWorkMode stops after the address byte and leaves the port in mark parity.
TEST_F(Line2600Test, SelectionWithoutEchoLeavesMarkParityAndSendsNoFrame) {
    Model::Options o;
    o.noEcho = true;
    attach(o);
    Buffer b("001", "001", "0");
    EXPECT_EQ(::SetWorkMode(b.raw, 2600), 162);
    ASSERT_EQ(written().size(), 1u);
    EXPECT_EQ(written()[0].parity, Parity::Mark);
    EXPECT_EQ(fake->serial(1).parity, Parity::Mark);
    // SearchCtrl releases the line and returns to space parity.
    clearLog();
    Buffer s("001", "001", "");
    // SearchCtrl still sends FB after a missing echo, and the port is back in space parity.
    EXPECT_EQ(::SearchCtrl(s.raw, 2600), 162);
    EXPECT_EQ(toHex(writtenBytes()), "01 FB");
    EXPECT_EQ(fake->serial(1).parity, Parity::Space);
}

// A wrong station in the echo gives 163. Only the address byte goes out.
TEST_F(Line2600Test, WrongEchoSendsNoFrame) {
    Model::Options o;
    o.wrongStation = true;
    attach(o);
    Buffer b("001", "001", "0");
    EXPECT_EQ(::SetWorkMode(b.raw, 2600), 163);
    EXPECT_EQ(toHex(writtenBytes()), "01");
    Buffer s("001", "001", "");
    clearLog();
    EXPECT_EQ(::SearchCtrl(s.raw, 2600), 163);
    // SearchCtrl releases the line whatever the echo.
    EXPECT_EQ(toHex(writtenBytes()), "01 FB");
}

// The same missing echo that makes SetWorkMode return 162 makes SetInterval return 100.
TEST_F(Line2600Test, SetIntervalReportsAFailedSelectionAs100) {
    Model::Options o;
    o.noEcho = true;
    attach(o);
    Buffer b("001", "001", "010203");
    EXPECT_EQ(::SetInterval(b.raw, 2600), 100);
}

TEST_F(Line2600Test, ReplyFailures) {
    // Each case builds its own Options in a lambda. Every op gets the text "0" at station 001.
    const struct {
        const char* name;
        Model::Options o;
        Export op;
        int status;
    } cases[] = {
        {"flag bit 0",
         [] {
             Model::Options o;
             o.flags = 0x01;
             return o;
         }(),
         ::SetWorkMode, 109},
        {"flag bit 1",
         [] {
             Model::Options o;
             o.flags = 0x02;
             return o;
         }(),
         ::SetWorkMode, 111},
        {"both flags: bit 0 first",
         [] {
             Model::Options o;
             o.flags = 0x03;
             return o;
         }(),
         ::SetWorkMode, 109},
        {"not an acknowledgement",
         [] {
             Model::Options o;
             o.ackType = 0xC2;
             return o;
         }(),
         ::SetWorkMode, 164},
        {"not a completion",
         [] {
             Model::Options o;
             o.secondType = 0xC4;
             return o;
         }(),
         ::SetWorkMode, 169},
        {"silence",
         [] {
             Model::Options o;
             o.silent = true;
             return o;
         }(),
         ::SetWorkMode, 162},
        {"delete done", Model::Options{}, ::DeleteRecord, 105},
        {"delete failed",
         [] {
             Model::Options o;
             o.deleteFail = true;
             return o;
         }(),
         ::DeleteRecordDr, 166},
        {"delete: not a result",
         [] {
             Model::Options o;
             o.secondType = 0xC2;
             return o;
         }(),
         ::DeleteRecord, 165},
        {"test: not a result",
         [] {
             Model::Options o;
             o.secondType = 0xC2;
             return o;
         }(),
         ::TestDevice, 165},
        {"card: not a card message",
         [] {
             Model::Options o;
             o.secondType = 0xC4;
             o.cardPresented = true;
             o.card = 1;
             return o;
         }(),
         ::GetCardNo, 170},
    };
    // Closes port 1 after each case, so the next attach starts from a closed port.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        attach(c.o);
        Buffer b("001", "001", "0");
        EXPECT_EQ(c.op(b.raw, 2600), c.status);
        Buffer close("001", "", "");
        ::CloseComm(close.raw, 2600);
    }
}

// The peer echoes the selection, then answers SetWorkMode's frame. The final byte is the XOR of
// all bytes before it (loop below), so the 109 comes from the length, not a bad check.
TEST_F(Line2600Test, ReplyLongerThanStatedIsRejected) {
    // Echo, then an acknowledgement announcing 12 bytes.
    auto peer = std::make_shared<fake::ScriptedPeer>();
    std::vector<uint8_t> longAck{0x0C, 0xC4, 0x00, 0x00};
    longAck.resize(13, 0x00);
    longAck.push_back(0);
    for (size_t i = 0; i + 1 < longAck.size(); ++i) longAck.back() ^= longAck[i];
    peer->on({0x01}, {0x01}).on(withCheck({0x01, 0x02, 0xB8, 0x00}), longAck);
    attachPeer(peer);
    Buffer b("001", "001", "0");
    EXPECT_EQ(::SetWorkMode(b.raw, 2600), 109);
}

// The card message follows the oracle's acknowledgement. withCheck gives it a valid check, so the
// rejection rests on its length byte 0x10.
TEST_F(Line2600Test, CardMessageLongerThanStatedIsRejected) {
    auto peer = std::make_shared<fake::ScriptedPeer>();
    std::vector<uint8_t> reply = fake::hexBytes(oracle::line2600::kAck3);
    std::vector<uint8_t> card{0x10, 0xC5};
    card.resize(17, 0x01);
    card = withCheck(card);
    reply.insert(reply.end(), card.begin(), card.end());
    peer->on({0x01}, {0x01}).on(withCheck({0x01, 0x01, 0xBA}), reply);
    attachPeer(peer);
    Buffer b("001", "001", "");
    EXPECT_EQ(::GetCardNo(b.raw, 2600), 109);
}

// With flags 0x81 the status is 109 but the text is still written ("1"). The wire ends after the
// query frame, with no FB.
TEST_F(Line2600Test, GetDeviceState) {
    Model::Options o;
    o.flags = 0x81;
    attach(o);
    Buffer b("001", "001", "junk");
    EXPECT_EQ(::GetDeviceState(b.raw, 2600), 109);
    EXPECT_EQ(b.text(), "1");
    // No release after a refusal.
    EXPECT_EQ(toHex(writtenBytes()), "01 " + toHex(withCheck({0x01, 0x01, 0xAE})));

    // setOptions changes the running model without reopening the port.
    o.flags = 0x00;
    model->setOptions(o);
    Buffer c("001", "001", "junk");
    EXPECT_EQ(::GetDeviceState(c.raw, 2600), 105);
    EXPECT_EQ(c.text(), "0");
    EXPECT_EQ(written().back().byte, 0xFB);
}

// The text field is pre-filled with 'Z'. Only the first 16 characters are replaced with '0'/'1',
// and one AF frame is sent.
TEST_F(Line2600Test, TestDeviceWritesSixteenBits) {
    attach();
    Buffer b("001", "001", "");
    std::memset(b.textField(), 'Z', 20);
    EXPECT_EQ(::TestDevice(b.raw, 2600), 105);
    EXPECT_EQ(std::string(b.textField(), 20), "0000010110100000ZZZZ");
    EXPECT_EQ(framesWithCommand(0xAF), 1);
}

// The card number is written zero-padded to ten digits. Reading sends BA, then BB to confirm, each
// with check BA or BB (01^01^cmd), then the release.
TEST_F(Line2600Test, GetCardNoConfirmsTheRead) {
    Model::Options o;
    o.cardPresented = true;
    o.card = 123456;
    o.cardDelayMs = 5000;
    attach(o);
    Buffer b("001", "001", "");
    EXPECT_EQ(::GetCardNo(b.raw, 2600), 105);
    EXPECT_EQ(b.text(), "0000123456");
    auto f = frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], "01 01 BA BA");
    EXPECT_EQ(f[1], "01 01 BB BB");
    EXPECT_EQ(written().back().byte, 0xFB);
}

// Type 2010 uses A9 and AA for the state and test queries. SetMasterCard under 2600 gives 102 and
// DownLoadMsg365Ex under 2010 gives 101; neither is 105.
TEST_F(Line2600Test, Type2010QueriesUseTheirOwnCommands) {
    Model::Options o;
    o.flags = 0x80;
    attach(o, 2010);
    Buffer b("001", "001", "");
    EXPECT_EQ(::GetDeviceState(b.raw, 2010), 105);
    EXPECT_EQ(b.text(), "1");
    Buffer t("001", "001", "");
    EXPECT_EQ(::TestDevice(t.raw, 2010), 105);
    EXPECT_EQ(std::string(t.textField(), 16), "0000010110100000");
    EXPECT_EQ(framesWithCommand(0xA9), 1);
    EXPECT_EQ(framesWithCommand(0xAA), 1);
    Buffer m("001", "", "");
    EXPECT_EQ(::SetMasterCard(m.raw, 2600), 102);
    EXPECT_EQ(::DownLoadMsg365Ex(m.raw, 2010), 101);
}

// RegisterCard stores the card under index 12 of station 1, and UnRegisterCard "12" removes that
// index.
TEST_F(Line2600Test, CardListsReachTheController) {
    attach();
    Buffer r("001", "001", "123456;12;1;ABC;");
    ASSERT_EQ(::RegisterCard(r.raw, 2600), 105);
    auto st = model->station(1);
    ASSERT_EQ(st.cards.count(12), 1u);
    EXPECT_EQ(st.cards[12].number, 123456u);
    Buffer u("001", "001", "12");
    ASSERT_EQ(::UnRegisterCard(u.raw, 2600), 105);
    EXPECT_EQ(model->station(1).cards.count(12), 0u);

    // After SetCtrlID moves the controller to 009, SearchCtrl succeeds at the new address.
    Buffer id("001", "001", "009");
    ASSERT_EQ(::SetCtrlID(id.raw, 2600), 105);
    Buffer s("001", "009", "");
    EXPECT_EQ(::SearchCtrl(s.raw, 2600), 105);
}

}  // namespace
}  // namespace orvi::test2600
