// Serving a line-2000 model for the demo, the integration tests and the
// benchmark.
#pragma once

#include <cstdint>

#include "sim/serve.h"

namespace orvi::sim {

// The request buffer carries the converter's TCP port in four digits, so
// the simulated converter listens on a free loopback port below 10000.
// False when none of the ports tried is free.
bool startOnFourDigitPort(TcpServer& server);

}  // namespace orvi::sim
