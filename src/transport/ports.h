// The serial ports of one device type: 256 slots (1..255 used), each with
// its own lock. A call that uses a port holds the slot's lock for its whole
// exchange, so calls on one port are serialized and calls on different
// ports run in parallel.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/status.h"
#include "platform/platform.h"

namespace orvi {

struct PortSlot {
    std::mutex lock;
    std::unique_ptr<plat::SerialPort> port;  // null while closed
    uint32_t oneByteCount = 0;               // bytes delivered by readOneByte
    plat::Parity parity = plat::Parity::None;  // in force since the last switch
    bool isOpen() const { return port != nullptr; }
};

class PortTable {
public:
    PortTable() = default;
    PortTable(const PortTable&) = delete;
    PortTable& operator=(const PortTable&) = delete;
    // Closes every port still open.
    ~PortTable() { closeAll(); }

    static constexpr bool validPort(int port) { return port >= 1 && port <= 255; }

    // 105 open (also when it was open already: the settings stay), 100
    // when the system refuses the port or all three setting requests.
    Status open(int port, uint32_t baud);
    // 105 closed (also when it was not open), 100 for port 0 or when the
    // system refuses to close it (the slot then stays open).
    Status close(int port);
    void closeAll();
    bool isOpen(int port);

    // The slot of a valid port; the caller locks it.
    PortSlot& slot(int port) { return slots_[port & 0xFF]; }

private:
    PortSlot slots_[256];
};

}  // namespace orvi
