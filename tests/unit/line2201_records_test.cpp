// Line 2201 read-outs on the fake platform: record and registration files
// byte for byte, the acknowledgement only after everything is stored and
// checked, the head and length checks, and the record count.
#include "drivers/line2201/line2201.h"
#include "tests/unit/line2201_fixture.h"
#include "tests/support/oracles/line2201.h"

namespace orvi::test2201 {
namespace {

using oracle::line2201::recordLine;

// Acknowledgement bytes parsed from the oracle's hex text. The Collect20 test compares the wire
// against that same text.
const std::vector<uint8_t> kAck = fake::hexBytes(oracle::line2201::kAck);

// Adds record-count set-up to the shared fixture. Each call to records() builds a new model and
// reopens port 1, so one test can switch device types part way through.
class Line2201Records : public Line2201Test {
protected:
    // Only the record count is overridden. Any other option the caller passes (badCheck,
    // stallAfter, partial) still reaches the model.
    void records(int deviceType, size_t n, Model::Options o = {}) {
        o.records = n;
        attach(deviceType, o);
    }
    // The ack frame for station 1 of the type.
    std::vector<uint8_t> ack() const { return withCheck({0x01, model->letter(), 0x01, 0xFF}); }
    bool wroteAck() {
        const auto w = writtenBytes();
        const auto a = ack();
        return w.size() >= a.size() && std::equal(a.begin(), a.end(), w.end() - static_cast<long>(a.size()));
    }
};

// Reads three records with Collect20, then empties the device with CollectAll. Both read-outs end
// with an acknowledgement frame.
TEST_F(Line2201Records, Collect20WritesEveryRecordThenAcknowledges) {
    records(2201, 3);
    // The file name is the text before ';'. In AFileNameFromTheLocalTime a lone ';' makes the
    // driver build the name itself.
    Buffer b(1, 1, file("r.txt") + ";");
    EXPECT_EQ(::Collect20(b.raw, 2201), 203);
    std::string expected;
    // The last argument of recordLine follows the station: 1 here, and 2 in the Collect test,
    // which reads station 2.
    for (size_t i = 0; i < 3; ++i) expected += recordLine(model->recordAt(i), 10, 1);
    EXPECT_EQ(readFile(file("r.txt")), expected);
    // The request's check byte is the XOR of the four bytes before it (withCheck): 01^55 = 54, ^01
    // = 55, ^FD = A8.
    EXPECT_EQ(wire(), std::string("01 55 01 FD A8 ") + oracle::line2201::kAck);
    // Bytes 0 to 4 are the request frame and byte 5 onward is the acknowledgement. Each frame must
    // open with a mark-parity address byte.
    expectAddressStep(0, 5);
    expectAddressStep(5);
    // The device's read pointer has moved past all three records it returned.
    EXPECT_EQ(model->station(1).readPointer, 3u);
    // Nothing left: an empty file, the acknowledgement, 200.
    EXPECT_EQ(::CollectAll(b.raw, 2201), 200);
    EXPECT_EQ(readFile(file("r.txt")), "");
    EXPECT_EQ(model->station(1).acks, 2);
}

// Each block switches device type by calling records(), which closes the earlier type's port
// before reopening it.
TEST_F(Line2201Records, RecordLinesOfTypes2700And100) {
    records(2700, 2);
    Buffer b(1, 1, file("v.txt"));
    EXPECT_EQ(::CollectAll(b.raw, 2700), 202);
    EXPECT_EQ(readFile(file("v.txt")), recordLine(model->recordAt(0), 11, 1) + recordLine(model->recordAt(1), 11, 1));
    // For type 2700 the request starts 01 56 01 FC. Its check is 01^56^01^FC = AA. The substring
    // covers exactly those five bytes (14 characters).
    EXPECT_EQ(fake::toHex(writtenBytes()).substr(0, 14), "01 56 01 FC AA");

    records(100, 2);
    // Reuses buffer b, so the type-100 lines replace the 2700 lines in v.txt.
    EXPECT_EQ(::Collect20(b.raw, 100), 202);
    // Date bytes 0C 6D and time 73 21 + i: 2006-03-13 14:25:02.
    EXPECT_EQ(readFile(file("v.txt")), "1234abcd060313142502001\n1234abce060313142504001\n");
}

// The file name is relative, so the file lands in the working directory and is removed afterwards.
TEST_F(Line2201Records, CollectReadsRecordByRecordOnTheWorkerThread) {
    // Collect's payload comes from the same text as the file name: a name
    // of eight hex digits and a six-digit window after it.
    attach(2201, [] {
        // attach() swaps only a station list of exactly {1} for its default set, so {2} is kept as
        // given.
        Model::Options o;
        o.records = 4;
        o.stations = {2};
        return o;
    }());
    // Buffer fields 1 and 2 name the port and the station, so this targets station 2, the only
    // station the model serves.
    Buffer c(1, 2, "0A0B0C0D;112233");
    const int before = fake->workersRun();
    EXPECT_EQ(::Collect(c.raw, 2201), 204);
    // workersRun grows by exactly one per Collect call.
    EXPECT_EQ(fake->workersRun(), before + 1);
    std::string expected;
    for (size_t i = 0; i < 4; ++i) expected += recordLine(model->recordAt(i), 10, 2);
    EXPECT_EQ(readFile("0A0B0C0D"), expected);
    std::remove("0A0B0C0D");
    // Check A5 traced: 02^55^09^FB = A5, ^0A^0B^0C^0D = A5, ^11^22^33 = A5. The substring covers
    // those twelve bytes.
    EXPECT_EQ(wire().substr(0, 35), "02 55 09 FB 0A 0B 0C 0D 11 22 33 A5");
    EXPECT_EQ(model->station(2).acks, 1);
}

// badCheck = 2 makes the model damage a record. Collect then returns 109, the lines written before
// the damaged record stay in the file, and no acknowledgement is sent.
TEST_F(Line2201Records, ABadRecordKeepsTheLinesBeforeItAndReleasesNothing) {
    Model::Options o;
    o.badCheck = 2;
    records(2201, 3, o);
    Buffer b(1, 1, "0A0B0C0D;112233");
    EXPECT_EQ(::Collect(b.raw, 2201), 109);
    EXPECT_EQ(readFile("0A0B0C0D"), recordLine(model->recordAt(0), 10, 1));
    std::remove("0A0B0C0D");
    EXPECT_EQ(model->station(1).acks, 0);
}

// A reply read in one piece is covered by its own check byte; a record's
// last byte is not examined there (type 2700 prints it as data), so a
// device that puts anything else in it can be read.
TEST_F(Line2201Records, WholeReadOutsDoNotExamineARecordsLastByte) {
    // Runs the same scripted reply for both types. The length byte 0C covers FD, ten data bytes
    // and the trailing 0x77 (1 + 10 + 1 = 12).
    for (int t : {2201, 2700}) {
        SCOPED_TRACE(t);
        const uint8_t letter = t == 2700 ? 0x56 : 0x55;
        std::vector<uint8_t> reply{0x01, letter, 0x0C, 0xFD, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x77};
        // Hand-computed whole check: the XOR of every reply byte, as withCheck would append.
        uint8_t x = 0;
        for (uint8_t b : reply) x ^= b;
        reply.push_back(x);
        auto peer = std::make_shared<fake::ScriptedPeer>();
        peer->on(withCheck({0x01, letter, 0x01, 0xFD}), reply);
        attachPeer(peer, t);
        Buffer b(1, 1, file("w.txt"));
        EXPECT_EQ(::Collect20(b.raw, t), 201);
        // Type 2700 prints the trailing 0x77 as "77" inside the line, while type 2201 drops it.
        // Both end the line with the station field.
        EXPECT_EQ(readFile(file("w.txt")), t == 2700 ? "0001020304050607080977001\n" : "00010203040506070809001\n");
        // Released only after the line is in the file.
        const std::string w = fake::toHex(writtenBytes());
        // The last five bytes (14 hex characters) written must be the release frame 01 letter 01
        // FF plus its check, so nothing follows the acknowledgement.
        EXPECT_EQ(w.substr(w.size() - 14), fake::toHex(withCheck({0x01, letter, 0x01, 0xFF})));
    }
    // The model's damaged record byte: the whole check still holds.
    Model::Options o;
    o.badCheck = 2;
    // The same damaged model that makes Collect fail with 109 reads cleanly with CollectAll: 203
    // and one acknowledgement.
    records(2201, 3, o);
    Buffer all(1, 1, file("a.txt"));
    EXPECT_EQ(::CollectAll(all.raw, 2201), 203);
    EXPECT_EQ(model->station(1).acks, 1);
}

TEST_F(Line2201Records, AReplyCutShortIs162WithoutRelease) {
    Model::Options o;
    // stallAfter and partial each cut the reply short; both paths give 162 and leave acks at 0.
    o.stallAfter = 1;
    records(2201, 3, o);
    Buffer b(1, 1, file("s.txt"));
    EXPECT_EQ(::Collect20(b.raw, 2201), 162);
    EXPECT_EQ(model->station(1).acks, 0);
    // Options are reset so the second model only has partial set, not stallAfter too.
    o = {};
    o.partial = 1;
    records(2201, 3, o);
    EXPECT_EQ(::CollectAll(b.raw, 2201), 162);
    EXPECT_EQ(model->station(1).acks, 0);
}

// Heads that are not a record block: no line, no acknowledgement.
TEST_F(Line2201Records, HeadsAreCheckedBeforeAnythingIsRead) {
    // Every peer answers the Collect20 request 01 55 01 FD A8. Status 100 means a refusal; 104
    // means a head or length that does not match.
    struct {
        const char* what;
        std::vector<uint8_t> reply;
        int status;
    } cases[] = {
        {"a refusal is not an empty block", fake::hexBytes(oracle::line2201::kRefusal), 100},
        {"another station", withCheck({0x02, 0x55, 0x01, 0xFD}), 104},
        {"another letter", withCheck({0x01, 0x56, 0x01, 0xFD}), 104},
        {"L = 0", {0x01, 0x55, 0x00, 0xFD, 0x00}, 104},
        {"L - 1 not whole records", withCheck({0x01, 0x55, 0x06, 0xFD, 1, 2, 3, 4, 5}), 104},
    };
    // A fresh scripted peer per case, so no reply from an earlier case can be consumed.
    for (const auto& c : cases) {
        auto peer = std::make_shared<fake::ScriptedPeer>();
        peer->on(fake::hexBytes("01 55 01 FD A8"), c.reply);
        attachPeer(peer);
        Buffer b(1, 1, file("h.txt"));
        // L = 6 leaves 5 bytes after the command. A record here is 11 bytes (0C minus 1 in the
        // tests above), so 5 is not a whole number of records.
        EXPECT_EQ(::Collect20(b.raw, 2201), c.status) << c.what;
        EXPECT_EQ(readFile(file("h.txt")), "") << c.what;
        // Only the request went out; a bad head produces no acknowledgement frame.
        EXPECT_EQ(fake::toHex(writtenBytes()), "01 55 01 FD A8") << c.what;
    }
}

// The data is well formed but the whole check is 00 instead of the XOR. The result is 109, and the
// file stays empty because nothing is written before the check passes.
TEST_F(Line2201Records, WholeReplyCheckIsVerified) {
    auto peer = std::make_shared<fake::ScriptedPeer>();
    std::vector<uint8_t> reply{0x01, 0x55, 0x0C, 0xFD, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x01};
    reply.push_back(0x00);  // wrong whole check
    peer->on(fake::hexBytes("01 55 01 FD A8"), reply);
    attachPeer(peer);
    Buffer b(1, 1, file("x.txt"));
    EXPECT_EQ(::Collect20(b.raw, 2201), 109);
    EXPECT_EQ(readFile(file("x.txt")), "");
}

// The file is opened before anything is sent. An unopenable path, or an empty text for CollectAll
// and GetRegInfoEx, gives 107 with an empty serial log and an unmoved read pointer.
TEST_F(Line2201Records, AFileThatCannotBeCreatedIs107AndNothingIsSent) {
    records(2201, 2);
    Buffer b(1, 1, (dir / "missing" / "r.txt").string());
    EXPECT_EQ(::Collect20(b.raw, 2201), 107);
    Buffer empty(1, 1, "");
    EXPECT_EQ(::CollectAll(empty.raw, 2201), 107);
    EXPECT_EQ(::GetRegInfoEx(empty.raw, 2201), 107);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(model->station(1).readPointer, 0u);
}

// With only ';' as text, the file name is the fake local time as YYYYMMDDhhmmss plus ".txt",
// written in the working directory.
TEST_F(Line2201Records, AFileNameFromTheLocalTime) {
    records(2201, 1);
    fake->setLocalTime({2006, 3, 13, 14, 25, 1});
    Buffer b(1, 1, ";");
    EXPECT_EQ(::Collect20(b.raw, 2201), 201);
    EXPECT_EQ(readFile("20060313142501.txt"), recordLine(model->recordAt(0), 10, 1));
    std::remove("20060313142501.txt");
}

// A peer that makes the platform fail the sends after the frame it answers.
class FailAfter : public sim::DeviceModel {
public:
    // Holds a reference to the platform, so the fake must outlive this peer.
    FailAfter(fake::FakePlatform& f, std::vector<uint8_t> reply) : f_(f), reply_(std::move(reply)) {}
    // seen_ keeps counting across calls, so the equality is true only once. After the first five
    // bytes (one request frame) it answers once and makes later sends fail, which hits the
    // acknowledgement.
    void onBytes(const uint8_t*, size_t n, Parity, sim::ReplySink& out) override {
        seen_ += n;
        if (seen_ == 5) {
            out.reply(reply_, 0);
            f_.failSends(plat::NetError::Other, 1000);
        }
    }

private:
    fake::FakePlatform& f_;
    std::vector<uint8_t> reply_;
    size_t seen_ = 0;
};

// The link runs through a TCP connection to port 4002 set up by ConnectEx. The records reach the
// file, but the failed acknowledgement turns the status into 161.
TEST_F(Line2201Records, AFailedAcknowledgementIsNotReportedAsRecords) {
    attach(2201);
    const std::vector<uint8_t> reply = withCheck({0x01, 0x55, 0x0C, 0xFD, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x01});
    fake->listen("127.0.0.1", 4002, [&] { return std::make_shared<FailAfter>(*fake, reply); });
    Buffer up(1, 1, "", "127.0.0.1", 4002);
    ASSERT_EQ(::ConnectEx(up.raw, 2201), 105);
    Buffer b(1, 1, file("a.txt"));
    EXPECT_EQ(::Collect20(b.raw, 2201), 161);
    EXPECT_EQ(readFile(file("a.txt")), "00010203040506070809001\n");
}

// The three scripted replies answer the three successive GetNewRecordCount calls: a valid count, a
// bad check, then a refusal. E0 = 01^55^01^B5.
TEST_F(Line2201Records, NewRecordCountLowByteFirstAndChecked) {
    auto peer = std::make_shared<fake::ScriptedPeer>();
    peer->on(fake::hexBytes("01 55 01 B5 E0"), withCheck({0x01, 0x55, 0x03, 0xB5, 0x2A, 0x01}));
    peer->on(fake::hexBytes("01 55 01 B5 E0"), {0x01, 0x55, 0x03, 0xB5, 0x2A, 0x01, 0x00});
    peer->on(fake::hexBytes("01 55 01 B5 E0"), fake::hexBytes(oracle::line2201::kRefusal));
    attachPeer(peer);
    Buffer b(1, 1, "junk");
    // Count bytes 2A 01 are low byte first: 0x012A = 298, written as five digits, "00298".
    EXPECT_EQ(::GetNewRecordCount(b.raw, 2201), 105);
    EXPECT_EQ(b.text(), "00298");
    Buffer c(1, 1, "keep");
    // On a bad check (109) the text field keeps its earlier content.
    EXPECT_EQ(::GetNewRecordCount(c.raw, 2201), 109);
    EXPECT_EQ(c.text(), "keep");
    EXPECT_EQ(::GetNewRecordCount(c.raw, 2201), 100);
    // Switching to the model: 42 records give "00042".
    records(2201, 42);
    EXPECT_EQ(::GetNewRecordCount(b.raw, 2201), 105);
    EXPECT_EQ(b.text(), "00042");
}

TEST_F(Line2201Records, RegistrationsRoundTripIntoTheReadOut) {
    attach(2201);
    // After ';' splitting, the card number goes to the first line field and the digit before ','
    // moves to the third. Text fields are space-padded to 6 and 8 characters.
    Buffer reg(1, 1, "3,1234ABCD;ab;wxyz;");
    ASSERT_EQ(::RegisterCard(reg.raw, 2201), 105);
    // A registration with a NUL and a line feed in its text fields.
    model->addRegistration(1, {0, 0, 0, 7, 'a', 0, 'b', '\n', 'c', 'd', 2, 'e', '\r', 'f', 'g', 'h', 'i', 'j', 'k'});
    Buffer b(1, 1, file("g.txt"));
    EXPECT_EQ(::GetRegInfoEx(b.raw, 2201), 202);
    EXPECT_EQ(readFile(file("g.txt")), "00000007;a b cd;2;e fghijk\n1234abcd;ab    ;3;wxyz    \n");
    // One pointer step per registration read, two here. ResetPointerReg puts it back to 0.
    EXPECT_EQ(model->station(1).regPointer, 2u);
    Buffer reset(1, 1, "");
    EXPECT_EQ(::ResetPointerReg(reset.raw, 2201), 105);
    EXPECT_EQ(model->station(1).regPointer, 0u);
}

TEST_F(Line2201Records, RegistrationLinesOfTypes2700And100) {
    attach(2700);
    // For type 2700 the second field is lowercased, the number 5 is printed as "05", and 123 ends
    // the line.
    Buffer reg(1, 1, "2;1234ABCD;A1B2C3;Bob;123;5;");
    ASSERT_EQ(::RegisterCard(reg.raw, 2700), 105);
    Buffer b(1, 1, file("g.txt"));
    EXPECT_EQ(::GetRegInfoEx(b.raw, 2700), 201);
    EXPECT_EQ(readFile(file("g.txt")), "1234abcd;a1b2c3;2;Bob     ;05;123\n");

    attach(100);
    // For type 100 the second field keeps its case and is padded with "00" to six characters.
    // GetRegInfoEx reuses buffer b, so g.txt is rewritten.
    Buffer reg100(1, 1, "4,1234ABCD;A1B2;name;");
    ASSERT_EQ(::RegisterCard(reg100.raw, 100), 105);
    EXPECT_EQ(::GetRegInfoEx(b.raw, 100), 201);
    EXPECT_EQ(readFile(file("g.txt")), "1234abcd;A1B200;4;name    \n");
}

TEST_F(Line2201Records, Type100RegistrationReadOutVerifiesTheFinalCheck) {
    auto peer = std::make_shared<fake::ScriptedPeer>();
    // Length 0x11 covers B8 plus 16 data bytes. The request check EC = 01^54^01^B8.
    std::vector<uint8_t> reply{0x01, 0x54, 0x11, 0xB8};
    for (int i = 0; i < 16; ++i) reply.push_back(static_cast<uint8_t>('A' + i));
    reply.push_back(0x00);  // wrong
    peer->on(fake::hexBytes("01 54 01 B8 EC"), reply);
    attachPeer(peer, 100);
    Buffer b(1, 1, file("t.txt"));
    EXPECT_EQ(::GetRegInfoEx(b.raw, 100), 109);
    EXPECT_EQ(fake::toHex(writtenBytes()), "01 54 01 B8 EC");  // no acknowledgement
    EXPECT_EQ(readFile(file("t.txt")), "");                      // nothing unverified stored
}

// The registration head may come late (5001 attempts); record heads may not
// (101 attempts while the work mode is 0).
TEST_F(Line2201Records, ASlowHeadIsWaitedForOnlyByTheRegistrationReadOut) {
    // A head delayed 3000 ms is still accepted by GetRegInfoEx. The same delay makes Collect20
    // give 162.
    Model::Options o;
    o.headDelayMs = 3000;
    attach(2201, o);
    model->addRegistration(1, {0, 0, 0, 7, 'a', 'b', 'c', 'd', 'e', 'f', 1, 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'});
    Buffer b(1, 1, file("g.txt"));
    EXPECT_EQ(::GetRegInfoEx(b.raw, 2201), 201);
    EXPECT_EQ(readFile(file("g.txt")), "00000007;abcdef;1;ghijklmn\n");
    o.records = 1;
    attach(2201, o);
    Buffer r(1, 1, file("r.txt"));
    EXPECT_EQ(::Collect20(r.raw, 2201), 162);
    EXPECT_EQ(model->station(1).acks, 0);
}

// A 30000 ms reply delay still ends in 105. A silent model gives 162, and only after at least 2001
// × 21 = 42021 ms of fake time.
TEST_F(Line2201Records, RegistrationLimitWaitsUpTo2001Attempts) {
    Model::Options o;
    o.replyDelayMs = 30000;
    attach(100, o);
    Buffer b(1, 1, "1000");
    EXPECT_EQ(::SetMaxRegsEx(b.raw, 100), 105);
    o.replyDelayMs = 0;
    o.silent = true;
    attach(100, o);
    const uint64_t start = fake->nowMs();
    EXPECT_EQ(::SetMaxRegsEx(b.raw, 100), 162);
    EXPECT_GE(fake->nowMs() - start, 2001u * 21);
}

// A link is standing to the converter at 4001. GetRegInfoEx failing on the file (107) also closes
// that connection.
TEST_F(Line2201Records, RegistrationFileFailureEndsTheStandingLink) {
    attach(2201);
    listen();
    Buffer up(1, 1, "", "127.0.0.1", 4001);
    ASSERT_EQ(::ConnectEx(up.raw, 2201), 105);
    Buffer b(1, 1, (dir / "missing" / "g.txt").string());
    EXPECT_EQ(::GetRegInfoEx(b.raw, 2201), 107);
    EXPECT_FALSE(fake->connections()[0]->open);
}

// With the link up, the request and acknowledgement go over the connection and the serial log
// stays empty.
TEST_F(Line2201Records, StandingLinkReadOutGoesWholeAndAcknowledges) {
    records(2201, 2);
    listen();
    Buffer up(1, 1, "", "127.0.0.1", 4001);
    ASSERT_EQ(::ConnectEx(up.raw, 2201), 105);
    Buffer b(1, 1, file("t.txt"));
    EXPECT_EQ(::Collect20(b.raw, 2201), 202);
    EXPECT_EQ(fake::toHex(fake->lastConnection().writtenBytes()), std::string("01 55 01 FD A8 ") + oracle::line2201::kAck);
    EXPECT_TRUE(written().empty());
}

}  // namespace
}  // namespace orvi::test2201
