// Commands of line 2000 on the fake platform: the frames on the wire, the
// two-stage replies, the waits on the virtual clock and the failure paths.
#include "line2000_support.h"
#include "tests/support/oracles/converter.h"

namespace orvi {
namespace {

using namespace test2000;
using test::Buffer;
using Op = int16_t(ORVI_CALL*)(char*, int32_t);

// One command as the wire should show it, for one line type: frame is passed to frame(), which
// adds what follows it, and pauseMs is the virtual time the call takes when both replies come at
// once.
struct FrameCase {
    int type;
    const char* name;
    Op op;
    const char* text;
    const char* frame;  // bytes 0.. before the check byte
    uint32_t pauseMs;   // between the two replies
};

// Parameter rules seen in these frames: digit pairs are read as decimal ("13" becomes 0D), a lone
// '1' in SetCtrlID gives FF and anything else 00, a non-digit card digit gives 00, and SetDisplay
// sends ASCII with a non-digit as '0'. Types 30 and 60 use C5 for reset and D2 for delete, where
// 2000 uses F7 and F5.
const FrameCase kFrames[] = {
    {2000, "ResetCtrl", ResetCtrl, "", "01 F7", 0},
    {2000, "SetCtrlID 1", SetCtrlID, "005;1", "01 F1 05 FF", 250},
    {2000, "SetCtrlID 0", SetCtrlID, "005;0", "01 F1 05 00", 250},
    {2000, "SetCtrlID x", SetCtrlID, "005;x", "01 F1 05 00", 250},
    {2000, "SetCtrlDatetime", SetCtrlDatetime, "06031309173000", "01 F0 06 03 0D 09 11 1E 00", 250},
    {2000, "SetInterval", SetInterval, "051015", "01 F9 05 0A 0F", 250},
    {2000, "SetInterval signs", SetInterval, " 5-1 7", "01 F9 05 FF 07", 250},
    {2000, "RegisterCard", RegisterCard, "12345678;0001", "01 F2 01 02 03 04 05 06 07 08 00 00 00 01", 250},
    {2000, "RegisterCard non-digits", RegisterCard, "1a345678;x001", "01 F2 01 00 03 04 05 06 07 08 00 00 00 01", 250},
    {2000, "UnRegisterCard", UnRegisterCard, "87654321", "01 F3 08 07 06 05 04 03 02 01", 0},
    {2000, "ReSend", ReSend, "", "01 F6", 0},
    {2000, "DeleteRecord", DeleteRecord, "010203", "01 F5 01 02 03", 0},
    {2000, "ChangeCard", ChangeCard, "12345678;0001", "01 F8 01 02 03 04 05 06 07 08 00 00 00 01", 0},
    {2100, "SetMasterCard", SetMasterCard, "12345678;90123", "01 E0 01 02 03 04 05 06 07 08 09 00 01 02 03", 0},
    {2100, "SetBellMode", SetBellMode, "1 0 1", "01 E1 00 FF FF", 0},
    {2100, "SetBellMode skips", SetBellMode, "1 x 1", "01 E1 FF FF", 0},
    {2100, "SetBellTime", SetBellTime, "11x12x131415x161718", "01 E2 0B 0C 0D 0E 0F 10 11 12", 0},
    {2100, "SetDisplay", SetDisplay, "12a9;", "01 E4 31 32 30 39", 0},
    {2100, "SetHzCount", SetHzCount, "1234;12;", "01 FA 01 02 03 04 0C", 0},
    {2100, "ResetCtrl", ResetCtrl, "", "01 F7", 0},
    {60, "SetMasterCard", SetMasterCard, "12345678;90123", "01 E0 01 02 03 04 05 06 07 08 09 00 01 02 03", 0},
    {60, "SetBellMode", SetBellMode, "0 1 x", "01 E1 FF 00", 0},
    {30, "SetCtrlDatetime", SetCtrlDatetime, "06031309173000", "01 F0 06 03 0D 09 11 1E 00", 250},
    {30, "ResetCtrl", ResetCtrl, "", "01 C5", 0},
    {60, "ResetCtrl", ResetCtrl, "", "01 C5", 0},
    {30, "DeleteRecord", DeleteRecord, "010203", "01 D2 01 02 03", 0},
    {60, "DeleteRecord", DeleteRecord, "070809", "01 D2 07 08 09", 0},
    {30, "DeleteRecordDr", DeleteRecordDr, "", "01 D2 FE FF FF", 0},
    {60, "DeleteRecordDr", DeleteRecordDr, "", "01 D2 C1 C2 C3", 0},
};

TEST(Line2000Commands, FramesRepliesAndPauses) {
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.name);
        SerialLine line(c.type);
        line.peer->next(cat(accepted(), done()));
        Buffer b(1, 1, c.text);
        const uint64_t start = line.now();
        EXPECT_EQ(c.op(b.raw, c.type), 105);
        // The elapsed virtual time is exactly the pause between the two replies, 250 ms for
        // commands that wait and 0 for the others.
        EXPECT_EQ(line.now() - start, c.pauseMs);
        EXPECT_EQ(fake::toHex(line.written()), fake::toHex(frame(c.frame)));
        // Every byte on the serial line must go out with space parity.
        for (const fake::LoggedByte& w : line.f->serial(1).written) EXPECT_EQ(w.parity, plat::Parity::Space);
        EXPECT_EQ(b.text(), hexOf(done()));
    }
}

