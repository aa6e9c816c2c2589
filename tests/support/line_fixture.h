// The fixture of a line's integration tests: a simulated device of one
// model, a type and a serial port number that a pseudo-terminal is mapped
// to, and a temporary folder for record files. Sockets reach loopback only
// (loopback_environment.cpp).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "orvi/orvi.h"
#include "sim/serve.h"
#include "tests/support/files.h"
#include "tests/support/pty.h"
#include "tools/common/request_buffer.h"

namespace orvi::test {

template <class Model, int Type, int Port>
class LineFixture : public ::testing::Test {
protected:
    static constexpr int kType = Type;
    static constexpr int kPort = Port;

    // The port's three digits in a request buffer.
    static std::string portText() { return portDigits(Port); }

    // Maps kPort to the pseudo-terminal and opens it for kType at the baud rate.
    ::testing::AssertionResult openPty(const sim::PtyServer& pty, const std::string& baud = "9600") {
        if (auto mapped = mapPort(pty, Port); !mapped) return mapped;
        return openPort(Port, Type, baud);
    }
    ::testing::AssertionResult closePort() {
        host::RequestBuffer close(portText(), "", "");
        if (int16_t s = CloseComm(close.raw, Type); s != ORVI_SUCCESS)
            return ::testing::AssertionFailure() << "CloseComm: " << s;
        return ::testing::AssertionSuccess();
    }

    TempDir tmp_{"orvi-it-" + std::to_string(Type)};
    // The folder for the files of a test.
    std::filesystem::path dir = tmp_.path();
};

}  // namespace orvi::test
