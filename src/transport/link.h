// The link of one call: the route to the device that one operation uses,
// owned by the call. A serial route holds the lock of its port for the
// link's life; a converter route owns its TCP connection and closes it on
// every way out; a standing route holds the lock of the type's standing
// link. Every byte of an exchange passes through here.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/request.h"
#include "transport/io.h"
#include "transport/ports.h"
#include "transport/tcp_link.h"

namespace orvi {

// Parity codes as the lines pass them to setParity.
enum : int { kParityNone = 0, kParityMark = 3, kParitySpace = 4 };

// How an operation picks its route.
enum class RouteRule : uint8_t {
    FirstDigit,  // the request's converter when the IP text passes the first-digit test, else serial
    DottedQuad,  // the request's converter when the IP text passes the dotted-quad test, else serial
    SerialOnly,  // always the serial port of comPort
    Standing,    // the type's standing link when it is up, else the serial port (no IP text read)
};

enum class Route : uint8_t { Serial, Converter, Standing };

// What one step of a line is on each route, declared as data next to the
// line's rows and picked by the call's link (Link::pick). A standing link
// is a converter as well: left out, it takes the converter's value.
template <class T>
struct ByRoute {
    T serial;
    T converter;
    T standing = converter;
};

// A TCP link that a device type keeps from one operation to the next
// (ConnectEx .. DisConnectEx). Its users are serialized by its lock. A
// per-call operation of the type ends it: on the serial port as soon as
// its link is made, over a converter when that connects.
class StandingLink {
public:
    // Replaces any link that is up. 105, or the connect's failure.
    int32_t connect(const std::string& address, uint16_t port, bool markOnConnect);
    void close();
    bool isUp();

private:
    friend class Link;
    std::mutex lock_;
    TcpLink tcp_;
};

class Link {
public:
    // Picks the route by the rule. A serial route locks the port's slot
    // (port 0 or out of range: no port, nothing locked). A per-call rule
    // that lands on the serial port closes the standing link first.
    Link(PortTable& ports, const Request& rb, RouteRule rule, StandingLink* standing = nullptr);
    // The serial port `port` of a table, locked.
    Link(PortTable& ports, int port);
    ~Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    // Moves the route, its lock and its connection.
    Link(Link&&) = default;

    // The route itself is the start's business (kit/start.h); a line
    // states what differs by route as ByRoute data and picks it here.
    Route route() const { return route_; }
    bool tcp() const { return route_ != Route::Serial; }
    template <class T>
    const T& pick(const ByRoute<T>& byRoute) const {
        switch (route_) {
            case Route::Converter: return byRoute.converter;
            case Route::Standing: return byRoute.standing;
            default: return byRoute.serial;
        }
    }
    int port() const { return port_; }
    // A serial route whose port is open (a TCP route: false).
    bool portOpen() const { return slot_ && slot_->isOpen(); }
    // The route can carry bytes: its TCP link is up, or its serial port
    // is open.
    bool usable() const { return tcp_ ? tcp_->isUp() : portOpen(); }
    // Opens the serial port of this route (PortTable::open) within the
    // lock the link holds, so that no other call comes between the open
    // and what the caller does next on the port. 100 without a port.
    Status openPort(uint32_t baud);

    // Connects a converter route to the request's converter. 105, or the
    // link's failure (120, 121, 125). markOnConnect: the mark-parity
    // control packet goes out first on the new connection. A new
    // connection replaces the type's standing link: that one is closed.
    int32_t connect(const Request& rb, bool markOnConnect);
    bool connected() const { return tcp_ && tcp_->isUp(); }
    // The converter has closed the connection: a read can bring nothing
    // more (a serial route never is).
    bool closed() const { return tcp_ && tcp_->peerClosed(); }
    // Closes the TCP link of this route: a converter link early, or the
    // standing link itself (it is then down for the type).
    void close();

    // Serial: purges both queues, then writes. TCP: sends.
    IoResult write(const uint8_t* bytes, int32_t n);
    // Serial: waits at most about 20 ms for n queued bytes, then reads
    // them (nothing is read when fewer came). TCP: receives.
    IoResult read(uint8_t* buffer, int32_t n);
    // TCP: drops what has arrived and not been read (what is left of an
    // earlier reply), without waiting. Serial: nothing; a write purges.
    void discardPending();
    // TCP: reads what is left of a reply a byte at a time and drops it,
    // until a read brings nothing (at most maxReads reads), so that it is
    // not taken for the next reply. Serial: nothing; a write purges.
    void drain(int maxReads);
    // Serial: bytes waiting in the input queue (0 on TCP or a closed port).
    uint32_t queued();
    // Serial: one byte within 5 ms; false when none came.
    bool readOneByte(uint8_t& byte);
    // Serial: switches the port's parity (3 mark, 4 space, 0 none). TCP:
    // the converter's control packet, then 5 ms.
    void setParity(int parity);
    // The station address as a byte of its own between two 1 ms pauses.
    // Serial: in mark parity, space parity afterwards (it stays mark when
    // the byte did not go out). TCP: a write of its own. True when it went
    // out.
    bool sendAddressByte(uint8_t address);
    // A frame whose byte 0 is the station address. Serial: byte 0 by
    // sendAddressByte, then the rest in one write. TCP: the frame whole in
    // one write.
    enum class Addressed : uint8_t { Sent, AddressNotSent, Short };
    Addressed writeAddressed(const uint8_t* frame, int32_t n);
    // bytes sent in mark parity. Serial: the port switched to mark, then
    // the write. TCP: the converter's mark control packet, then the bytes,
    // each a write of its own with no pause. True when all went out.
    bool writeInMark(const uint8_t* bytes, int32_t n);
    // TCP: the converter's control packet for parity again (then 5 ms).
    // Serial: nothing, the port keeps its parity.
    void repeatConverterMode(int parity);
    // Back to space parity after writeInMark. Serial: the port switched.
    // TCP: the space control packet as a write, no pause. True unless that
    // write fell short.
    bool backToSpace();

private:
    Route route_ = Route::Serial;
    int port_ = 0;
    PortSlot* slot_ = nullptr;
    std::unique_lock<std::mutex> hold_;
    std::unique_ptr<TcpLink> own_;
    TcpLink* tcp_ = nullptr;
    StandingLink* standing_ = nullptr;
};

// Sleeps through the platform clock.
inline void pause(uint32_t ms) { plat::platform().sleepMs(ms); }

}  // namespace orvi
