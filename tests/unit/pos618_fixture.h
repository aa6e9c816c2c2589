// Shared set-up of the terminal-618 unit tests: a fake platform, the
// terminal model (or a scripted peer) on serial port 1 opened for type 618,
// frame builders and a directory of their own for record files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orvi/orvi.h"
#include "sim/converter.h"
#include "sim/pos618/model618.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"
#include "tests/support/files.h"
#include "tests/support/oracles/pos618.h"

namespace orvi::test618 {

using Model = sim::Pos618Model;
using Bytes = std::vector<uint8_t>;
using Buffer = host::RequestBuffer;
using Export = int16_t(ORVI_CALL*)(char*, int32_t);
using plat::Parity;
namespace fs = std::filesystem;

inline constexpr int kType = 618;

inline uint8_t xorOf(const Bytes& b, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= b[i];
    return x;
}

// address, 0x12, LEN, code, payload, XOR check.
inline Bytes frame(uint8_t address, uint8_t code, const Bytes& payload = {}) {
    Bytes f{address, 0x12, static_cast<uint8_t>(1 + payload.size()), code};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(xorOf(f, f.size()));
    return f;
}
// A 5-byte reply, or a packet: address, 0x12, 0, code, data, XOR.
inline Bytes packet(uint8_t address, uint8_t code, const Bytes& data = {}) {
    Bytes p{address, 0x12, 0x00, code};
    p.insert(p.end(), data.begin(), data.end());
    p.push_back(xorOf(p, p.size()));
    return p;
}
inline Bytes reply(uint8_t address, uint8_t code) { return packet(address, code); }
inline Bytes ack(uint8_t address = 1) { return frame(address, 0xCC); }
inline Bytes rejection(uint8_t address = 1) { return frame(address, 0xEE); }
inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using test::readFile;

// The record lines, rendered apart from the driver's code.
inline std::string expectedLine(const Model::Body& b, int station, bool minus2) {
    return oracle::pos618::recordLine(b, station, minus2);
}
inline std::string expectedFile(size_t from, size_t count, int station, bool minus2) {
    return oracle::pos618::recordFile(from, count, station, minus2);
}

class Pos618Test : public ::testing::Test {
protected:
    fake::FakeScope fake;
    std::shared_ptr<Model> model;
    std::shared_ptr<fake::ScriptedPeer> peer;
    test::TempDir tmp_{"orvi618"};
    fs::path dir = tmp_.path();

    std::string file(const char* name) { return (dir / name).string(); }

    // The model on port 1, opened for the type.
    void attach(const Model::Options& o = {}) {
        model = std::make_shared<Model>(o);
        fake->attachSerial(1, model);
        open();
    }
    // A scripted peer on port 1.
    fake::ScriptedPeer& script() {
        peer = std::make_shared<fake::ScriptedPeer>();
        fake->attachSerial(1, peer);
        open();
        return *peer;
    }
    void open() {
        Buffer b("001", "", "9600");
        ASSERT_EQ(::OpenComm(b.raw, kType), 105);
    }
    // The model behind a converter at 127.0.0.1:4001 (a fresh converter
    // around the same model per connection).
    void listen(const Model::Options& o = {}) {
        model = std::make_shared<Model>(o);
        fake->listen("127.0.0.1", 4001, [m = model] { return std::make_shared<sim::ConverterModel>(m); });
    }
    const std::vector<fake::LoggedByte>& written() { return fake->serial(1).written; }
    Bytes writtenBytes() { return fake->serial(1).writtenBytes(); }
    void clearLog() { fake->serial(1).written.clear(); }
    int framesWithCode(uint8_t code) {
        int n = 0;
        for (auto& f : model->frames()) n += f[3] == code;
        return n;
    }
};

}  // namespace orvi::test618
