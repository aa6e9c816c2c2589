// Helpers of the line-2000 tests: frames with their check byte, replies,
// and a serial line with a peer on the fake platform.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/library.h"
#include "orvi/orvi.h"
#include "testkit/fake_scope.h"
#include "test_buffer.h"

namespace orvi::test2000 {

using Bytes = std::vector<uint8_t>;

// "01 F1 05 FF" padded with 00 to 15 bytes, then the sum of the 15 (plus
// bias) as byte 15.
inline Bytes frame(const std::string& hex, int bias = 0) {
    Bytes b = fake::hexBytes(hex);
    b.resize(15, 0);
    unsigned s = 0;
    for (uint8_t x : b) s += x;
    b.push_back(static_cast<uint8_t>(s + static_cast<unsigned>(bias)));
    return b;
}

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A reply of one kind (F8, FA, 99, 91, 92) from a station, check byte set.
inline Bytes reply(int kind, int station = 1, const std::string& more = "") {
    char h[8];
    std::snprintf(h, sizeof h, "%02X %02X ", kind & 0xFF, station & 0xFF);
    return frame(h + more);
}
inline Bytes accepted(int station = 1) { return reply(0xF8, station); }
inline Bytes done(int station = 1) { return reply(0xFA, station); }
inline Bytes refused(int station = 1) { return reply(0x99, station); }

inline std::string hexOf(const Bytes& b) {
    std::string s;
    char h[3];
    for (uint8_t x : b) {
        std::snprintf(h, sizeof h, "%02X", x);
        s += h;
    }
    return s;
}

inline Bytes slice(const Bytes& b, size_t from, size_t n) {
    if (from >= b.size()) return {};
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(std::min(b.size(), from + n)));
}

// Port 1 opened for a device type, with a scripted peer on it.
struct SerialLine {
    fake::FakeScope f;
    std::shared_ptr<fake::ScriptedPeer> peer = std::make_shared<fake::ScriptedPeer>();
    int type;

    explicit SerialLine(int t, bool attach = true) : type(t) {
        if (attach) f->attachSerial(1, peer);
        test::Buffer b(1, 1, "9600");
        EXPECT_EQ(OpenComm(b.raw, type), 105);
    }
    Bytes written() { return f->serial(1).writtenBytes(); }
    uint64_t now() { return f->nowMs(); }
};

}  // namespace orvi::test2000
