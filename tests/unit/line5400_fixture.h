// Shared set-up of the line-5400 unit tests: a fake platform, a peer on
// serial port 1 opened for type 5400, request buffers and files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/library.h"
#include "orvi/orvi.h"
#include "sim/line5400/model5400.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"
#include "tests/support/files.h"

namespace orvi::test5400 {

using Model = sim::Terminal5400Model;
using Buffer = host::RequestBuffer;
using fake::hexBytes;
using fake::toHex;
namespace fs = std::filesystem;

// Appends the exclusive-or of all bytes.
inline std::vector<uint8_t> withCheck(std::vector<uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    bytes.push_back(x);
    return bytes;
}
inline std::vector<uint8_t> withCheck(const std::string& hex) { return withCheck(hexBytes(hex)); }

using test::readFile;

class Line5400Test : public ::testing::Test {
protected:
    fake::FakeScope fake;
    std::shared_ptr<Model> model;
    test::TempDir tmp_{"orvi5400"};
    fs::path dir = tmp_.path();

    std::string file(const char* name) { return (dir / name).string(); }

    // The model on port 1, opened for the type.
    void attach(const Model::Options& o = {}) {
        model = std::make_shared<Model>(o);
        attachPeer(model);
    }
    void attachPeer(std::shared_ptr<sim::DeviceModel> peer) {
        fake->attachSerial(1, std::move(peer));
        Buffer b("001", "", "9600");
        ASSERT_EQ(::OpenComm(b.raw, 5400), 105);
    }
    // A scripted peer answering the next write with these bytes.
    std::shared_ptr<fake::ScriptedPeer> script(std::vector<std::vector<uint8_t>> replies) {
        auto peer = std::make_shared<fake::ScriptedPeer>();
        for (auto& r : replies) peer->next(r);
        attachPeer(peer);
        return peer;
    }
    std::vector<uint8_t> written() { return fake->serial(1).writtenBytes(); }
    std::string writtenHex() { return toHex(written()); }
    // Every byte went out without a parity switch.
    bool noParitySwitch() {
        for (auto& b : fake->serial(1).written)
            if (b.parity != plat::Parity::None) return false;
        return true;
    }
};

}  // namespace orvi::test5400
