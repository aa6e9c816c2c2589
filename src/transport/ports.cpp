#include "transport/ports.h"

namespace orvi {

Status PortTable::open(int port, uint32_t baud) {
    if (!validPort(port)) return kCommFailure;
    PortSlot& s = slots_[port];
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.isOpen()) return kSuccess;
    auto sp = plat::platform().openSerial(port);
    if (!sp) return kCommFailure;
    bool ok = sp->applySettings(baud);
    if (!ok) ok = sp->setQueueSizes(5120, 5120);
    if (!ok) ok = sp->setTimeouts();
    if (!ok) {
        sp->close();
        return kCommFailure;
    }
    s.port = std::move(sp);
    s.oneByteCount = 0;
    s.parity = plat::Parity::None;
    return kSuccess;
}

Status PortTable::close(int port) {
    if (!validPort(port)) return kCommFailure;
    PortSlot& s = slots_[port];
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.isOpen()) return kSuccess;
    s.oneByteCount = 0;
    if (!s.port->close()) return kCommFailure;
    s.port.reset();
    return kSuccess;
}

void PortTable::closeAll() {
    for (int port = 1; port <= 255; ++port) close(port);
}

bool PortTable::isOpen(int port) {
    if (!validPort(port)) return false;
    PortSlot& s = slots_[port];
    std::lock_guard<std::mutex> hold(s.lock);
    return s.isOpen();
}

}  // namespace orvi
