/*
 * Implements the DeviceDriver base: kNotSupported answers for catalogue operations, opening and
 * closing serial ports in the per-driver slot table, and the byte primitives the device lines
 * build on. writeBytes, readBytes and setParity go to the TCP link instead of the port while
 * tcpActive_ is set, so a line sets the link before its exchanges. The platform() object supplies
 * the ports and the clock. The destructor closes whatever ports remain open.
 */
#include "transport/device_driver.h"

#include <cstring>

namespace orvi {

using plat::platform;

#define ORVI_DEFINE_OP(name) \
    Status DeviceDriver::name(Request&) { return kNotSupported; }
#define ORVI_DEFINE_COLLECT(name) ORVI_DEFINE_OP(name)
#define ORVI_DEFINE_BASE(name)
#define ORVI_DEFINE_API(name)
#define ORVI_DEFINE_BEEP(name)
// Each catalogue entry expands by its kind: OP and COLLECT entries get a body returning
// kNotSupported here, while BASE, API and BEEP entries get none.
#define ORVI_DEFINE(ordinal, name, kind, served, unsupported) ORVI_DEFINE_##kind(name)
ORVI_CATALOGUE(ORVI_DEFINE)
#undef ORVI_DEFINE

Status DeviceDriver::reservedOperation(int32_t) { return kNotSupported; }

// Builds, for each port 1 to 255, a request whose text starts with the port as three digits ("007"
// for port 7) and calls the base CloseComm directly.
DeviceDriver::~DeviceDriver() {
    char raw[Request::kSize] = {};
    for (int port = 1; port <= 255; ++port) {
        std::snprintf(raw, 4, "%03d", port);
        Request rb(raw);
        DeviceDriver::CloseComm(rb);
    }
}

// Baud rate: up to 8 characters of the text before ';' or NUL, by the
// standard conversion; 0 or no number gives 9600.
static uint32_t baudFromText(const Request& rb) {
    const char* t = rb.text();
    size_t n = 0;
    while (n < 8 && t[n] != ';' && t[n] != '\0') ++n;
    long baud = boundedAtoi(t, n);
    return baud > 0 ? static_cast<uint32_t>(baud) : 9600u;
}

Status DeviceDriver::OpenComm(Request& rb) {
    int port = rb.comPort();
    // Port 0 means no usable port. An already open slot is left untouched, so a second OpenComm
    // keeps the first settings.
    if (port == 0) return kCommFailure;
    PortSlot& s = ports_[port];
    if (s.isOpen()) return kSuccess;
    auto sp = platform().openSerial(port);
    if (!sp) return kCommFailure;
    bool ok = sp->applySettings(baudFromText(rb));
    if (!ok) ok = sp->setQueueSizes(5120, 5120);
    if (!ok) ok = sp->setTimeouts();
    // On failure the port is closed and the slot stays empty.
    if (!ok) {
        sp->close();
        return kCommFailure;
    }
    s.port = std::move(sp);
    s.oneByteCount = 0;
    return kSuccess;
}

Status DeviceDriver::CloseComm(Request& rb) {
    int port = rb.comPort();
    if (port == 0) return kCommFailure;
    PortSlot& s = ports_[port];
    // Closing a closed port succeeds. If the system close fails, the slot keeps its port.
    if (!s.isOpen()) return kSuccess;
    s.oneByteCount = 0;
    if (!s.port->close()) return kCommFailure;
    s.port.reset();
    return kSuccess;
}

int32_t DeviceDriver::writeBytes(int port, const uint8_t* bytes, int32_t n) {
    if (tcpActive_) return tcpSend(bytes, n);
    if (!isPortOpen(port) || n < 0) return 0;
    auto& sp = *ports_[port].port;
    // Drops unread input before each send, so the reply read afterwards holds only bytes that came
    // after the command.
    sp.purge();
    // All or nothing: a short write reports 0.
    return sp.write(bytes, static_cast<uint32_t>(n)) == static_cast<uint32_t>(n) ? n : 0;
}

int32_t DeviceDriver::readBytes(int port, uint8_t* buffer, int32_t n) {
    if (tcpActive_) return tcpReceive(buffer, n);
    if (!isPortOpen(port) || n < 0) return 0;
    auto& sp = *ports_[port].port;
    // Taken as soon as complete; after more than 20 ms nothing is read and
    // what arrived stays queued.
    uint64_t deadline = platform().nowMs() + 21;
    if (!sp.waitQueued(static_cast<uint32_t>(n), deadline)) return 0;
    return static_cast<int32_t>(sp.read(buffer, static_cast<uint32_t>(n)));
}

uint32_t DeviceDriver::bytesQueued(int port) {
    if (!isPortOpen(port)) return 0;
    return ports_[port].port->queued();
}

uint8_t DeviceDriver::readOneByte(int port) {
    if (!isPortOpen(port)) return 0;
    PortSlot& s = ports_[port];
    uint8_t b = 0;
    // Waits at most 5 ms. A timeout returns 0, which looks the same as a received zero byte.
    if (!s.port->readOneByte(b, 5)) return 0;
    ++s.oneByteCount;
    return b;
}

void DeviceDriver::setParity(int port, int parity) {
    if (tcpActive_) {
        // Over TCP the converter is sent a control packet instead: mark gives 1, space 2 and
        // anything else 0, followed by a 5 ms pause.
        const uint8_t mode = parity == kParityMark ? 0x01 : parity == kParitySpace ? 0x02 : 0x00;
        const uint8_t packet[5] = {0xFF, 0xFF, 0xFF, 0x15, mode};
        writeBytes(port, packet, 5);
        pause(5);
        return;
    }
    // Codes outside 0..4 are ignored; codes inside that range are cast to Parity as they are.
    if (!isPortOpen(port) || parity < 0 || parity > 4) return;
    ports_[port].port->setParity(static_cast<Parity>(parity));
}

Status DeviceDriver::InitSocket() { return platform().initSockets() ? kSuccess : kCommFailure; }

bool DeviceDriver::readReply(int port, uint8_t* buffer, int32_t n, int attempts, uint32_t pauseMs) {
    for (int i = 0; i < attempts; ++i) {
        if (readBytes(port, buffer, n) == n) return true;
        // There is no pause after the last attempt: 3 attempts at 10 ms spend at most 20 ms
        // pausing, plus each read's own wait.
        if (i + 1 < attempts) pause(pauseMs);
    }
    return false;
}

bool TcpScope::connect(const Request& rb, bool presetActive) {
    // On failure tcpActive is cleared, even if it was set before the call, so later transfers go
    // to the serial port.
    if (presetActive) d_.setTcpActive(true);
    int32_t r = d_.tcpConnect(rb.ipText(), rb.tcpPort());
    connected_ = r == kSuccess;
    if (!connected_) d_.setTcpActive(false);
    return connected_;
}

}  // namespace orvi
