// A simulated device: a model of its state that answers the bytes it
// receives. The same model serves the unit tests (through the fake
// platform), the integration tests and the demo (TCP converter, pty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "sim/switches.h"

namespace orvi::sim {

using plat::Parity;

// Where a model's replies go: delivered to the host after delayMs.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void reply(const uint8_t* bytes, size_t n, uint32_t delayMs) = 0;
    // The converter closes the TCP connection delayMs from now, after every
    // reply given so far (a later reply never overtakes it); replies given
    // after this go nowhere. A serial line or pseudo-terminal has no
    // connection to close: there it does nothing. A sink that wraps another
    // passes it on.
    virtual void close(uint32_t delayMs) { (void)delayMs; }
    void reply(const std::vector<uint8_t>& bytes, uint32_t delayMs = 0) {
        reply(bytes.data(), bytes.size(), delayMs);
    }
};

class DeviceModel {
public:
    virtual ~DeviceModel() = default;
    // Bytes from the host. parity: the ninth-bit mode they were sent with
    // (serial line through the fake platform, or the converter's mode set by
    // its control packets). On a pseudo-terminal parity cannot be observed
    // and arrives as Parity::None.
    virtual void onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) = 0;
    // A new connection or line (the converter accepted a TCP connection).
    virtual void onConnect() {}
    // The settings and misbehaviour switches this model understands.
    virtual std::span<const SwitchDoc> switches() const { return {}; }
};

}  // namespace orvi::sim
