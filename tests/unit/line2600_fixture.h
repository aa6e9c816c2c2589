// Shared set-up of the line-2600 unit tests: a fake platform, the line-2600
// model on serial port 1 (opened for the type), and request buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/library.h"
#include "orvi/orvi.h"
#include "tools/common/request_buffer.h"
#include "testkit/fake_scope.h"
#include "sim/line2600/model2600.h"
#include "sim/converter.h"

namespace orvi::test2600 {

using Export = int16_t(ORVI_CALL*)(char*, int32_t);
using Model = sim::Line2600Model;
using plat::Parity;

using Buffer = host::RequestBuffer;

inline std::vector<uint8_t> withCheck(std::vector<uint8_t> frame) {
    uint8_t x = 0;
    for (uint8_t b : frame) x ^= b;
    frame.push_back(x);
    return frame;
}

class Line2600Test : public ::testing::Test {
protected:
    fake::FakeScope fake;
    std::shared_ptr<Model> model;
    int type = 2600;

    // The model on port 1, opened for the type.
    void attach(const Model::Options& o = {}, int deviceType = 2600) {
        type = deviceType;
        model = std::make_shared<Model>(type, o);
        fake->attachSerial(1, model);
        Buffer b("001", "", "9600");
        ASSERT_EQ(::OpenComm(b.raw, type), 105);
    }
    void attachPeer(std::shared_ptr<sim::DeviceModel> peer, int deviceType = 2600) {
        type = deviceType;
        fake->attachSerial(1, std::move(peer));
        Buffer b("001", "", "9600");
        ASSERT_EQ(::OpenComm(b.raw, type), 105);
    }
    const std::vector<fake::LoggedByte>& written() { return fake->serial(1).written; }
    std::vector<uint8_t> writtenBytes() { return fake->serial(1).writtenBytes(); }
    void clearLog() { fake->serial(1).written.clear(); }
    // The frames the model took, as hex.
    std::vector<std::string> frames() {
        std::vector<std::string> v;
        for (auto& f : model->frames()) v.push_back(fake::toHex(f));
        return v;
    }
    int framesWithCommand(uint8_t code) {
        int n = 0;
        for (auto& f : model->frames()) n += f[2] == code;
        return n;
    }
};

}  // namespace orvi::test2600
