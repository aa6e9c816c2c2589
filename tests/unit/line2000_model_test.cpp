// The line-2000 simulator driven through the library on the fake platform:
// every operation of each type changes the model as it should, and the
// model's misbehaviours reach the caller as the right statuses.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "line2000_support.h"
#include "sim/line2000/model2000.h"
#include "sim/converter.h"
#include "tests/support/files.h"
#include "tests/support/oracles/line2000.h"
#include "tests/support/oracles/converter.h"

namespace orvi {
namespace {

using namespace test2000;
using sim::Line2000Model;
using test::Buffer;

using oracle::line2000::recordLine;

using test::readFile;

// Puts a type-specific simulator on serial port 1 of a fake platform, opened at 9600 before any
// test step, with a temporary file for collected records; f is declared first, so the fake
// platform exists when the constructor attaches the model.
struct ModelLine {
    fake::FakeScope f;
    std::shared_ptr<Line2000Model> model;
    int type;
    test::TempDir tmp{"orvi-l2k-model"};
    std::string file = tmp.file("records.txt");

    ModelLine(int t, sim::ModelOptions o) : model(sim::makeLine2000(t, o)), type(t) {
        f->attachSerial(1, model);
        Buffer b(1, 1, "9600");
        EXPECT_EQ(OpenComm(b.raw, type), 105);
    }
    // Runs one library operation on port 1 for a station and returns its status.
    int call(int16_t (*op)(char*, int32_t), int station, const std::string& text) {
        Buffer b(1, station, text);
        return op(b.raw, type);
    }
    // Collects into the temporary file with prefix 7 and position 000000; text receives the
    // buffer's text afterwards, which the session test expects to be the file name.
    int collect(int station, std::string* text = nullptr) {
        Buffer b(1, station, "7;000000;" + file);
        int s = Collect(b.raw, type);
        if (text) *text = b.text();
        return s;
    }
};

class Line2000ModelSession : public ::testing::TestWithParam<int> {};

// Two stations with five records each, so station 3 does not answer the search; display types 2100
// and 60 take the display commands, types 30 and 60 take DeleteRecordDr, and the other types
// answer those commands with 102.
TEST_P(Line2000ModelSession, EveryOperationOfTheType) {
    const int type = GetParam();
    const bool display = type == 2100 || type == 60;
    const bool own = type == 30 || type == 60;
    ModelLine m(type, {{"stations", "2"}, {"records", "5"}});

    EXPECT_EQ(m.call(SearchCtrl, 1, ""), 105);
    EXPECT_EQ(m.call(SearchCtrl, 2, ""), 105);
    EXPECT_EQ(m.call(SearchCtrl, 3, ""), 100);

    // The date string is read as two-digit decimal pairs, so 26121109301504 becomes 26, 12, 11, 9,
    // 30, 15, 4.
    EXPECT_EQ(m.call(SetCtrlDatetime, 1, "26121109301504"), 105);
    EXPECT_EQ(m.model->station(1).clock, (std::array<uint8_t, 7>{26, 12, 11, 9, 30, 15, 4}));
    EXPECT_EQ(m.call(SetInterval, 1, "051015"), 105);
    EXPECT_EQ(m.model->station(1).interval, (std::array<uint8_t, 3>{5, 10, 15}));

    EXPECT_EQ(m.call(RegisterCard, 1, "12345678;0001"), 105);
    // ChangeCard adds a second card, and the map afterwards holds both numbers.
    EXPECT_EQ(m.call(ChangeCard, 1, "87654321;0002"), 105);
    EXPECT_EQ(m.model->station(1).cards, (std::map<std::string, std::string>{{"12345678", "0001"}, {"87654321", "0002"}}));
    EXPECT_EQ(m.call(UnRegisterCard, 1, "12345678"), 105);
    EXPECT_EQ(m.model->station(1).cards.count("12345678"), 0u);
    EXPECT_EQ(m.call(ReSend, 1, ""), 105);

    // Collect, delete what was collected, collect again.
    std::string text;
    // Five records give 205; after DeleteRecord with position 000000 the station holds none, and a
    // second collection gives 105 and an empty file.
    EXPECT_EQ(m.collect(1, &text), 205);
    EXPECT_EQ(text, m.file);
    std::string expect;
    // Each expected line is the model's own record i of station 1, rendered with the 7 prefix, in
    // order.
    for (size_t i = 0; i < 5; ++i) expect += recordLine(Line2000Model::makeRecord(1, i), "7");
    EXPECT_EQ(readFile(m.file), expect);
    EXPECT_EQ(m.call(DeleteRecord, 1, "000000"), 105);
    EXPECT_EQ(m.model->station(1).records.size(), 0u);
    EXPECT_EQ(m.collect(1), 105);
    EXPECT_EQ(readFile(m.file), "");

    EXPECT_EQ(m.call(ResetCtrl, 2, ""), 105);
    EXPECT_EQ(m.model->station(2).resets, 1);
    if (own) {
        EXPECT_EQ(m.call(DeleteRecordDr, 2, ""), 105);
        EXPECT_TRUE(m.model->station(2).records.empty());
    } else {
        EXPECT_EQ(m.call(DeleteRecordDr, 2, ""), 102);
    }

    if (display) {
        EXPECT_EQ(m.call(SetMasterCard, 2, "12345678;90123"), 105);
        EXPECT_EQ(m.model->station(2).masterCard, "1234567890123");
        EXPECT_EQ(m.call(SetBellMode, 2, "1 0 1"), 105);
        EXPECT_EQ(m.model->station(2).bellFlags, (std::vector<uint8_t>{0x00, 0xFF, 0xFF}));
        // The x characters are skipped and the digits taken in pairs, giving the eight values 11
        // to 18.
        EXPECT_EQ(m.call(SetBellTime, 2, "11x12x131415x161718"), 105);
        EXPECT_EQ(m.model->station(2).bellTimes, (std::array<uint8_t, 8>{11, 12, 13, 14, 15, 16, 17, 18}));
        EXPECT_EQ(m.call(SetDisplay, 2, "12a9;"), 105);
        EXPECT_EQ(m.model->station(2).displayDigits[3], '9');
        EXPECT_EQ(m.call(SetHz, 2, "1234;1;Ab;1"), 105);
        auto s = m.model->station(2);
        // The model keeps the four address digits and then the count 1.
        EXPECT_EQ(s.hzCount, (std::array<uint8_t, 5>{1, 2, 3, 4, 1}));
        ASSERT_EQ(s.blocks.size(), 4u);
        // The values 0, 27 and 52 are 00, 1B and 34 in hex, the same codes as HalfWidthLine's
        // first case.
        EXPECT_EQ(s.blocks[1], (std::array<uint8_t, 8>{0, 27, 52, 52, 52, 52, 52, 52}));
    } else {
        EXPECT_EQ(m.call(SetHz, 2, "1234;1;Ab;1"), 102);
    }

    // A new station address; the old one no longer answers.
    EXPECT_EQ(m.call(SetCtrlID, 2, "009;1"), 105);
    EXPECT_EQ(m.call(SearchCtrl, 9, ""), 105);
    EXPECT_EQ(m.call(SearchCtrl, 2, ""), 100);
    EXPECT_EQ(m.call(SetCtrlID, 9, "001;1"), 108);  // taken by the other station
}

// The session runs against each of the four types.
INSTANTIATE_TEST_SUITE_P(Types, Line2000ModelSession, ::testing::Values(2000, 2100, 30, 60));

// Model options inject faults, and the status depends on both the command and the reply byte:
// refuse=1 gives 108, a refused reset gives 108 with F0 but 100 with 99, F0 on SetBellMode gives
// 100, a wrong check byte gives 109 on a second reply but 100 on a search, and wrong-station only
// matters to the search.
TEST(Line2000ModelFaults, ReachTheCallerAsStatuses) {
    using Op = int16_t(ORVI_CALL*)(char*, int32_t);
    struct Case {
        const char* name;
        int type;
        sim::ModelOptions options;
        Op op;
        const char* text;
        int status;
    } cases[] = {
        {"refuse", 2000, {{"refuse", "1"}}, SetCtrlDatetime, "26121109301504", 108},
        {"refuse a reset (F0)", 2000, {{"refuse", "1"}}, ResetCtrl, "", 108},
        {"refuse a reset of 60 (F0)", 60, {{"refuse", "1"}}, ResetCtrl, "", 108},
        {"refuse a reset with 99", 2000, {{"refuse", "0x99"}}, ResetCtrl, "", 100},
        {"refuse with F0", 2100, {{"refuse", "0xF0"}}, SetBellMode, "1 0 1", 100},
        {"first reply dropped", 2000, {{"drop-reply", "1"}}, RegisterCard, "12345678;0001", 100},
        {"second reply dropped", 2100, {{"drop-reply", "2"}}, RegisterCard, "12345678;0001", 100},
        {"second check byte wrong", 30, {{"bad-check", "2"}}, SetInterval, "010203", 109},
        {"search reply check byte wrong", 2000, {{"bad-check", "1"}}, SearchCtrl, "", 100},
        {"second reply cut in half", 2000, {{"partial", "2"}}, SetInterval, "010203", 100},
        {"silent", 60, {{"silent", "1"}}, SearchCtrl, "", 100},
        {"search answered for another station", 2000, {{"wrong-station", "1"}}, SearchCtrl, "", 100},
        {"other commands do not look at the station", 2000, {{"wrong-station", "1"}}, ReSend, "", 105},
        {"command the type lacks", 2000, {}, nullptr, "12345678;90123", 108},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelLine m(c.type, c.options);
        if (c.op) {
            EXPECT_EQ(m.call(c.op, 1, c.text), c.status);
        } else {
            // A 2100 master-card frame on a type-2000 controller.
            m.f->attachSerial(2, m.model);
            Buffer open(2, 1, "9600");
            ASSERT_EQ(OpenComm(open.raw, 2100), 105);
            Buffer b(2, 1, c.text);
            EXPECT_EQ(SetMasterCard(b.raw, 2100), c.status);
        }
    }
}

// With ten records and the model stalling after three, type 2000 reports 100 and types 30 and 60
// report 105; in every case the three lines received stay in the file.
TEST(Line2000ModelFaults, StallMidCollectionKeepsTheLines) {
    for (int type : {2000, 30, 60}) {
        SCOPED_TRACE(type);
        ModelLine m(type, {{"records", "10"}, {"stall-after", "3"}});
        EXPECT_EQ(m.collect(1), type == 2000 ? 100 : 105);
        std::string expect;
        for (size_t i = 0; i < 3; ++i) expect += recordLine(Line2000Model::makeRecord(1, i), "7");
        EXPECT_EQ(readFile(m.file), expect);
    }
}

// Replies the model hands out, by delay.
struct Collector : sim::ReplySink {
    // Holds each reply with the delay the model gave it, in the order the replies were handed out.
    std::vector<std::pair<uint32_t, Bytes>> got;
    void reply(const uint8_t* b, size_t n, uint32_t delay) override { got.push_back({delay, Bytes(b, b + n)}); }
};

TEST(Line2000ModelFrames, SplitWritesNoiseAndConverterPackets) {
    auto model = sim::makeLine2000(2000, {{"reply-delay-ms", "5"}});
    Collector out;
    // Bias 1 puts the check byte one above the sum, and the model answers it with a 99 refusal
    // from station 1.
    const Bytes f = frame("01 F0", 1);  // the search frame
    // Noise first, then the frame one byte at a time.
    const Bytes noise = fake::hexBytes("00 13 37");
    // Only one reply comes, after the frame's last byte, with the configured 5 ms delay; the
    // leading noise produces none.
    model->onBytes(noise.data(), noise.size(), plat::Parity::Space, out);
    for (uint8_t b : f) model->onBytes(&b, 1, plat::Parity::Space, out);
    ASSERT_EQ(out.got.size(), 1u);
    EXPECT_EQ(out.got[0].first, 5u);
    EXPECT_EQ(hexOf(out.got[0].second), hexOf(refused(1)));

    // Behind the converter: the mark-parity packet is not part of a frame.
    sim::ConverterModel converter(model);
    converter.onConnect();
    const Bytes stream = cat(fake::hexBytes(oracle::converter::kMark), frame("01 F6"));
    // The stream is split after byte 9 into two calls, and the F6 frame still yields F8 then FA,
    // the FA at 10 ms, twice the 5 ms delay.
    converter.onBytes(stream.data(), 9, plat::Parity::None, out);
    converter.onBytes(stream.data() + 9, stream.size() - 9, plat::Parity::None, out);
    ASSERT_EQ(out.got.size(), 3u);
    EXPECT_EQ(out.got[1].second[0], 0xF8);
    EXPECT_EQ(out.got[2].second[0], 0xFA);
    EXPECT_EQ(out.got[2].first, 10u);

    // A frame whose last byte is FF reaches the model with its chunk.
    struct Recorder : sim::DeviceModel {
        Bytes seen;
        void onBytes(const uint8_t* b, size_t n, plat::Parity, sim::ReplySink&) override { seen.insert(seen.end(), b, b + n); }
    };
    auto recorder = std::make_shared<Recorder>();
    sim::ConverterModel plain(recorder);
    plain.onConnect();
    // A trailing FF does not hold the chunk back: all four bytes reach the device in the call that
    // carried them.
    const Bytes endsInFF = fake::hexBytes("01 55 02 FF");
    plain.onBytes(endsInFF.data(), endsInFF.size(), plat::Parity::None, out);
    EXPECT_EQ(hexOf(recorder->seen), hexOf(endsInFF));
}

// Stations 4 and 7 with three records, replies 2 ms after the command and records 6 ms apart; type
// 2600 gets no model.
TEST(Line2000ModelFrames, RecordStreamTimingAndOptions) {
    auto model = sim::makeLine2000(30, {{"stations", "4,7"}, {"records", "3"}, {"reply-delay-ms", "2"},
                                        {"record-delay-ms", "6"}});
    EXPECT_EQ(model->stations(), (std::vector<uint8_t>{4, 7}));
    EXPECT_EQ(sim::makeLine2000(2600, {}), nullptr);
    Collector out;
    // A D1 frame to station 7 gets F8 at 2 ms, records at 8, 14 and 20, and the 92 end frame at
    // 26, each 6 ms after the one before; afterwards station 7 counts three records delivered.
    const Bytes f = frame("07 D1 01");
    model->onBytes(f.data(), f.size(), plat::Parity::None, out);
    ASSERT_EQ(out.got.size(), 5u);  // F8, three records, end
    const uint32_t delays[] = {2, 8, 14, 20, 26};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(out.got[i].first, delays[i]);
    EXPECT_EQ(out.got[4].second[0], 0x92);
    EXPECT_EQ(model->station(7).delivered, 3u);
}

}  // namespace
}  // namespace orvi
