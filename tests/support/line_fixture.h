// The fixture of a line's integration tests: a simulated device of one
// model, a type and a serial port number that a pseudo-terminal is mapped
// to, and a temporary folder for record files. Sockets reach loopback only
// (loopback_environment.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "orvi/orvi.h"
#include "sim/serve.h"
#include "tests/support/files.h"
#include "tools/common/request_buffer.h"

namespace orvi::test {

template <class Model, int Type, int Port>
class LineFixture : public ::testing::Test {
protected:
    static constexpr int kType = Type;
    static constexpr int kPort = Port;

    // The port's three digits in a request buffer.
    static std::string portText() {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", Port);
        return digits;
    }

    // Maps kPort to the pseudo-terminal and opens it for kType at the baud rate.
    ::testing::AssertionResult openPty(const sim::PtyServer& pty, const std::string& baud = "9600") {
        if (OrviSetComPath(Port, pty.path().c_str()) != ORVI_SUCCESS)
            return ::testing::AssertionFailure() << "OrviSetComPath(" << Port << ", " << pty.path() << ")";
        host::RequestBuffer open(portText(), "", baud);
        if (int16_t s = OpenComm(open.raw, Type); s != ORVI_SUCCESS)
            return ::testing::AssertionFailure() << "OpenComm: " << s;
        return ::testing::AssertionSuccess();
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
