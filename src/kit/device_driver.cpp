/*
 * Supplies the default bodies of the catalogue's device operations: only the OP and COLLECT kinds
 * get one here, answering kNotSupported. It also provides the serial-port open and close through
 * the driver's port table, and the socket start-up through the platform.
 */
#include "kit/device_driver.h"

namespace orvi {

#define ORVI_DEFINE_OP(name) \
    Status DeviceDriver::name(Request&) { return kNotSupported; }
#define ORVI_DEFINE_COLLECT(name) ORVI_DEFINE_OP(name)
#define ORVI_DEFINE_BASE(name)
#define ORVI_DEFINE_VERSION(name)
#define ORVI_DEFINE_SOCKET(name)
#define ORVI_DEFINE_BEEP(name)
#define ORVI_DEFINE(ordinal, name, kind, served, unsupported) ORVI_DEFINE_##kind(name)
ORVI_CATALOGUE(ORVI_DEFINE)
#undef ORVI_DEFINE

Status DeviceDriver::reservedOperation(int32_t) { return kNotSupported; }

uint32_t baudFromText(const Request& rb) {
    const char* t = rb.text();
    size_t n = 0;
    while (n < 8 && t[n] != ';' && t[n] != '\0') ++n;
    // "19200;x" gives 19200; an empty or non-numeric text gives 0, and so 9600.
    long baud = boundedAtoi(t, n);
    return baud > 0 ? static_cast<uint32_t>(baud) : 9600u;
}

Status DeviceDriver::OpenComm(Request& rb) {
    Link l(ports_, rb.comPort());
    const Status s = l.openPort(baudFromText(rb));
    // The line's port hook runs only when the open succeeded.
    if (s == kSuccess) portOpened(l);
    return s;
}

Status DeviceDriver::CloseComm(Request& rb) { return ports_.close(rb.comPort()); }

Status DeviceDriver::InitSocket() { return plat::platform().initSockets() ? kSuccess : kCommFailure; }

}  // namespace orvi
