// Shared set-up of the line-2201 unit tests: a fake platform, a device on
// serial port 1 opened for the type, request buffers and the wire log.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orvi/orvi.h"
#include "sim/converter.h"
#include "sim/line2201/model2201.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"
#include "tests/support/files.h"

namespace orvi::test2201 {

using Model = sim::Line2201Model;
using Buffer = host::RequestBuffer;
using Export = int16_t(ORVI_CALL*)(char*, int32_t);
using plat::Parity;
namespace fs = std::filesystem;

inline std::vector<uint8_t> withCheck(std::vector<uint8_t> frame) {
    uint8_t x = 0;
    for (uint8_t b : frame) x ^= b;
    frame.push_back(x);
    return frame;
}

using test::readFile;

class Line2201Test : public ::testing::Test {
protected:
    fake::FakeScope fake;
    std::shared_ptr<Model> model;
    int type = 2201;
    int openedType = 0;
    test::TempDir tmp_{"orvi2201"};
    fs::path dir = tmp_.path();

    std::string file(const char* name) { return (dir / name).string(); }

    // The model on port 1, opened for the type.
    void attach(int deviceType = 2201, Model::Options o = {}) {
        type = deviceType;
        if (o.stations == std::vector<uint8_t>{1}) o.stations = {0, 1, 2, 3, 5};
        model = std::make_shared<Model>(type, o);
        open(model);
    }
    void attachPeer(std::shared_ptr<sim::DeviceModel> peer, int deviceType = 2201) {
        type = deviceType;
        open(std::move(peer));
    }
    void open(std::shared_ptr<sim::DeviceModel> peer) {
        if (openedType) {
            Buffer c("001", "", "");
            ::CloseComm(c.raw, openedType);
        }
        openedType = type;
        fake->attachSerial(1, std::move(peer));
        Buffer b("001", "", "9600");
        ASSERT_EQ(::OpenComm(b.raw, type), 105);
        fake->serial(1).written.clear();
    }
    // The converter at 127.0.0.1:4001 in front of the model.
    void listen() {
        fake->listen("127.0.0.1", 4001, [this] { return std::make_shared<sim::ConverterModel>(model); });
    }
    const std::vector<fake::LoggedByte>& written() { return fake->serial(1).written; }
    std::vector<uint8_t> writtenBytes() { return fake->serial(1).writtenBytes(); }
    std::string wire() { return fake::toHex(writtenBytes()); }
    void clearLog() { fake->serial(1).written.clear(); }

    // Every frame on the serial line: its address byte in mark parity, the
    // rest in space parity, the address framed by 1 ms pauses.
    void expectAddressStep(size_t frameStart = 0, size_t frameEnd = SIZE_MAX) {
        const auto& w = written();
        ASSERT_GT(w.size(), frameStart + 1);
        EXPECT_EQ(w[frameStart].parity, Parity::Mark);
        for (size_t i = frameStart + 1; i < w.size() && i < frameEnd; ++i) EXPECT_EQ(w[i].parity, Parity::Space) << "byte " << i;
        EXPECT_EQ(w[frameStart + 1].timeMs - w[frameStart].timeMs, 1u);
    }
};

}  // namespace orvi::test2201
