// Line 2201 command exchanges on the fake platform: frames byte by byte with
// the parity of every byte, reply judging, refused parameters, budgets on
// the virtual clock, and both link forms.
#include "tests/unit/line2201_fixture.h"
#include "tests/support/oracles/converter.h"
#include "tests/support/oracles/line2201.h"

namespace orvi::test2201 {
namespace {

// Unlike the 2200 table, the frame here is the full wire form, address byte first. It is followed
// by the family letter (55, 56 or 54), a length counting the command and its data, the command,
// the data and a check byte. The check byte is the XOR of all the bytes before it: 01^55^01^FE =
// AB.
struct FrameCase {
    const char* name;
    int type;
    Export op;
    int station;
    const char* text;
    const char* frame;  // the bytes on the wire
};

// Runs the same test once for each row of kFrames, named after the row.
class Line2201Frames : public Line2201Test, public ::testing::WithParamInterface<FrameCase> {};

// Besides the status, each row checks the exact bytes on the wire.
TEST_P(Line2201Frames, SendsTheFrameWithTheAddressStepAndTheModelAccepts) {
    const FrameCase& c = GetParam();
    attach(c.type);
    Buffer b(1, c.station, c.text);
    EXPECT_EQ(c.op(b.raw, c.type), 105);
    EXPECT_EQ(wire(), c.frame);
    expectAddressStep();
}

// clang-format off
const FrameCase kFrames[] = {
    {"SearchCtrl",        2201, ::SearchCtrl,        1, "",                 "01 55 01 FE AB"},
    {"ResetCtrl",         2201, ::ResetCtrl,         5, "",                 "05 55 01 F2 A3"},
    {"SetWorkMode",       2201, ::SetWorkMode,       3, "1",                "03 55 02 B4 01 E1"},
    {"SetWorkModeOff",    2201, ::SetWorkMode,       3, "2",                "03 55 02 B4 FF 1F"},
    {"SetCtrlDatetime",   2201, ::SetCtrlDatetime,   1, "06031302153000",   "01 55 08 F6 06 03 13 02 15 30 00 9B"},
    {"SetCtrlID",         2201, ::SetCtrlID,         1, "12x",              "01 55 02 FA 0C A0"},
    {"SetInterval",       2201, ::SetInterval,       1, "15;9",             "01 55 02 F9 0F A0"},
    {"SetInterval255",    2201, ::SetInterval,       1, "255",              "01 55 02 F9 FF 50"},
    {"RegisterCardFull",  2201, ::RegisterCard,      1, "3,1234ABCD;abcdef;stuvwxyz;",
        "01 55 14 BF 12 34 AB CD 61 62 63 64 65 66 03 73 74 75 76 77 78 79 7A B3"},
    {"SetMasterCard",     2201, ::SetMasterCard,     1, "1234ABCD",         "01 55 05 B9 12 34 AB CD A8"},
    {"SetICBlockID",      2201, ::SetICBlockID,      1, "07",               "01 55 02 F8 07 A9"},
    {"StationZero",       2201, ::ResetPointer,      0, "",                 "00 55 01 E5 B1"},
    {"ResetPointerReg",   2201, ::ResetPointerReg,   1, "",                 "01 55 01 B6 E3"},
    {"DeleteRecord",      2201, ::DeleteRecord,      1, "",                 "01 55 01 F1 A4"},
    {"RegisterCardDr",    2201, ::RegisterCardDr,    1, "0000002A",         "01 55 05 F3 00 00 00 2A 88"},
    {"ClearCardEx",       2201, ::ClearCardEx,       1, "",                 "01 55 01 BD E8"},
    {"ClearCardDrEx",     2201, ::ClearCardDrEx,     1, "",                 "01 55 01 EB BE"},
    {"DownloadBlackList", 2201, ::DownloadBlackListEx, 1, "0A0B0C0D",       "01 55 05 F4 0A 0B 0C 0D A5"},
    {"RegisterCard",      2201, ::RegisterCard,      1, "3,1234ABCD;ab;wxyz;",
        "01 55 14 BF 12 34 AB CD 61 62 20 20 20 20 03 77 78 79 7A 20 20 20 20 B3"},
    {"SetBellTime",       2201, ::SetBellTime,       1, "03;7F;083000;10;", "01 55 08 EA 03 7F 08 30 00 00 0A F8"},
    {"SetBellTimeHigh",   2201, ::SetBellTime,       1, "16;00;120000;0;",  "01 55 08 EA 16 00 12 00 00 00 00 B2"},
    {"DelBell",           2201, ::DelBell,           1, "05;12;",           "01 55 03 E9 12 05 A9"},
    {"EnableBell",        2201, ::EnableBell,        1, "31;17;",           "01 55 03 E7 17 31 96"},
    {"DisableBell",       2201, ::DisableBell,       1, "00;00;",           "01 55 03 E6 00 00 B1"},
    {"ClearBell",         2201, ::ClearBell,         1, "",                 "01 55 01 E8 BD"},
    {"DeleteCommMsg",     2201, ::DeleteCommMsgEx,   1, "007",              "01 55 02 F0 07 A1"},
    {"DeleteAllCommMsg",  2201, ::DeleteAllCommMsgEx, 1, "",                "01 55 01 EF BA"},
    {"DeleteAllMsg",      2201, ::DeleteAllMsgEx,    1, "",                 "01 55 01 BA EF"},
    {"DoorTime2700",      2700, ::SetDoorTime,       2, "1;2;08:00:12:00;13:30:17:30;",
        "02 56 0B B2 01 02 08 00 12 00 13 30 17 30 F0"},
    {"DoorOpenTime2700",  2700, ::SetDoorOpenTime,   2, "5",                "02 56 02 AF 05 FC"},
    {"DeleteDoorTime2700", 2700, ::DeleteDoorTime,   1, "3;4;",             "01 56 03 B1 03 04 E2"},
    {"ClearDoorTime2700", 2700, ::ClearDoorTime,     1, "",                 "01 56 01 B0 E6"},
    {"PasswordEmpty2700", 2700, ::DownloadPwdEx,     1, "",                 "01 56 04 AE 00 00 00 FD"},
    {"PasswordLong2700",  2700, ::DownloadPwdEx,     1, "1234",             "01 56 04 AE 01 02 03 FD"},
    {"AutoReg2700",       2700, ::SetAutoReg,        1, "1",                "01 56 02 B3 01 E7"},
    {"AutoRegOff2700",    2700, ::SetAutoReg,        1, "",                 "01 56 02 B3 02 E4"},
    {"RegisterCard2700",  2700, ::RegisterCard,      1, "2;1234ABCD;A1B2C3;Bob;123;5;",
        "01 56 14 BF 12 34 AB CD A1 B2 C3 01 02 03 25 42 6F 62 00 20 20 20 20 06"},
    {"MaxRegs100",        100,  ::SetMaxRegsEx,      1, "1000",             "01 54 03 B4 03 E8 09"},
    {"GTK100",            100,  ::SetGTKEx,          1, "12",               "01 54 02 B3 0C E8"},
    {"AutoReg100",        100,  ::SetAutoReg,        1, "1",                "01 54 02 B2 01 E4"},
    {"RegisterCard100",   100,  ::RegisterCard,      1, "4,1234ABCD;A1B2;name;",
        "01 54 11 BF 12 34 AB CD A1 B2 00 04 6E 61 6D 65 20 20 20 20 AB"},
    {"SearchCtrl100",     100,  ::SearchCtrl,        1, "",                 "01 54 01 FE AA"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Ops, Line2201Frames, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// --- parameters that cannot make a valid frame: 104, nothing sent ---

struct Refused {
    // Most refused rows expect 104. Rows with an empty message number expect 100. Every row must
    // send nothing.
    int type;
    Export op;
    const char* text;
    int status;
};

// The rows show how far parsing goes. A SetCtrlID of 300 does not wrap. An interval with more than
// three digits, or with a leading zero, is refused. Card text fields must fit their 6 and 8 slots,
// and the card must have exactly eight hex digits.
TEST_F(Line2201Test, RefusedParametersSendNothing) {
    attach(2201);
    // clang-format off
    const Refused cases[] = {
        {2201, ::SetCtrlID,        "300", 104},          // would wrap to 44
        {2201, ::SetCtrlID,        "-1", 104},
        {2201, ::SetInterval,      "256;", 104},
        {2201, ::SetInterval,      "1234;", 104},                 // would send 123
        {2201, ::SetInterval,      "0030", 104},                  // would send 3
        {2201, ::RegisterCard,     "3,1234ABCD;abcdefg;wxyz;", 104},   // text6 of seven
        {2201, ::RegisterCard,     "3,1234ABCD;ab;wxyzabcde;", 104},   // text8 of nine
        {2201, ::RegisterCard,     "3,1234ABC;ab;wxyz;", 104},    // seven card digits
        {2201, ::RegisterCard,     "3,1234ABCDE;ab;wxyz;", 104},  // nine
        {2201, ::RegisterCard,     "3,1234ABCD;ab;wxyz", 104},    // last ';' missing
        {2201, ::RegisterCard,     "x,1234ABCD;ab;wxyz;", 104},   // digit
        {2201, ::RegisterCard,     "", 104},
        {2201, ::SetBellTime,      "17;00;083000;1;", 104},       // bell above 0x16
        {2201, ::SetBellTime,      "5;00;083000;1;", 104},        // one digit reads 0x50
        {2201, ::SetBellTime,      "03;7F;08300;10;", 104},       // five time characters
        {2201, ::SetBellTime,      "03;7F;083000;", 104},
        {2201, ::SetBellTime,      "03;7F;083000;70000;", 104},   // above 16 bits
        {2201, ::DelBell,          "05;", 104},
        {2201, ::DelBell,          "32;00;", 104},
        {2201, ::EnableBell,       "00;18;", 104},
        {2201, ::DisableBell,      ";05;", 104},
        {2201, ::DownLoadCommMsgEx, ";Hello", 100},               // empty message number
        {2201, ::DownLoadCommMsgEx, "300;Hello", 104},
        {2201, ::DownLoadMsgEx,    "1234ABC;001;Hi", 104},        // card field too short
        {2201, ::DownLoadMsgEx,    "1234ABCD;;Hi", 100},
        {2201, ::DeleteMsgEx,      "999", 104},
        {2700, ::RegisterCard,     "2;1234ABCD;A1B2C3;Bob;123;", 104},  // five fields
        {2700, ::RegisterCard,     "2;1234ABCD;A1B2C3;Bobby1234;123;5;", 104},
        {2700, ::RegisterCard,     "16;1234ABCD;A1B2C3;Bob;123;5;", 104},
        {2700, ::RegisterCard,     "2;123456789;A1B2C3;Bob;123;5;", 104},
        {2700, ::SetDoorTime,      "1;2;08:00:12;13:30:17:30;", 104},
        {2700, ::SetDoorTime,      "1;2;08:00:12:00;", 104},
        {2700, ::DeleteDoorTime,   "3;", 104},
        {2700, ::DownloadPwdEx,    "1a3", 104},
        {100,  ::SetMaxRegsEx,     "", 104},
        {100,  ::SetMaxRegsEx,     "70000", 104},
        {100,  ::RegisterCard,     "4,1234ABCD;A1B2", 104},
        {100,  ::RegisterCard,     "4,1234ABCD;A1B2;namenamen;", 104},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Rows of the same type share one model. A new attach happens only when the type changes
        // from the previous row.
        if (c.type != type) attach(c.type);
        // Clearing the log lets each row prove on its own that nothing was written.
        clearLog();
        Buffer b(1, 1, c.text);
        EXPECT_EQ(c.op(b.raw, c.type), c.status) << c.type << " " << c.text;
        EXPECT_TRUE(written().empty()) << c.type << " " << c.text;
    }
}

// Port 000 is refused with 104. Port 2 is never opened, which gives 106.
TEST_F(Line2201Test, PortChecksComeFirst) {
    attach(2201);
    Buffer noPort("000", "001", "");
    EXPECT_EQ(::ResetCtrl(noPort.raw, 2201), 104);
    Buffer closed(2, 1, "");
    EXPECT_EQ(::ResetCtrl(closed.raw, 2201), 106);
    // RegisterCardDr is given no card text. The same 106 shows the port is checked before the card
    // text is read.
    EXPECT_EQ(::RegisterCardDr(closed.raw, 2201), 106);
}

// --- judging the short reply ---

struct ReplyCase {
    // The reply is given without its check byte; withCheck adds it.
    const char* what;
    Export op;
    const char* text;
    const char* frame;
    std::vector<int> reply;  // empty: no reply
    int status;
};

// A reply counts only if its station and family letter match the request. Otherwise the result is
// 104, even when the code would be accepted. What the code means depends on the operation.
// ResetCtrl takes DF as success, while SearchCtrl takes DE. SetCtrlDatetime takes any code.
// UnRegisterCard, DeleteMsgEx and DownloadBlackListEx return the code itself as the status: E1
// becomes 225.
TEST_F(Line2201Test, ShortRepliesAreJudgedByStationLetterCheckAndCode) {
    // clang-format off
    const ReplyCase cases[] = {
        {"accepted",           ::ResetCtrl,    "", "01 55 01 F2 A7", {0x01, 0x55, 0x01, 0xDF}, 105},
        {"refused",            ::ResetCtrl,    "", "01 55 01 F2 A7", {0x01, 0x55, 0x01, 0xE0}, 100},
        {"another station",    ::ResetCtrl,    "", "01 55 01 F2 A7", {0x02, 0x55, 0x01, 0xDF}, 104},
        {"another letter",     ::ResetCtrl,    "", "01 55 01 F2 A7", {0x01, 0x56, 0x01, 0xDF}, 104},
        {"search DF",          ::SearchCtrl,   "", "01 55 01 FE AB", {0x01, 0x55, 0x01, 0xDF}, 100},
        {"search DE",          ::SearchCtrl,   "", "01 55 01 FE AB", {0x01, 0x55, 0x01, 0xDE}, 105},
        {"datetime any code",  ::SetCtrlDatetime, "06031302153000", "01 55 08 F6 06 03 13 02 15 30 00 9B", {0x01, 0x55, 0x01, 0x00}, 105},
        {"unregister E1",      ::UnRegisterCard, "1234ABCD", "01 55 05 BE 12 34 AB CD AF", {0x01, 0x55, 0x01, 0xE1}, 225},
        {"delete msg E0",      ::DeleteMsgEx,  "001", "01 55 02 BB 01 EC", {0x01, 0x55, 0x01, 0xE0}, 224},
        {"blacklist code",     ::DownloadBlackListEx, "0A0B0C0D", "01 55 05 F4 0A 0B 0C 0D A5", {0x01, 0x55, 0x01, 0x30}, 0x30},
        {"register code",      ::RegisterCard, "3,1234ABCD;ab;wxyz;", "01 55 14 BF 12 34 AB CD 61 62 20 20 20 20 03 77 78 79 7A 20 20 20 20 B3", {0x01, 0x55, 0x01, 0x64}, 100},
        {"code from another station", ::DeleteMsgEx, "001", "01 55 02 BB 01 EC", {0x02, 0x55, 0x01, 0xE0}, 104},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Each case gets a new scripted peer that answers only the expected frame. A wrong frame
        // would therefore get no reply.
        auto peer = std::make_shared<fake::ScriptedPeer>();
        std::vector<uint8_t> reply;
        for (int v : c.reply) reply.push_back(static_cast<uint8_t>(v));
        peer->on(fake::hexBytes(c.frame), withCheck(reply));
        attachPeer(peer);
        Buffer b(1, 1, c.text);
        EXPECT_EQ(c.op(b.raw, 2201), c.status) << c.what;
    }
}

// The reply's last byte, 00, is not the XOR of the four bytes before it. A bad check byte gives
// 109.
TEST_F(Line2201Test, BadCheckByteIs109) {
    auto peer = std::make_shared<fake::ScriptedPeer>();
    peer->on(fake::hexBytes("01 55 01 F2 A7"), {0x01, 0x55, 0x01, 0xDF, 0x00});
    attachPeer(peer);
    Buffer b(1, 1, "");
    EXPECT_EQ(::ResetCtrl(b.raw, 2201), 109);
}

// The code 0x69 equals 105 decimal, the success status. Returning it as a status would read as
// success, so the call returns 100 and puts the code in the text as 69.
TEST_F(Line2201Test, RefusalCodeThatReadsAsSuccessIsAFailureWithTheCodeInTheText) {
    for (Export op : {::UnRegisterCard, ::DownloadBlackListEx}) {
        auto peer = std::make_shared<fake::ScriptedPeer>();
        peer->next(withCheck({0x01, 0x55, 0x01, 0x69}), 5);
        attachPeer(peer);
        Buffer b(1, 1, "1234ABCD");
        EXPECT_EQ(op(b.raw, 2201), 100);
        EXPECT_EQ(b.text(), "69");
    }
}

// The options are reset between the two attaches, so the second model only answers from the wrong
// station. Each mismatch alone gives 104.
TEST_F(Line2201Test, AReplyFromAnotherFamilyIsRejected) {
    Model::Options o;
    o.wrongLetter = true;
    attach(2700, o);
    Buffer b(1, 1, "");
    EXPECT_EQ(::ClearDoorTime(b.raw, 2700), 104);
    o = {};
    o.wrongStation = true;
    attach(2201, o);
    EXPECT_EQ(::ResetPointer(b.raw, 2201), 104);
}

// Budgets: k attempts of 5 bytes, 2 ms apart, each waiting about 20 ms on a
// serial line.
TEST_F(Line2201Test, SilenceCostsTheOperationsBudget) {
    // With a silent controller every listed operation gives 162 once its attempts are spent.
    Model::Options o;
    o.silent = true;
    attach(2201, o);
    struct {
        Export op;
        int attempts;
    } cases[] = {{::ResetPointer, 101}, {::UnRegisterCard, 201}, {::DeleteRecord, 1201}};
    for (const auto& c : cases) {
        Buffer b(1, 1, "1234ABCD");
        const uint64_t start = fake->nowMs();
        EXPECT_EQ(c.op(b.raw, 2201), 162);
        // Worked for ResetPointer, 101 attempts: at least 2121 ms and at most 2434 ms on the
        // virtual clock.
        const uint64_t spent = fake->nowMs() - start;
        // 2 ms before the address, each attempt about 21 ms plus 2 ms between.
        EXPECT_GE(spent, static_cast<uint64_t>(c.attempts) * 21);
        EXPECT_LE(spent, static_cast<uint64_t>(c.attempts) * 24 + 10);
    }
}

// SetWorkMode "1" fails with 162, yet Collect20 afterwards uses the longer head budget, at least
// 301·21 = 6321 ms. SetWorkMode "" then brings the budget back to at most 101·24 + 10 = 2434 ms.
// The host keeps the mode even when the controller never answers.
TEST_F(Line2201Test, SetWorkModeKeepsItsValueWhenTheControllerIsSilent) {
    Model::Options o;
    o.silent = true;
    attach(2201, o);
    Buffer one(1, 3, "1");
    EXPECT_EQ(::SetWorkMode(one.raw, 2201), 162);
    // The budget of CollectAll follows: 301 attempts of the head.
    Buffer collect(1, 3, file("a.txt").c_str());
    uint64_t start = fake->nowMs();
    EXPECT_EQ(::Collect20(collect.raw, 2201), 162);
    EXPECT_GE(fake->nowMs() - start, 301u * 21);
    Buffer zero(1, 3, "");
    EXPECT_EQ(::SetWorkMode(zero.raw, 2201), 162);
    start = fake->nowMs();
    EXPECT_EQ(::Collect20(collect.raw, 2201), 162);
    EXPECT_LE(fake->nowMs() - start, 101u * 24 + 10);
}

// Status 101 marks an operation the given type does not offer. For DelBell and SetICBlockID the
// 101 comes for type 2700, although the model attached is type 100.
TEST_F(Line2201Test, SetWorkModeIsNotOfferedForType100) {
    attach(100);
    Buffer b(1, 1, "1");
    EXPECT_EQ(::SetWorkMode(b.raw, 100), 101);
    EXPECT_EQ(::DelBell(b.raw, 2700), 101);
    EXPECT_EQ(::SetICBlockID(b.raw, 2700), 101);
}

// --- display messages ---

TEST_F(Line2201Test, DisplayFieldStopsAtTheEndOfTheMessage) {
    // The message number is the byte after the four header bytes. The 48 display bytes follow it,
    // then the check byte: 4 + 1 + 48 + 1 = 54. Each ASCII character becomes A3 followed by the
    // character plus 0x80, so 'A' becomes A3 C1. The rest of the field is zero.
    attach(2201);
    Buffer b(1, 1, "001;AB");
    // Leftovers of an earlier text after the NUL are not part of the message.
    std::memcpy(b.textField() + 7, "ZZZZ", 4);
    EXPECT_EQ(::DownLoadCommMsgEx(b.raw, 2201), 105);
    const auto f = model->frames().back();
    ASSERT_EQ(f.size(), 54u);
    EXPECT_EQ(f[4], 0x01);
    const std::vector<uint8_t> display(f.begin() + 5, f.begin() + 53);
    std::vector<uint8_t> expected = {0xA3, 0xC1, 0xA3, 0xC2};
    expected.resize(48, 0);
    EXPECT_EQ(display, expected);
}

// The ASCII text has 31 characters, but only 24 fit, two bytes each. The 24th is 'w', written into
// the last pair. The space at position 11 becomes A1 in its first byte. The 30 double-byte
// characters are copied unchanged, and only 24 of them fit. The personal frame also carries the
// four card bytes, giving 58 bytes.
TEST_F(Line2201Test, DisplayFieldHoldsTwentyFourCharactersOrDoubleBytes) {
    attach(2201);
    Buffer ascii(1, 1, "002;abcdefghij klmnopqrstuvwxyz0123");
    EXPECT_EQ(::DownLoadCommMsgEx(ascii.raw, 2201), 105);
    auto f = model->frames().back();
    EXPECT_EQ(f[5 + 46], 0xA3);
    EXPECT_EQ(f[5 + 47], static_cast<uint8_t>('w' + 0x80));  // the 24th character
    EXPECT_EQ(f[5 + 20], 0xA1);                               // the space
    std::string wide = "1234ABCD;003;";
    for (int i = 0; i < 30; ++i) wide += "\xD6\xD0";
    Buffer personal(1, 1, wide);
    EXPECT_EQ(::DownLoadMsgEx(personal.raw, 2201), 105);
    f = model->frames().back();
    ASSERT_EQ(f.size(), 58u);
    EXPECT_EQ(fake::toHex({f.begin() + 4, f.begin() + 9}), "12 34 AB CD 03");
    for (int i = 0; i < 48; i += 2) {
        EXPECT_EQ(f[9 + i], 0xD6);
        EXPECT_EQ(f[10 + i], 0xD0);
    }
    EXPECT_EQ(model->station(1).personal.count(3), 1u);
}

// --- links ---

// What reaches the controller behind the converter, with the mode the
// converter's serial side was in for each byte.
class SerialSide : public sim::DeviceModel {
public:
    // Wraps the model behind the converter. It logs every byte with the parity it arrived under,
    // then passes the bytes on unchanged.
    explicit SerialSide(std::shared_ptr<Model> inner) : inner_(std::move(inner)) {}
    void onBytes(const uint8_t* bytes, size_t n, Parity parity, sim::ReplySink& out) override {
        for (size_t i = 0; i < n; ++i) seen.push_back({bytes[i], parity});
        inner_->onBytes(bytes, n, parity, out);
    }
    // The log is cleared on each connect, so it holds only the latest connection's bytes.
    void onConnect() override {
        seen.clear();
        inner_->onConnect();
    }
    std::vector<std::pair<uint8_t, Parity>> seen;

private:
    std::shared_ptr<Model> inner_;
};

// Every per-call operation over a converter switches it to mark parity
// first, so that the address byte reaches the bus with its ninth bit
// whatever mode the converter was left in; the address byte is a write of
// its own, then the rest.
TEST_F(Line2201Test, PerCallOperationsSendTheMarkPacketOnEveryConnect) {
    const struct {
        int type;
        Export op;
        const char* text;
        int status;
        const char* frame;
    } cases[] = {
        {2201, ::ResetCtrl, "", 105, "05 55 01 F2 A3"},
        {2201, ::ResetPointer, "", 105, "05 55 01 E5 B4"},
        {2201, ::SetInterval, "15;", 105, "05 55 02 F9 0F A4"},
        {2201, ::GetNewRecordCount, "", 105, "05 55 01 B5 E4"},
        {2201, ::DeleteCommMsgEx, "007", 105, "05 55 02 F0 07 A5"},
        {2700, ::SetDoorOpenTime, "5", 105, "05 56 02 AF 05 FB"},
        {100, ::SetGTKEx, "12", 105, "05 54 02 B3 0C EC"},
    };
    // Each case attaches anew and wraps the fresh model in a SerialSide. The TCP log must hold the
    // mark packet followed by the frame. The serial side must see address 5 first, under mark
    // parity.
    for (const auto& c : cases) {
        SCOPED_TRACE(fake::toHex(fake::hexBytes(c.frame)));
        attach(c.type);
        auto side = std::make_shared<SerialSide>(model);
        fake->listen("127.0.0.1", 4001, [side] { return std::make_shared<sim::ConverterModel>(side); });
        Buffer b(1, 5, c.text, "127.0.0.1", 4001);
        EXPECT_EQ(c.op(b.raw, c.type), c.status);
        auto& conn = fake->lastConnection();
        EXPECT_EQ(fake::toHex(conn.writtenBytes()), std::string(oracle::converter::kMark) + " " + c.frame);
        ASSERT_FALSE(side->seen.empty());
        EXPECT_EQ(side->seen.front().first, 5);
        EXPECT_EQ(side->seen.front().second, Parity::Mark);
        // The connection ends with the call, closed by either side. Serial port 1 carries nothing.
        EXPECT_TRUE(conn.peerClosed || !conn.open);
        EXPECT_TRUE(written().empty());
    }
}

// Two records are waiting. Over TCP, the first six bytes written are the mark packet and the
// station's address byte. The last five bytes are the acknowledgement frame.
TEST_F(Line2201Test, CollectOverAConverterSendsTheMarkPacketFirst) {
    Model::Options o;
    o.records = 2;
    attach(2201, o);
    listen();
    Buffer b(1, 1, file("c.txt") + ";", "127.0.0.1", 4001);
    EXPECT_EQ(::Collect(b.raw, 2201), 202);
    const std::string w = fake::toHex(fake->lastConnection().writtenBytes());
    EXPECT_EQ(w.substr(0, 17), "FF FF FF 15 01 01");
    EXPECT_EQ(w.substr(w.size() - 14), oracle::line2201::kAck);
}

// Unlike the per-call operations, the search repeats the mark packet and then sends the frame in
// one piece, address byte included.
TEST_F(Line2201Test, SearchOverTcpSendsTheMarkPacketTwiceThenTheWholeFrame) {
    attach(2201);
    listen();
    Buffer b(1, 1, "", "127.0.0.1", 4001);
    EXPECT_EQ(::SearchCtrl(b.raw, 2201), 105);
    EXPECT_EQ(fake::toHex(fake->lastConnection().writtenBytes()), "FF FF FF 15 01 FF FF FF 15 01 01 55 01 FE AB");
}

// The malformed address 1.2.3 makes ConnectEx fail with 100 before any connection is made.
TEST_F(Line2201Test, ConnectExGivesAStandingLinkThatAPerCallOperationEnds) {
    attach(2201);
    listen();
    Buffer none(1, 1, "", "1.2.3", 4001);
    EXPECT_EQ(::ConnectEx(none.raw, 2201), 100);
    Buffer up(1, 1, "", "127.0.0.1", 4001);
    EXPECT_EQ(::ConnectEx(up.raw, 2201), 105);
    ASSERT_EQ(fake->connections().size(), 1u);
    // A standing operation goes over the link, whole, without an IP text.
    Buffer card(1, 1, "0000002A");
    // With a standing link, a request without an IP text goes over the link as one whole frame.
    // Serial port 1 stays empty.
    EXPECT_EQ(::RegisterCardDr(card.raw, 2201), 105);
    EXPECT_EQ(fake::toHex(fake->lastConnection().writtenBytes()), "01 55 05 F3 00 00 00 2A 88");
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(model->station(1).cardsDr.count(0x2A), 1u);
    // A per-call operation over the serial port ends the standing link.
    Buffer serial(1, 1, "");
    // A per-call operation on the serial port closes the standing link. The next RegisterCardDr
    // then goes to serial, so the serial log holds both frames.
    EXPECT_EQ(::SearchCtrl(serial.raw, 2201), 105);
    EXPECT_FALSE(fake->connections()[0]->open);
    EXPECT_EQ(::RegisterCardDr(card.raw, 2201), 105);
    EXPECT_EQ(fake::toHex(writtenBytes()), "01 55 01 FE AB 01 55 05 F3 00 00 00 2A 88");
    // And so does a per-call converter link.
    EXPECT_EQ(::ConnectEx(up.raw, 2201), 105);
    // A per-call converter exchange closes the second standing link as well. DisConnectEx then
    // returns 105 even with no link left, twice over.
    EXPECT_EQ(::ResetPointer(up.raw, 2201), 105);
    EXPECT_FALSE(fake->connections()[1]->open);
    EXPECT_EQ(::DisConnectEx(up.raw, 2201), 105);
    EXPECT_EQ(::DisConnectEx(up.raw, 2201), 105);
}

// After a failed exchange on the standing link, what is left of the reply is
// not read as the reply of the next call.
TEST_F(Line2201Test, LeftoversOfAFailedReplyAreDroppedOnTheStandingLink) {
    // The peer is scripted with two answers to the same frame. The first answer comes from the
    // wrong station and has a valid accepting reply appended. The second answer is the refusal.
    attach(2201);
    auto peer = std::make_shared<fake::ScriptedPeer>();
    const auto frame = fake::hexBytes("01 55 05 F3 00 00 00 2A 88");
    std::vector<uint8_t> bad = withCheck({0x02, 0x55, 0x01, 0xDF});
    const std::vector<uint8_t> stray = withCheck({0x01, 0x55, 0x01, 0xDF});
    bad.insert(bad.end(), stray.begin(), stray.end());
    peer->on(frame, bad);
    peer->on(frame, fake::hexBytes(oracle::line2201::kRefusal));
    fake->listen("127.0.0.1", 4003, [peer] { return peer; });
    Buffer up(1, 1, "", "127.0.0.1", 4003);
    ASSERT_EQ(::ConnectEx(up.raw, 2201), 105);
    Buffer card(1, 1, "0000002A");
    // The wrong station gives 104 and leaves the stray accepting reply unread. The next call
    // returns 100 instead of 105, which shows the leftover was dropped.
    EXPECT_EQ(::RegisterCardDr(card.raw, 2201), 104);
    // The stray accepting reply is gone: the refusal of this call counts.
    EXPECT_EQ(::RegisterCardDr(card.raw, 2201), 100);
}

// Nothing listens on port 4999, so both the per-call operation and ConnectEx fail with 100.
TEST_F(Line2201Test, ConverterThatRefusesIs100) {
    attach(2201);
    Buffer b(1, 1, "", "127.0.0.1", 4999);
    EXPECT_EQ(::ResetCtrl(b.raw, 2201), 100);
    EXPECT_EQ(::ConnectEx(b.raw, 2201), 100);
}

}  // namespace
}  // namespace orvi::test2201