TEST(Line2000Commands, SearchFrameAndItsReply) {
    SerialLine line(2000);
    const Bytes answer = refused(1);
    line.peer->next(answer);
    Buffer b(1, 1);
    EXPECT_EQ(SearchCtrl(b.raw, 2000), 105);
    // The search frame is a run of zero bytes after F0, and a refusal-shaped reply from station 1
    // counts as a found controller, with status 105.
    EXPECT_EQ(fake::toHex(line.written()), "01 F0 00 00 00 00 00 00 00 00 00 00 00 00 00 F2");
    EXPECT_EQ(b.text(), hexOf(answer));

    struct Case {
        const char* name;
        Bytes reply;
    } bad[] = {
        {"another station", refused(2)},
        {"wrong check byte", frame("99 01", 1)},
        {"an accepting reply", accepted(1)},
    };
    for (auto& c : bad) {
        SCOPED_TRACE(c.name);
        SerialLine l(2000);
        l.peer->next(c.reply);
        Buffer s(1, 1, "keep");
        EXPECT_EQ(SearchCtrl(s.raw, 2000), 100);
        // The reply is copied to the text before it is checked, so a rejected reply still replaces
        // "keep".
        EXPECT_EQ(s.text(), hexOf(c.reply));  // written before the checks
    }
}

// No reply: the status after exactly the stated number of 21 ms read
// attempts, 10 ms apart, on the virtual clock.
TEST(Line2000Commands, SilenceCostsTheStatedBudget) {
    // A budget of n attempts costs n·21 + (n - 1)·10 ms; for example, 21 attempts give 441 + 200 =
    // 641 ms, and when the second reply of a 2000 ResetCtrl never comes, 261 attempts give 8081
    // ms.
    struct Case {
        int type;
        const char* name;
        Op op;
        bool firstReplyComes;
        uint64_t ms;
    } cases[] = {
        {2000, "SearchCtrl", SearchCtrl, false, 21 * 21 + 20 * 10},
        {2000, "SetCtrlDatetime first", SetCtrlDatetime, false, 61 * 21 + 60 * 10},
        {2000, "SetCtrlDatetime second", SetCtrlDatetime, true, 250 + 61 * 21 + 60 * 10},
        {2000, "ResetCtrl second", ResetCtrl, true, 261 * 21 + 260 * 10},
        {30, "ResetCtrl second", ResetCtrl, true, 401 * 21 + 400 * 10},
        {60, "ResetCtrl second", ResetCtrl, true, 301 * 21 + 300 * 10},
        {30, "DeleteRecordDr second", DeleteRecordDr, true, 1501 * 21 + 1500 * 10},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.name);
        SerialLine line(c.type);
        if (c.firstReplyComes) line.peer->next(accepted());
        Buffer b(1, 1, "06031309173000");
        const uint64_t start = line.now();
        EXPECT_EQ(c.op(b.raw, c.type), 100);
        EXPECT_EQ(line.now() - start, c.ms);
    }
}

TEST(Line2000Commands, RefusalsAndBadReplies) {
    Bytes badSum = done();
    // Flipping the low bit of byte 15 spoils the check byte of the 16-byte reply, which gives
    // status 109.
    badSum[15] ^= 1;
    struct Case {
        int type;
        const char* name;
        Op op;
        Bytes replies;
        int status;
        std::string text;  // "" = empty, "=" = the parameter text unchanged
    } cases[] = {
        {2000, "99 refuses", SetCtrlDatetime, refused(), 108, hexOf(refused())},
        {2000, "reset refused by F0", ResetCtrl, reply(0xF0), 108, "="},
        {2000, "reset answered 99", ResetCtrl, refused(), 100, "="},
        {30, "reset refused by F0", ResetCtrl, reply(0xF0), 108, "="},
        {60, "delete refused", DeleteRecord, refused(), 108, hexOf(refused())},
        {2000, "first reply of another kind", RegisterCard, done(), 100, hexOf(done())},
        {2000, "second reply not FA", UnRegisterCard, cat(accepted(), accepted()), 100, hexOf(accepted())},
        {2000, "second check byte wrong", SetCtrlDatetime, cat(accepted(), badSum), 109, hexOf(badSum)},
        {2000, "SetCtrlID keeps the bad second reply", SetCtrlID, cat(accepted(), badSum), 109, hexOf(badSum)},
        {2000, "SetInterval writes only a good reply", SetInterval, cat(accepted(), badSum), 109, "="},
        {2000, "ChangeCard without second reply", ChangeCard, accepted(), 100, ""},
        {2000, "no first reply leaves the text", ReSend, {}, 100, "="},
        {2100, "display refused", SetDisplay, refused(), 108, hexOf(refused())},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.name);
        SerialLine line(c.type);
        if (!c.replies.empty()) line.peer->next(c.replies);
        const std::string text = "005;1";
        Buffer b(1, 1, text);
        EXPECT_EQ(c.op(b.raw, c.type), c.status);
        EXPECT_EQ(b.text(), c.text == "=" ? text : c.text);
    }
}

