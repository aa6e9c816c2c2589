/*
 * Opens, configures and closes the serial ports in a PortTable's slots, each under its slot's
 * lock. openLocked does the work for both open and Link::openPort, whose caller already holds that
 * lock.
 */
#include "transport/ports.h"

#include "platform/adapted_port.h"
#include "transport/trace.h"

namespace orvi {

Status PortTable::open(int port, uint32_t baud) {
    if (!validPort(port)) return kCommFailure;
    PortSlot& s = slots_[port];
    std::lock_guard<std::mutex> hold(s.lock);
    return openLocked(s, port, baud);
}

Status PortTable::openLocked(PortSlot& s, int port, uint32_t baud) {
    if (s.isOpen()) return kSuccess;
    auto sp = plat::platform().openSerial(port);
    if (!sp) return kCommFailure;
    // Each later setting request is tried only when the earlier one failed, so the port is given
    // up only if all three fail.
    bool ok = sp->applySettings(baud);
    if (!ok) ok = sp->setQueueSizes(5120, 5120);
    if (!ok) ok = sp->setTimeouts();
    if (!ok) {
        sp->close();
        return kCommFailure;
    }
    plat::Platform& p = plat::platform();
    auto adapted = std::make_unique<plat::AdaptedPort>(std::move(sp), p.serialOptions(port), p.serialName(port));
    // When the adapter refuses the configured options, the port is closed, the reason is traced,
    // and the result is kPortOptionRefused.
    if (const std::string why = adapted->configure(); !why.empty()) {
        if (trace::current()) trace::note((adapted->name() + ": " + why).c_str());
        adapted->close();
        return kPortOptionRefused;
    }
    if (trace::current() && adapted->parityWay() != plat::ParityWay::Native)
        trace::note((adapted->name() + (adapted->parityWay() == plat::ParityWay::Emulated
                                            ? ": mark/space emulated with even/odd parity"
                                            : ": the port keeps no parity setting; mark/space cannot be sent"))
                        .c_str());
    // A freshly opened port starts with no parity recorded and a one-byte count of zero.
    s.port = std::move(adapted);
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
    // When the system refuses to close the port, it stays in the slot and the slot still counts as
    // open.
    if (!s.port->close()) return kCommFailure;
    s.port.reset();
    return kSuccess;
}

void PortTable::closeAll() {
    // Each close takes its slot's lock, so this must not be called by a thread that holds any
    // slot's lock.
    for (int port = 1; port <= 255; ++port) close(port);
}

bool PortTable::isOpen(int port) {
    if (!validPort(port)) return false;
    PortSlot& s = slots_[port];
    std::lock_guard<std::mutex> hold(s.lock);
    return s.isOpen();
}

}  // namespace orvi
