// Terminal 618 on the fake serial line and converter: frames byte by byte
// with the parity of every byte, the replies and their failures, the
// parameter rules, queries and the links.
#include "tests/unit/pos618_fixture.h"

namespace orvi::test618 {
namespace {

using fake::hexBytes;
using fake::toHex;

// One expected frame per export: the address field picks the station, and text is the call's
// parameter text.
struct FrameCase {
    const char* name;
    Export op;
    const char* address;
    const char* text;
    const char* frame;  // the whole frame, check byte included
};

// Every command goes out as the address byte alone with mark parity, then
// the rest with space parity, and is answered with BB then CC.
TEST_F(Pos618Test, CommandFramesOnTheSerialLine) {
    // The check byte is the XOR of all bytes before it, so SetInterval 30 gives 01^12^02^DC^1E =
    // D3. Numbers go out big-endian in fixed widths: 300 becomes 00 00 01 2C and 1250 becomes 00
    // 00 04 E2. Digit pairs of times keep their hex digits, so 060313142500 becomes 06 03 13 14 25
    // 00. Card numbers accept lower-case hex. Key A or a gives 60 and key B gives 61. The admin
    // password is six ASCII bytes, padded with zeros or cut to fit.
    const FrameCase cases[] = {
        {"SearchCtrl", ::SearchCtrl, "001", "", "01 12 01 DA C8"},
        {"ResetPointer 256", ::ResetPointer, "002", "256", "02 12 03 D6 01 00 C4"},
        {"SetUpperlimitEx", ::SetUpperlimitEx, "001", "00000300", "01 12 08 FA 00 00 01 2C 42"},
        {"SetUpperlimitOfDayEx", ::SetUpperlimitOfDayEx, "001", "300", "01 12 08 F9 00 00 01 2C 41"},
        {"SetCtrlDatetime", ::SetCtrlDatetime, "001", "060313142500", "01 12 07 FB 06 03 13 14 25 00 C8"},
        {"SetInterval", ::SetInterval, "001", "30", "01 12 02 DC 1E D3"},
        {"SetICSectorEx", ::SetICSectorEx, "001", "01", "01 12 02 DB 01 CB"},
        {"SetUploadCountEx", ::SetUploadCountEx, "001", "1000;", "01 12 03 D9 03 E8 22"},
        {"ResetPointerBlackList", ::ResetPointerBlackList, "001", "7", "01 12 03 C5 00 07 D2"},
        {"DownloadBlackListEx", ::DownloadBlackListEx, "001", "12AB34cd", "01 12 05 F6 12 AB 34 CD A0"},
        {"DownloadBlackList1Ex", ::DownloadBlackList1Ex, "001", "00000001", "01 12 05 C7 00 00 00 01 D0"},
        {"DelBlackListEx", ::DelBlackListEx, "001", "12AB34CD", "01 12 05 F4 12 AB 34 CD A2"},
        {"DelAllBlackListEx", ::DelAllBlackListEx, "001", "", "01 12 01 F3 E1"},
        {"DownloadMenuPriceEx", ::DownloadMenuPriceEx, "001", "3;1250", "01 12 06 DF 03 00 00 04 E2 2F"},
        {"DownloadTimeEx", ::DownloadTimeEx, "001", "01;08001130", "01 12 06 E5 01 08 00 11 30 D8"},
        {"SetRateEx", ::SetRateEx, "001", "01;002;003;00001000;00002000;00010;",
         "01 12 11 EC 01 02 03 00 00 03 E8 00 00 07 D0 00 0A 00 00 00 D8"},
        {"DownloadPwdEx A", ::DownloadPwdEx, "001", "A;FFFFFFFFFFFF", "01 12 08 E9 60 FF FF FF FF FF FF 92"},
        {"DownloadPwdEx a", ::DownloadPwdEx, "001", "a;A0A1A2A3A4A5", "01 12 08 E9 60 A0 A1 A2 A3 A4 A5 93"},
        {"DownloadPwdEx B", ::DownloadPwdEx, "001", "B;FFFFFFFFFFFF", "01 12 08 E9 61 FF FF FF FF FF FF 93"},
        {"SetAdminPwdEx four", ::SetAdminPwdEx, "001", "1234;", "01 12 07 F2 31 32 33 34 00 00 E2"},
        {"SetAdminPwdEx seven", ::SetAdminPwdEx, "001", "abcdefg", "01 12 07 F2 61 62 63 64 65 66 E1"},
        {"SetTypeEx", ::SetTypeEx, "001", "255", "01 12 02 F7 FF 19"},
        {"SetRationEx", ::SetRationEx, "001", "2;00001000", "01 12 06 F8 02 00 00 03 E8 04"},
        {"station 0", ::SetInterval, "000", "5", "00 12 02 DC 05 C9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model::Options o;
        // Stations 0, 1 and 2 answer, so the case addressed 000 gets its replies.
        o.stations = {0, 1, 2};
        attach(o);
        clearLog();
        Buffer b("001", c.address, c.text);
        EXPECT_EQ(c.op(b.raw, kType), 105);
        // The whole frame, check byte included, must be everything written.
        EXPECT_EQ(toHex(writtenBytes()), c.frame);
        const auto& w = written();
        ASSERT_GE(w.size(), 2u);
        // Only the first byte, the address, carries mark parity.
        for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i].parity, i == 0 ? Parity::Mark : Parity::Space) << i;
        // The address byte sits between two 1 ms pauses.
        EXPECT_EQ(w[1].timeMs - w[0].timeMs, 1u);
        // Each case closes the port, and the next case attaches its own model.
        Buffer close("001", "", "");
        ::CloseComm(close.raw, kType);
    }
}

TEST_F(Pos618Test, SettingsReachTheTerminal) {
    attach();
    Buffer id("001", "001", "005");
    EXPECT_EQ(::SetCtrlID(id.raw, kType), 105);  // the second reply comes from address 5
    // SetCtrlID 005 has moved the station from address 1 to address 5.
    EXPECT_EQ(model->station(5).address, 5);
    Buffer limit("005", "005", "");
    // The port field goes back to 001 while the address stays 005, so the limit reaches the moved
    // station.
    limit.setField(0, 3, "001");
    limit.setText("99999999");
    EXPECT_EQ(::SetUpperlimitEx(limit.raw, kType), 105);
    // 99999999 fits the four-byte field and is stored whole.
    EXPECT_EQ(model->station(5).upperLimit, 99999999u);
    Buffer reset("001", "005", "");
    EXPECT_EQ(::ResetCtrl(reset.raw, kType), 105);  // second reply from address 0
    EXPECT_EQ(model->station(5).resets, 1);
}

// Parameters that do not fit their fields: 104 and nothing on the line.
TEST_F(Pos618Test, ParametersThatDoNotFitSendNothing) {
    // Each case breaks one rule that the accepted frames keep. Sector 00 and 16 are refused. A
    // pointer of 70000 does not fit two bytes. Interval, type, menu and new address above 255 are
    // refused, and so are negative values. A rate byte field has two digits. A card needs eight
    // hex digits and a key twelve. A time slot needs two digits and then eight time digits.
    const struct {
        const char* name;
        Export op;
        const char* text;
    } cases[] = {
        {"sector 16", ::SetICSectorEx, "16"},
        {"sector 0", ::SetICSectorEx, "00"},
        {"pointer 70000", ::ResetPointer, "70000"},
        {"pointer six digits", ::ResetPointerBlackList, "123456"},
        {"count negative", ::SetUploadCountEx, "-1"},
        {"menu 300", ::DownloadMenuPriceEx, "300;100"},
        {"price seven digits", ::DownloadMenuPriceEx, "3;1234567"},
        {"menu without price", ::DownloadMenuPriceEx, "3"},
        {"type 256", ::SetTypeEx, "256"},
        {"interval 256", ::SetInterval, "256"},
        {"interval -1", ::SetInterval, "-1"},
        {"new address 300", ::SetCtrlID, "300"},
        {"rate byte 300", ::SetRateEx, "01;300;003;1;2;3;"},
        {"rate field too long", ::SetRateEx, "001;002;003;1;2;3;"},
        {"rate word 70000", ::SetRateEx, "01;002;003;1;2;70000;"},
        {"short card", ::DownloadBlackListEx, "1234"},
        {"card not hex", ::DelBlackListEx, "12345G78"},
        {"short key", ::DownloadPwdEx, "A;FFFF"},
        {"slot without times", ::DownloadTimeEx, "01;0800"},
        {"slot 3 digits", ::DownloadTimeEx, "001;08001130"},
        {"ration kind", ::SetRationEx, "x;100"},
        {"limit negative", ::SetUpperlimitEx, "-300"},
    };
    attach();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // clearLog before each case makes written() show only this call's bytes.
        clearLog();
        Buffer b("001", "001", c.text);
        EXPECT_EQ(c.op(b.raw, kType), 104);
        EXPECT_TRUE(written().empty());
    }
}

