// The simulators' switches as `orvi sim --opt` passes them: each model lists
// what it understands, and each switch of line 2600 reaches the caller as
// the status that misbehaviour must give. (Line 2000's are in
// line2000_model_test.cpp.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/device_types.h"
#include "orvi/orvi.h"
#include "sim/models.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"
#include "tests/support/files.h"

namespace orvi {
namespace {

using Export = int16_t(ORVI_CALL*)(char*, int32_t);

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
        const DeviceTypeInfo* info = deviceType(type);
        if (std::string(info->line) == "line2000" || std::string(info->line) == "line2600") {
            for (const char* shared : {"silent", "drop-reply", "bad-check", "partial", "refuse", "wrong-station",
                                       "stall-after", "records", "stations", "reply-delay-ms"}) {
                EXPECT_EQ(keys.count(shared), 1u) << shared;
            }
        }
    }
}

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
