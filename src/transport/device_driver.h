// DeviceDriver: the base of every device line. It owns the table of serial
// ports that its device type opened and the state of its TCP link, moves
// bytes over either, and answers 102 for every device operation that a
// line does not replace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/catalogue.inc"
#include "api/request.h"
#include "api/status.h"
#include "platform/platform.h"
#include "transport/codecs.h"

namespace orvi {

using plat::Parity;

struct PortSlot {
    std::unique_ptr<plat::SerialPort> port;  // null while closed
    uint32_t oneByteCount = 0;               // bytes delivered by readOneByte
    bool isOpen() const { return port != nullptr; }
};

// Parity codes as the lines pass them to setParity.
enum : int { kParityNone = 0, kParityMark = 3, kParitySpace = 4 };

class DeviceDriver {
public:
    DeviceDriver() = default;
    DeviceDriver(const DeviceDriver&) = delete;
    DeviceDriver& operator=(const DeviceDriver&) = delete;
    // Closes every port still open.
    virtual ~DeviceDriver();

    // --- device operations: one per catalogue entry, 102 by default ---
#define ORVI_DECLARE_OP(name) virtual Status name(Request& rb);
#define ORVI_DECLARE_BASE(name) virtual Status name(Request& rb);
#define ORVI_DECLARE_COLLECT(name) virtual Status name(Request& rb);
#define ORVI_DECLARE_API(name)
#define ORVI_DECLARE_BEEP(name)
#define ORVI_DECLARE(ordinal, name, kind, served, unsupported) ORVI_DECLARE_##kind(name)
    ORVI_CATALOGUE(ORVI_DECLARE)
#undef ORVI_DECLARE
#undef ORVI_DECLARE_OP
#undef ORVI_DECLARE_BASE
#undef ORVI_DECLARE_COLLECT
#undef ORVI_DECLARE_API
#undef ORVI_DECLARE_BEEP

    // Not reachable from any export; 102.
    virtual Status reservedOperation(int32_t unused);

    // --- TCP link ---
    // 105 connected; 121 no socket; 120 refused or failed; 125 still
    // blocked after the retries.
    virtual int32_t tcpConnect(const std::string& address, uint16_t port);
    // n when all was sent; 123 send error; 125 still blocked; else the
    // count sent.
    virtual int32_t tcpSend(const uint8_t* bytes, int32_t n);
    // n when complete, fewer after 11 pieces, 0 on failure.
    virtual int32_t tcpReceive(uint8_t* buffer, int32_t n);
    // Always 105.
    Status closeTcp();
    bool tcpActive() const { return tcpActive_; }
    void setTcpActive(bool on) { tcpActive_ = on; }

    // --- transfer primitives (serial port, or the TCP link while active) ---
    virtual int32_t writeBytes(int port, const uint8_t* bytes, int32_t n);
    virtual int32_t readBytes(int port, uint8_t* buffer, int32_t n);
    virtual uint32_t bytesQueued(int port);
    virtual uint8_t readOneByte(int port);
    virtual void setParity(int port, int parity);
    virtual Status InitSocket();

    // --- checks (line 2600 puts its exclusive-or in the sumChecksum slot) ---
    virtual uint8_t xorChecksum(const uint8_t* bytes, int n) { return codec::xorChecksum(bytes, n); }
    virtual uint8_t sumChecksum(const uint8_t* bytes, int n) { return codec::sumChecksum(bytes, n); }

    // --- helpers for the lines ---
    bool isPortOpen(int port) const { return port >= 1 && port <= 255 && ports_[port].isOpen(); }
    PortSlot& slot(int port) { return ports_[port & 0xFF]; }
    // Up to `attempts` calls of readBytes for n bytes, sleeping pauseMs
    // after each one that fails, except the last. True when n bytes came.
    bool readReply(int port, uint8_t* buffer, int32_t n, int attempts, uint32_t pauseMs);

protected:
    PortSlot ports_[256];
    bool tcpActive_ = false;
    std::unique_ptr<plat::StreamSocket> socket_;
};

// Holds a per-call TCP link for the length of one operation: closes it on
// every way out.
class TcpScope {
public:
    explicit TcpScope(DeviceDriver& d) : d_(d) {}
    ~TcpScope() {
        if (connected_) d_.closeTcp();
    }
    TcpScope(const TcpScope&) = delete;
    TcpScope& operator=(const TcpScope&) = delete;
    // Connects to the request's converter. presetActive: set tcpActive
    // before the connect, so that the mark-parity control packet goes out
    // on the new link (the first-digit lines). True on 105.
    bool connect(const Request& rb, bool presetActive);
    bool connected() const { return connected_; }

private:
    DeviceDriver& d_;
    bool connected_ = false;
};

// Sleeps through the platform clock.
inline void pause(uint32_t ms) { plat::platform().sleepMs(ms); }

}  // namespace orvi