TEST_F(Pos618Test, PortChecks) {
    Buffer none("000", "001", "");
    // Port 000 is no port and gives 104.
    EXPECT_EQ(::SetInterval(none.raw, kType), 104);
    Buffer closed("002", "001", "");
    // Port 002 was never opened, so queries and record reads alike give 106.
    EXPECT_EQ(::GetPointer(closed.raw, kType), 106);
    EXPECT_EQ(::UploadRecord10(closed.raw, kType), 106);
}

// The replies: a table of what the terminal sends back and the status.
TEST_F(Pos618Test, ReplyFailures) {
    // Every case answers the same SetInterval 5 request.
    const Bytes setInterval = frame(1, 0xDC, {0x05});
    // A refusal code passes through as the status, so 0xE1 gives 225 and 0x30 gives 48. 0x69
    // equals 105, the success status, so the call returns 100 instead and writes the code's hex
    // digits into the text. A reply from station 2 or with marker 13 gives 104, a wrong check
    // gives 109, and a missing or half reply gives 162.
    const struct {
        const char* name;
        Bytes replies;
        int status;
        const char* text;
    } cases[] = {
        {"accepted", cat(reply(1, 0xBB), reply(1, 0xCC)), 105, "5"},
        {"nothing", {}, 162, "5"},
        {"half a reply", {0x01, 0x12, 0x00}, 162, "5"},
        {"other station", reply(2, 0xBB), 104, "5"},
        {"marker", {0x01, 0x13, 0x00, 0xBB, 0x01 ^ 0x13 ^ 0xBB}, 104, "5"},
        {"check", {0x01, 0x12, 0x00, 0xBB, 0x00}, 109, "5"},
        {"refused E1: passes through where success is 105", reply(1, 0xE1), 225, "5"},
        {"refused in the second reply", cat(reply(1, 0xBB), reply(1, 0x30)), 0x30, "5"},
        {"refusal that reads as success", reply(1, 0x69), 100, "69"},
        {"second reply missing", reply(1, 0xBB), 162, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& p = script();
        p.on(setInterval, c.replies);
        Buffer b("001", "001", "5");
        const uint64_t start = fake->nowMs();
        EXPECT_EQ(::SetInterval(b.raw, kType), c.status);
        EXPECT_EQ(b.text(), c.text);
        // Timing is checked only when nothing comes: 101 attempts of 20 to 23 ms take between 2020
        // and 2333 ms with the 10 ms margin.
        if (c.status == 162 && c.replies.empty()) {
            // 101 attempts of about 20 ms, 2 ms apart.
            EXPECT_GE(fake->nowMs() - start, 101u * 20);
            EXPECT_LE(fake->nowMs() - start, 101u * 23 + 10);
        }
    }
}

TEST_F(Pos618Test, SecondRepliesComeFromTheirAddress) {
    auto& p = script();
    // ResetCtrl expects its second reply from address 0, so one from address 1 gives 104.
    p.on(frame(1, 0xF1), cat(reply(1, 0xBB), reply(1, 0xCC)));
    Buffer reset("001", "001", "");
    EXPECT_EQ(::ResetCtrl(reset.raw, kType), 104);  // expected from address 0
    p.on(frame(1, 0xF1), cat(reply(1, 0xBB), reply(0, 0xCC)));
    EXPECT_EQ(::ResetCtrl(reset.raw, kType), 105);
    // SetCtrlID 005 expects its second reply from the new address 5, not from address 1.
    p.on(frame(1, 0xFC, {5}), cat(reply(1, 0xBB), reply(1, 0xCC)));
    Buffer id("001", "001", "005");
    EXPECT_EQ(::SetCtrlID(id.raw, kType), 104);
}

// BB then DA and CC then CC are both accepted. A first refusal and any other second code give 100
// and are not passed through.
TEST_F(Pos618Test, SearchCtrl) {
    const struct {
        const char* name;
        Bytes replies;
        int status;
    } cases[] = {
        {"BB then DA", cat(reply(1, 0xBB), reply(1, 0xDA)), 105},
        {"CC then CC", cat(reply(1, 0xCC), reply(1, 0xCC)), 105},
        {"first refused", reply(1, 0xE1), 100},
        {"second with another code", cat(reply(1, 0xBB), reply(1, 0x00)), 100},
        {"second missing", reply(1, 0xBB), 162},
        {"second bad check", cat(reply(1, 0xBB), Bytes{1, 0x12, 0, 0xDA, 0}), 109},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script().on(frame(1, 0xDA), c.replies);
        Buffer b("001", "001", "");
        const uint64_t start = fake->nowMs();
        EXPECT_EQ(::SearchCtrl(b.raw, kType), c.status);
        // One budget of 11 attempts for both replies.
        EXPECT_LE(fake->nowMs() - start, 11u * 23 + 10);
    }
}

TEST_F(Pos618Test, DelAllRecordExWaitsLongForTheErase) {
    Model::Options o;
    o.records = 10;
    // The model takes 90 s of fake time to erase, and the call must wait that long.
    o.eraseMs = 90000;
    attach(o);
    Buffer b("001", "001", "");
    const uint64_t start = fake->nowMs();
    EXPECT_EQ(::DelAllRecordEx(b.raw, kType), 105);
    EXPECT_GE(fake->nowMs() - start, 90000u);
    EXPECT_TRUE(model->station(1).records.empty());
}

TEST_F(Pos618Test, Queries) {
    Model::Options o;
    // The 298 stored records show in the count, and the other values of the fresh terminal read
    // zero.
    o.records = 298;
    attach(o);
    const struct {
        Export op;
        const char* text;
    } cases[] = {
        {::GetNewRecordCount, "00298;"},
        {::GetPointer, "00000;"},
        {::GetUploadCountEx, "00000;"},
        {::GetPointerBlackList, "00000;"},
        {::GetInterval, "000;"},
    };
    for (const auto& c : cases) {
        // The result replaces whatever text the buffer held.
        Buffer b("001", "001", "garbage that the result replaces");
        EXPECT_EQ(c.op(b.raw, kType), 105);
        // Counts and pointers come back as five digits and the interval as three, each ending in a
        // semicolon.
        EXPECT_EQ(b.text(), c.text);
    }
    // The five queries in the loop and GetInterval below make the six packets acknowledged with
    // CC.
    Buffer set("001", "001", "30");
    ASSERT_EQ(::SetInterval(set.raw, kType), 105);
    Buffer get("001", "001", "");
    EXPECT_EQ(::GetInterval(get.raw, kType), 105);
    // The interval set to 30 reads back as 030.
    EXPECT_EQ(get.text(), "030;");
    // Each packet was acknowledged.
    EXPECT_EQ(framesWithCode(0xCC), 6);
}

TEST_F(Pos618Test, QueryPacketFailures) {
    // No packet: rejected, nothing printed from the empty buffer.
    auto& p = script();
    // GetPointer's request is answered with BB, but no packet follows.
    p.on(frame(1, 0xD5), reply(1, 0xBB));
    // The host's rejection frame is answered with CC.
    p.on(rejection(), reply(1, 0xCC));
    Buffer b("001", "001", "old text");
    EXPECT_EQ(::GetPointer(b.raw, kType), 162);
    // A failed query empties the text.
    EXPECT_EQ(b.text(), "");
    // The last five bytes the host sent are the rejection.
    EXPECT_EQ(toHex(Bytes(p.received().end() - 5, p.received().end())), toHex(rejection()));
    // GetNewRecordCount answers only a good packet.
    auto& q = script();
    // The packet comes from station 2, not from the addressed station 1.
    q.on(frame(1, 0xE0), cat(reply(1, 0xBB), packet(2, 0xE0, {0, 5})));
    Buffer c("001", "001", "old");
    EXPECT_EQ(::GetNewRecordCount(c.raw, kType), 104);
    // A bad packet gives 104 and leaves the text as it was.
    EXPECT_EQ(c.text(), "old");
    // Only the request went out; a bad packet draws neither an acknowledgement nor a rejection.
    EXPECT_EQ(toHex(q.received()), toHex(frame(1, 0xE0)));
}

TEST_F(Pos618Test, ExportsWithoutAnythingToDo) {
    // These exports return 105 with the text unchanged, even for port 009.
    for (Export op : {::DownloadOrderTimeEx, ::UploadOrderTimeEx, ::UploadPwdEx}) {
        Buffer b("009", "001", "text");
        EXPECT_EQ(op(b.raw, kType), 105);
        EXPECT_EQ(b.text(), "text");
    }
    Buffer c("001", "001", "");
    EXPECT_EQ(::ConnectEx(c.raw, kType), 105);
    // Without an IP, ConnectEx makes no connection attempt.
    EXPECT_EQ(fake->connectAttempts(), 0);
    EXPECT_EQ(::DisConnectEx(c.raw, kType), 105);
}

TEST_F(Pos618Test, PerCallConverterLink) {
    listen();
    // Port 0 with an IP and a TCP port routes the call over a per-call converter link.
    Buffer b(0, 1, "30", "127.0.0.1", 4001);
    EXPECT_EQ(::SetInterval(b.raw, kType), 105);
    auto& line = fake->lastConnection();
    // The mark-parity packet from the connect and once more, then the frame whole.
    EXPECT_EQ(toHex(line.writtenBytes()), "FF FF FF 15 01 FF FF FF 15 01 01 12 02 DC 1E D3");
    // The per-call link closes when the call ends.
    EXPECT_FALSE(line.open);
    EXPECT_EQ(model->station(1).interval, 30);

    Buffer nobody(0, 1, "30", "127.0.0.2", 4001);
    EXPECT_EQ(::SetInterval(nobody.raw, kType), 100);
}

// Every per-call connect switches the converter to mark parity, and the
// packet goes once more before the frame: commands, queries, lists and
// read-outs alike.
TEST_F(Pos618Test, EveryPerCallConnectSendsTheMarkPacketTwice) {
    Model::Options o;
    o.records = 1;
    o.blacklist = 1;
    listen(o);
    const struct {
        Export op;
        const char* text;
        uint8_t code;
    } ops[] = {
        {::SearchCtrl, "", 0xDA},        {::ResetPointer, "0", 0xD6},   {::GetPointer, "", 0xD5},
        {::UploadTimeEx, "", 0xE4},      {::UploadRateEx, "", 0xEB},    {::UploadBlackList25Ex, "", 0xC6},
        {::UploadRecordEx, "u.txt", 0xFE}, {::DelAllBlackListEx, "", 0xF3},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(static_cast<int>(op.code));
        const std::string name = op.text;
        // File names are placed in the test directory; other texts pass through as they are.
        const std::string text = name.ends_with(".txt") ? (dir / name).string() : name;
        Buffer b(0, 1, text, "127.0.0.1", 4001);
        const int status = op.op(b.raw, kType);
        // Record reads return 200 or more, and the other operations return 105.
        EXPECT_TRUE(status == 105 || status >= 200) << status;
        const Bytes w = fake->lastConnection().writtenBytes();
        // ResetPointer 0 carries two zero bytes; the other operations carry no data.
        const Bytes f = frame(1, op.code, op.code == 0xD6 ? Bytes{0, 0} : Bytes{});
        ASSERT_GE(w.size(), 10 + f.size());
        // The two 5-byte mark packets fill the ten bytes before the frame.
        EXPECT_EQ(toHex(Bytes(w.begin(), w.begin() + 10 + static_cast<long>(f.size()))),
                  "FF FF FF 15 01 FF FF FF 15 01 " + toHex(f));
        EXPECT_FALSE(fake->lastConnection().open);
    }
}

TEST_F(Pos618Test, StandingLinkUntilAPerCallOperation) {
    Model::Options o;
    o.records = 3;
    listen(o);
    open();  // port 1: a silent line
    Buffer c(0, 1, "", "127.0.0.1", 4001);
    ASSERT_EQ(::ConnectEx(c.raw, kType), 105);
    auto& line = fake->lastConnection();
    Buffer r("000", "001", file("a.txt"));
    // Port 000 goes over the standing link: three records give 203, and the link stays open.
    EXPECT_EQ(::UploadRecord10(r.raw, kType), 203);
    EXPECT_TRUE(line.open);
    // A per-call operation on the serial port ends the standing link.
    Buffer q("001", "001", "");
    // Port 001 is a silent serial line, so the call gives 162, and it still ends the standing
    // link.
    EXPECT_EQ(::GetPointer(q.raw, kType), 162);
    EXPECT_FALSE(line.open);
    EXPECT_EQ(::UploadRecord10(r.raw, kType), 104);  // serial now, port 0
    ASSERT_EQ(::ConnectEx(c.raw, kType), 105);
    // DisConnectEx closes the link that ConnectEx has just made again.
    EXPECT_EQ(::DisConnectEx(c.raw, kType), 105);
    EXPECT_FALSE(fake->lastConnection().open);
}

}  // namespace
}  // namespace orvi::test618