TEST(Line2000Commands, InvalidRequestsSendNothing) {
    struct Case {
        const char* name;
        int com, addr;
        const char* text;
        Op op;
        int status;
    } cases[] = {
        {"station 000", 1, 0, "", ReSend, 104},
        {"station 256 reads 0", 1, 256, "", SearchCtrl, 104},
        {"port 000", 0, 1, "", ReSend, 104},
        {"port not open", 2, 1, "", ReSend, 106},
        {"new station 000", 1, 1, "000;1", SetCtrlID, 104},
        {"new station 256", 1, 1, "256;1", SetCtrlID, 104},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialLine line(2000);
        line.peer->next(cat(accepted(), done()));
        Buffer b(c.com, c.addr, c.text);
        EXPECT_EQ(c.op(b.raw, 2000), c.status);
        EXPECT_TRUE(line.written().empty());
        EXPECT_TRUE(line.f->serial(2).written.empty());
    }
}

TEST(Line2000Commands, OperationsATypeDoesNotOffer) {
    struct Case {
        Op op;
        int type;
    } cases[] = {
        {GetNewRecordCount, 2000}, {CollectAll, 2000},     {SetMasterCard, 2000}, {SetMasterCard, 30},
        {SetBellMode, 30},         {SetBellTime, 2000},    {SetHz, 2000},         {SetHz, 30},
        {SetHzCount, 30},          {SetDisplay, 2000},     {DeleteRecordDr, 2000}, {DeleteRecordDr, 2100},
        {Collect20, 60},           {ResetPointer, 2100},    {SetHzCount, 2000},    {SetDisplay, 30},
    };
    for (auto& c : cases) {
        SerialLine line(c.type);
        Buffer b(1, 1);
        EXPECT_EQ(c.op(b.raw, c.type), 102) << c.type;
        EXPECT_TRUE(line.written().empty());
    }
}

// A converter on the fake network: the first-digit rows connect, switch it
// to mark parity and close the link on every way out.
struct Converter {
    fake::FakeScope f;
    std::vector<std::shared_ptr<fake::ScriptedPeer>> peers;
    Bytes answer = cat(accepted(), done());

    Converter() {
        // Each connection gets a fresh peer: its empty first reply answers the control packet,
        // then the scripted answer follows unless it was cleared. The peers are kept so the test
        // can inspect them.
        f->listen("127.0.0.1", 4001, [this] {
            auto p = std::make_shared<fake::ScriptedPeer>();
            p->next({});  // the control packet
            if (!answer.empty()) p->next(answer);
            peers.push_back(p);
            return p;
        });
    }
};

TEST(Line2000Tcp, ConverterGetsMarkParityThenTheFrame) {
    Converter c;
    Buffer b(1, 1, "06031309173000", "127.0.0.1", 4001);
    EXPECT_EQ(SetCtrlDatetime(b.raw, 2000), 105);
    ASSERT_EQ(c.f->connections().size(), 1u);
    EXPECT_EQ(fake::toHex(c.f->lastConnection().writtenBytes()),
              fake::toHex(cat(fake::hexBytes(oracle::converter::kMark), frame("01 F0 06 03 0D 09 11 1E 00"))));
    EXPECT_FALSE(c.f->lastConnection().open);
}

