// A serial port of the library on a pseudo-terminal: the simulator's pty
// server started, the port number mapped to it, the port opened.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "orvi/orvi.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"

namespace orvi::test {

// Maps serial port `port` to the pseudo-terminal of `pty`.
inline ::testing::AssertionResult mapPort(const sim::PtyServer& pty, int port) {
    if (int16_t s = OrviSetComPath(port, pty.path().c_str()); s != ORVI_SUCCESS)
        return ::testing::AssertionFailure() << "OrviSetComPath(" << port << ", " << pty.path() << "): " << s;
    return ::testing::AssertionSuccess();
}

// Starts `pty` and maps serial port `port` to it.
inline ::testing::AssertionResult startPty(sim::PtyServer& pty, int port) {
    if (!pty.start()) return ::testing::AssertionFailure() << "no pseudo-terminal";
    return mapPort(pty, port);
}

// A port number as the request buffer's three digits.
inline std::string portDigits(int port) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", port);
    return digits;
}

// Opens serial port `port` for `type` at the baud rate.
inline ::testing::AssertionResult openPort(int port, int type, const std::string& baud = "9600") {
    host::RequestBuffer open(portDigits(port), "", baud);
    if (int16_t s = OpenComm(open.raw, type); s != ORVI_SUCCESS)
        return ::testing::AssertionFailure() << "OpenComm(port " << port << ", type " << type << "): " << s;
    return ::testing::AssertionSuccess();
}

}  // namespace orvi::test
