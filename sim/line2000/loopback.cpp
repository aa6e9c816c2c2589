/*
 * Tries up to 400 consecutive ports in 2000..9999, starting at a pid-derived one and wrapping past
 * 9999, until the server starts.
 */
#include "sim/line2000/loopback.h"

#include <unistd.h>

namespace orvi::sim {

bool startOnFourDigitPort(TcpServer& server) {
    constexpr int kLow = 2000, kHigh = 9999, kTries = 400;
    int port = kLow + static_cast<int>(getpid() % (kHigh - kLow));
    for (int i = 0; i < kTries; ++i, ++port) {
        if (port > kHigh) port = kLow;
        if (server.start(static_cast<uint16_t>(port))) return true;
    }
    return false;
}

}  // namespace orvi::sim