TEST(Line2000Tcp, LinkClosedOnFailureAndNextCallUsesTheSerialPort) {
    Converter c;
    c.answer = refused();
    Buffer b(1, 1, "", "127.0.0.1", 4001);
    EXPECT_EQ(ReSend(b.raw, 2100), 108);
    EXPECT_FALSE(c.f->lastConnection().open);
    b.setConverter("", 0);
    // With the converter cleared, the call falls back to serial port 1, which gives 106 until
    // OpenComm opens it; after that, the frame goes out on the serial port and no second
    // connection is made.
    EXPECT_EQ(ReSend(b.raw, 2100), 106);  // serial port 1 not open for 2100
    auto peer = std::make_shared<fake::ScriptedPeer>();
    peer->next(cat(accepted(), done()));
    c.f->attachSerial(1, peer);
    Buffer open(1, 1, "9600");
    ASSERT_EQ(OpenComm(open.raw, 2100), 105);
    EXPECT_EQ(ReSend(b.raw, 2100), 105);
    EXPECT_EQ(fake::toHex(c.f->serial(1).writtenBytes()), fake::toHex(frame("01 F6")));
    EXPECT_EQ(c.f->connections().size(), 1u);
}

TEST(Line2000Tcp, ConnectFailuresAndRequestErrorsAfterConnecting) {
    Converter c;
    Buffer refusedHost(1, 1, "", "127.0.0.2", 4001);
    // A refused connect and a converter that never answers both end with 100. A bad station found
    // after connecting still gives 104, and the link is closed.
    EXPECT_EQ(SearchCtrl(refusedHost.raw, 2000), 100);
    c.f->setConnectMode("127.0.0.1", 4001, fake::FakePlatform::ConnectMode::NeverAnswer);
    Buffer silent(1, 1, "", "127.0.0.1", 4001);
    EXPECT_EQ(SearchCtrl(silent.raw, 2000), 100);
    c.f->setConnectMode("127.0.0.1", 4001, fake::FakePlatform::ConnectMode::Accept);
    Buffer station0(1, 0, "", "127.0.0.1", 4001);
    EXPECT_EQ(ReSend(station0.raw, 2000), 104);
    EXPECT_FALSE(c.f->lastConnection().open);
}

TEST(Line2000Tcp, SilentConverterCostsAboutFourAndAHalfSeconds) {
    Converter c;
    c.answer.clear();
    Buffer b(1, 1, "06031309173000", "127.0.0.1", 4001);
    const uint64_t start = c.f->nowMs();
    EXPECT_EQ(SetCtrlDatetime(b.raw, 2000), 100);
    const uint64_t ms = c.f->nowMs() - start;
    // The window allows 4000–4700 ms of virtual time when the converter accepts the connection but
    // sends no reply.
    EXPECT_GE(ms, 4000u);
    EXPECT_LE(ms, 4700u);
    EXPECT_FALSE(c.f->lastConnection().open);
}

// Types 30 and 60 run their own operations on the serial port whatever the
// request names; SetHzCount uses the caller's link and never connects.
TEST(Line2000Tcp, SerialOnlyOperationsIgnoreTheConverter) {
    struct Case {
        Op op;
        int type;
    } cases[] = {{ResetCtrl, 30}, {DeleteRecord, 60}, {DeleteRecordDr, 30}, {Collect, 60}, {SetHzCount, 2100}};
    for (auto& k : cases) {
        Converter c;
        Buffer b(1, 1, "1234;1;", "127.0.0.1", 4001);
        // With port 1 closed, these operations give 106 and never try to connect, even though the
        // request names a converter.
        EXPECT_EQ(k.op(b.raw, k.type), 106) << k.type;
        EXPECT_EQ(c.f->connectAttempts(), 0) << k.type;
    }
    Converter c;
    Buffer b(1, 1, "06031309173000", "127.0.0.1", 4001);
    // SetCtrlDatetime on type 30 behaves as on type 2000 and does use the converter.
    EXPECT_EQ(SetCtrlDatetime(b.raw, 30), 105);  // as type 2000
    EXPECT_EQ(c.f->connections().size(), 1u);

    // With the port open, the frame goes out on it despite the converter.
    struct Sent {
        Op op;
        int type;
        const char* frame;
    } sent[] = {{ResetCtrl, 30, "01 C5"}, {DeleteRecordDr, 60, "01 D2 C1 C2 C3"}};
    for (auto& k : sent) {
        SCOPED_TRACE(k.type);
        Converter conv;
        auto peer = std::make_shared<fake::ScriptedPeer>();
        peer->next(cat(accepted(), done()));
        conv.f->attachSerial(1, peer);
        Buffer open(1, 1, "9600");
        ASSERT_EQ(OpenComm(open.raw, k.type), 105);
        Buffer r(1, 1, "", "127.0.0.1", 4001);
        EXPECT_EQ(k.op(r.raw, k.type), 105);
        EXPECT_EQ(fake::toHex(conv.f->serial(1).writtenBytes()), fake::toHex(frame(k.frame)));
        // Even with a converter in the request, the frame goes to the open serial port and no
        // connection is attempted.
        EXPECT_EQ(conv.f->connectAttempts(), 0);
    }
}

}  // namespace
}  // namespace orvi
