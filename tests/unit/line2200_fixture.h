// Shared set-up of the line-2200 unit tests: a fake platform, the line-2200
// model on serial port 1 (opened for the type), and request buffers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvi/orvi.h"
#include "sim/line2200/model2200.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"

namespace orvi::test2200 {

using Export = int16_t(ORVI_CALL*)(char*, int32_t);
using Model = sim::Line2200Model;
using Buffer = host::RequestBuffer;
using plat::Parity;

// A frame with its check byte: the sum of its bytes plus the station.
inline std::vector<uint8_t> sealed(std::vector<uint8_t> frame, uint8_t station) {
    uint8_t s = station;
    for (uint8_t b : frame) s = static_cast<uint8_t>(s + b);
    frame.push_back(s);
    return frame;
}

class Line2200Test : public ::testing::Test {
protected:
    fake::FakeScope fake;
    std::shared_ptr<Model> model;
    int type = 2200;

    void attach(const Model::Options& o = {}, int deviceType = 2200) {
        type = deviceType;
        model = std::make_shared<Model>(type, o);
        attachPeer(model, deviceType);
    }
    void attachPeer(std::shared_ptr<sim::DeviceModel> peer, int deviceType = 2200) {
        type = deviceType;
        fake->attachSerial(1, std::move(peer));
        Buffer b("001", "", "9600");
        ASSERT_EQ(::OpenComm(b.raw, type), 105);
    }
    void reopen(int deviceType) {
        Buffer c("001", "", "");
        ::CloseComm(c.raw, type);
        type = deviceType;
        Buffer b("001", "", "9600");
        ASSERT_EQ(::OpenComm(b.raw, type), 105);
    }
    const std::vector<fake::LoggedByte>& written() { return fake->serial(1).written; }
    std::vector<uint8_t> writtenBytes() { return fake->serial(1).writtenBytes(); }
    void clearLog() { fake->serial(1).written.clear(); }
};

}  // namespace orvi::test2200
