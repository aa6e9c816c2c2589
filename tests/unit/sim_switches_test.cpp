// The simulators' switches as `orvi sim --opt` passes them: read once for
// every model, applied to replies by one sink; each model lists what it
// understands, and each switch of line 2600 reaches the caller as the
// status that misbehaviour must give. (Line 2000's are in
// line2000_model_test.cpp.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/device_types.h"
#include "orvi/orvi.h"
#include "sim/fault_sink.h"
#include "sim/models.h"
#include "sim/switches.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"
#include "tests/support/files.h"

namespace orvi {
namespace {

using Export = int16_t(ORVI_CALL*)(char*, int32_t);

// Each row gives the options, the line's station rule and the values expected after parsing. A
// station list keeps each address once, accepts 0x hex, and drops addresses outside the rule's
// first two values, which is why 300 and, under a lowest value of 1, 0 are dropped. With the count
// flag a single n means 1..n. When no address is in range the default {1} stays. Negative records
// and delay become 0, refuse 0x1FF is cut to 255, and stall-after is -1 when not given.
TEST(SimSwitches, ReadOnceWithTheSameDefaultsAndLimits) {
    const struct {
        const char* name;
        sim::ModelOptions options;
        sim::StationRule rule;
        std::vector<uint8_t> stations;
        size_t records;
        uint32_t replyDelayMs;
        uint8_t refuse;
        long stallAfter;
    } cases[] = {
        {"defaults", {}, {}, {1}, 0, 0, 0, -1},
        {"a list, hex, each address once, those out of range left out",
         {{"stations", "5,0x10,300,5"}},
         {0, 255},
         {5, 16},
         0, 0, 0, -1},
        {"a single number is an address", {{"stations", "3"}}, {0, 255}, {3}, 0, 0, 0, -1},
        {"or a count where the line says so", {{"stations", "3"}}, {1, 255, true}, {1, 2, 3}, 0, 0, 0, -1},
        {"a list in the count form", {{"stations", "4,7"}}, {1, 255, true}, {4, 7}, 0, 0, 0, -1},
        {"the line's lowest address", {{"stations", "0,2"}}, {1, 255}, {2}, 0, 0, 0, -1},
        {"no address in range keeps the default", {{"stations", "999"}}, {0, 250}, {1}, 0, 0, 0, -1},
        {"limits", {{"records", "-4"}, {"reply-delay-ms", "-5"}, {"refuse", "0x1FF"}}, {}, {1}, 0, 0, 255, -1},
        {"values",
         {{"records", "12"}, {"reply-delay-ms", "40"}, {"refuse", "0xE1"}, {"stall-after", "0"}},
         {},
         {1},
         12, 40, 0xE1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::Switches s = sim::parseSwitches(c.options, c.rule);
        EXPECT_EQ(s.stations, c.stations);
        EXPECT_EQ(s.records, c.records);
        EXPECT_EQ(s.replyDelayMs, c.replyDelayMs);
        EXPECT_EQ(s.refuse, c.refuse);
        EXPECT_EQ(s.stallAfter, c.stallAfter);
    }
    // The fault switches take plain numbers; silent and wrong-station act as flags, and cut-after
    // is 0 when not given.
    const sim::Switches all = sim::parseSwitches({{"silent", "1"},
                                                  {"drop-reply", "2"},
                                                  {"bad-check", "3"},
                                                  {"partial", "4"},
                                                  {"wrong-station", "1"},
                                                  {"cut-after", "5"}});
    EXPECT_TRUE(all.silent);
    EXPECT_EQ(all.dropReply, 2);
    EXPECT_EQ(all.badCheck, 3);
    EXPECT_EQ(all.partial, 4);
    EXPECT_TRUE(all.wrongStation);
    EXPECT_EQ(all.cutAfter, 5);
    EXPECT_EQ(sim::parseSwitches({}).cutAfter, 0);
}

// Three replies 01 02 03 04 through the sink: what the host receives.
TEST(SimSwitches, FaultSinkSpoilsOnlyTheNamedReply) {
    // Records each reply as hex bytes plus "@delay", and each close request as "close @delay", so
    // a case can state the whole delivered sequence as strings.
    struct Recorder : sim::ReplySink {
        std::vector<std::string> got;
        void reply(const uint8_t* b, size_t n, uint32_t delayMs) override {
            std::string s;
            for (size_t i = 0; i < n; ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", b[i]);
                s += hex;
            }
            got.push_back(s + " @" + std::to_string(delayMs));
        }
        void close(uint32_t delayMs) override { got.push_back("close @" + std::to_string(delayMs)); }
    };
    using Check = sim::FaultSink::Check;
    // Each row sends the same four-byte reply three times with a 3 ms delay, and the numbered
    // switches name a reply by its 1-based position. bad-check XORs the byte at the check's index
    // (kLast for the last byte) with its mask: 04 ^ 5A = 5E and 02 ^ FF = FD. Without a Check it
    // changes nothing. partial keeps the first half of a reply after any spoiling, which gives "FE
    // 02". reply-delay-ms 7 is added to the 3 ms, for 10.
    const struct {
        const char* name;
        sim::ModelOptions options;
        std::optional<Check> check;
        std::vector<std::string> got;
    } cases[] = {
        {"none", {}, std::nullopt, {"01 02 03 04 @3", "01 02 03 04 @3", "01 02 03 04 @3"}},
        {"drop-reply", {{"drop-reply", "2"}}, std::nullopt, {"01 02 03 04 @3", "01 02 03 04 @3"}},
        {"partial", {{"partial", "3"}}, std::nullopt, {"01 02 03 04 @3", "01 02 03 04 @3", "01 02 @3"}},
        {"bad-check spoils the last byte",
         {{"bad-check", "2"}},
         Check{sim::FaultSink::kLast, 0x5A},
         {"01 02 03 04 @3", "01 02 03 5E @3", "01 02 03 04 @3"}},
        {"bad-check spoils the byte named",
         {{"bad-check", "1"}},
         Check{1, 0xFF},
         {"01 FD 03 04 @3", "01 02 03 04 @3", "01 02 03 04 @3"}},
        {"bad-check with no check byte named",
         {{"bad-check", "1"}},
         std::nullopt,
         {"01 02 03 04 @3", "01 02 03 04 @3", "01 02 03 04 @3"}},
        {"bad-check and partial on one reply",
         {{"bad-check", "1"}, {"partial", "1"}},
         Check{0, 0xFF},
         {"FE 02 @3", "01 02 03 04 @3", "01 02 03 04 @3"}},
        {"reply-delay-ms", {{"reply-delay-ms", "7"}}, std::nullopt, {"01 02 03 04 @10", "01 02 03 04 @10", "01 02 03 04 @10"}},
        {"silent", {{"silent", "1"}, {"drop-reply", "1"}}, std::nullopt, {}},
        // The sink asks for the close; the connection's own sink sends
        // nothing after it.
        {"cut-after", {{"cut-after", "2"}}, std::nullopt,
         {"01 02 03 04 @3", "01 02 03 04 @3", "close @3", "01 02 03 04 @3"}},
        {"cut-after in the middle of the reply", {{"cut-after", "1"}, {"partial", "1"}}, std::nullopt,
         {"01 02 @3", "close @3", "01 02 03 04 @3", "01 02 03 04 @3"}},
        {"cut-after a dropped reply", {{"cut-after", "3"}, {"drop-reply", "3"}}, std::nullopt,
         {"01 02 03 04 @3", "01 02 03 04 @3", "close @3"}},
        {"cut-after while silent", {{"cut-after", "1"}, {"silent", "1"}}, std::nullopt, {}},
    };
    // cut-after n asks for a close right after the nth reply, even when that reply was dropped or
    // cut short. silent suppresses every reply and the close as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::Switches s = sim::parseSwitches(c.options);
        sim::FaultSink sink(s);
        Recorder out;
        for (int i = 0; i < 3; ++i) sink.send(out, {0x01, 0x02, 0x03, 0x04}, 3, c.check);
        EXPECT_EQ(out.got, c.got);
        // sent() counts dropped replies too, so it is 3 in every row except those with silent,
        // where it is 0.
        EXPECT_EQ(sink.sent(), s.silent ? 0 : 3);
    }
    // A one-byte reply cut in half is nothing: never delivered empty, but
    // counted, so the next reply keeps its number.
    const sim::Switches s = sim::parseSwitches({{"partial", "1"}, {"drop-reply", "2"}});
    // partial 1 halves the one-byte first reply to nothing, which is not delivered, and drop-reply
    // 2 removes the second. Only the third arrives, with the default delay of 0.
    sim::FaultSink sink(s);
    Recorder out;
    sink.send(out, {0x01});
    sink.send(out, {0x02});
    sink.send(out, {0x03});
    EXPECT_EQ(out.got, (std::vector<std::string>{"03 @0"}));
}

// For each device type that has a model, every switch doc must be written "name=..." with a unique
// name and a non-empty meaning; types without a model are skipped.
TEST(SimSwitches, EveryModelListsItsSwitchesOnce) {
    for (int16_t type : kDeviceTypes) {
        auto model = sim::makeModel(type, {});
        if (!model) continue;
        SCOPED_TRACE(type);
        std::set<std::string> keys;
        for (const sim::SwitchDoc& s : model->switches()) {
            const std::string name = s.name;
            const std::string key = name.substr(0, name.find('='));
            EXPECT_NE(name.find('='), std::string::npos) << name;
            EXPECT_TRUE(keys.insert(key).second) << key;
            EXPECT_GT(std::string(s.meaning).size(), 0u) << key;
        }
        // The shared spellings, not the line-specific ones they replaced.
        for (const char* old : {"bad-checksum", "reject", "wrong-echo"}) EXPECT_EQ(keys.count(old), 0u) << old;
        // Every model's replies go through the shared sink, which makes the cut.
        EXPECT_EQ(keys.count("cut-after"), 1u);
        const DeviceTypeInfo* info = deviceType(type);
        if (std::string(info->line) == "line2000" || std::string(info->line) == "line2600") {
            for (const char* shared : {"silent", "drop-reply", "bad-check", "partial", "refuse", "wrong-station",
                                       "stall-after", "records", "stations", "reply-delay-ms"}) {
                EXPECT_EQ(keys.count(shared), 1u) << shared;
            }
        }
    }
}

// Each row attaches a new 2600 model with its switches to serial port 1, opens the port at 9600,
// runs one operation and compares the status; the collect rows all write to the same record file.
// The mute-frames rows show that the echo and the frames are separate: SearchCtrl still gets 105
// while SetWorkMode gets 162.
TEST(SimSwitches, Line2600MisbehaviourReachesTheCallerAsItsStatus) {
    const test::TempDir tmp("orvi-switches");
    const std::string file = tmp.file("records.txt");
    struct Case {
        const char* name;
        sim::ModelOptions options;
        Export op;
        std::string text;
        int status;
        const char* result;  // nullptr: not compared
    } cases[] = {
        {"silent: not even an echo", {{"silent", "1"}}, ::SearchCtrl, "", 162, nullptr},
        {"silent: no acknowledgement", {{"silent", "1"}}, ::SetWorkMode, "1", 162, nullptr},
        {"no-echo", {{"no-echo", "1"}}, ::SearchCtrl, "", 162, nullptr},
        {"mute-frames keeps the echo", {{"mute-frames", "1"}}, ::SearchCtrl, "", 105, nullptr},
        {"mute-frames", {{"mute-frames", "1"}}, ::SetWorkMode, "1", 162, nullptr},
        {"wrong-station", {{"wrong-station", "1"}}, ::SearchCtrl, "", 163, nullptr},
        {"refuse=1", {{"refuse", "1"}}, ::SetWorkMode, "1", 109, nullptr},
        {"refuse=2", {{"refuse", "2"}}, ::SetWorkMode, "1", 111, nullptr},
        {"refuse-records", {{"refuse-records", "1"}, {"records", "3"}}, ::Collect20, file, 168, nullptr},
        {"drop-reply: the echo", {{"drop-reply", "1"}}, ::SearchCtrl, "", 162, nullptr},
        {"drop-reply: the answer to the frame", {{"drop-reply", "2"}}, ::SetWorkMode, "1", 162, nullptr},
        {"partial answer to the frame", {{"partial", "2"}}, ::SetWorkMode, "1", 162, nullptr},
        {"bad-check", {{"bad-check", "2"}, {"records", "3"}}, ::Collect20, file, 109, nullptr},
        {"stall-after", {{"stall-after", "2"}, {"records", "5"}}, ::Collect20, file, 162, nullptr},
        {"device-state", {{"device-state", "1"}}, ::GetDeviceState, "", 105, "1"},
        {"plain", {{"records", "3"}}, ::Collect20, file, 203, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The FakeScope lives inside the loop, so each row starts with a new fake platform and
        // nothing carries over from the row before.
        fake::FakeScope f;
        f->attachSerial(1, sim::makeModel(2600, c.options));
        host::RequestBuffer open(1, 1, "9600");
        ASSERT_EQ(::OpenComm(open.raw, 2600), 105);
        host::RequestBuffer b(1, 1, c.text);
        EXPECT_EQ(c.op(b.raw, 2600), c.status);
        if (c.result) {
            EXPECT_EQ(b.text(), c.result);
        }
    }
}

}  // namespace
}  // namespace orvi
