/*
 * Carries every byte of one operation over the route its Link picked: a locked serial port slot, a
 * per-call TCP connection the Link owns, or the type's standing TCP link held under its lock. The
 * constructors choose the route and take the lock, which stays in hold_ until the Link is
 * destroyed. The I/O methods then branch on tcp_, which is set for both TCP routes and null on
 * serial. Mark/space framing switches the port's parity on serial and sends the converter's
 * control packets on TCP. When a trace is active, routes, bytes and failures are recorded, and
 * port-level write failures also go to the call's fault scope.
 */
#include "transport/link.h"

#include "transport/mode_packet.h"
#include "transport/port_fault.h"
#include "transport/trace.h"

namespace orvi {

namespace {

// Any code without a case of its own, including none, prints as "none".
const char* parityName(plat::Parity p) {
    switch (p) {
        case plat::Parity::Mark: return "mark";
        case plat::Parity::Space: return "space";
        case plat::Parity::Odd: return "odd";
        case plat::Parity::Even: return "even";
        default: return "none";
    }
}

// The parity of a serial write as the trace shows it: "mark (emulated)"
// where the port sends it as even/odd per byte.
const char* serialParityName(const PortSlot& slot) {
    // Only mark and space can be emulated by a port, so odd, even and none always print through
    // parityName unchanged.
    const bool ninth = slot.parity == plat::Parity::Mark || slot.parity == plat::Parity::Space;
    if (ninth && slot.port->parityWay() == plat::ParityWay::Emulated)
        return slot.parity == plat::Parity::Mark ? "mark (emulated)" : "space (emulated)";
    return parityName(slot.parity);
}

// A write the port failed for a port-level reason: the trace names port
// and reason, and the call's status says which.
void reportPortFault(plat::SerialPort& sp) {
    // takeFault yields the port's pending fault. None means the short write had no port-level
    // cause, so nothing is reported. A refused parity maps to kParityRefused and every other fault
    // kind maps to kBusCollision.
    const plat::PortFault f = sp.takeFault();
    if (f.kind == plat::PortFault::None) return;
    if (trace::current()) trace::note(f.reason.c_str());
    portfault::report(f.kind == plat::PortFault::ParityRefused ? kParityRefused : kBusCollision);
}

// rb is read only on the converter route, so the port-only constructor can pass null with its
// default Serial route.
void traceRoute(Route route, int port, const Request* rb) {
    if (!trace::current()) return;
    std::string text;
    if (route == Route::Serial) text = "serial port " + std::to_string(port);
    else if (route == Route::Standing) text = "standing link";
    else text = "converter " + rb->ipText() + ":" + std::to_string(rb->tcpPort());
    trace::route(text.c_str());
}

// Traces the control packet that setParity or a mark-on-connect sends, as outgoing bytes labelled
// converter mode.
void traceModePacket(int parity) {
    if (!trace::current()) return;
    const auto packet = mode_packet::packet(parity);
    trace::bytes(trace::Dir::Out, packet.data(), packet.size(), nullptr, "converter mode");
}

}  // namespace

int32_t StandingLink::connect(const std::string& address, uint16_t port, bool markOnConnect) {
    std::lock_guard<std::mutex> hold(lock_);
    return tcp_.connect(address, port, markOnConnect);
}

void StandingLink::close() {
    std::lock_guard<std::mutex> hold(lock_);
    tcp_.close();
}

bool StandingLink::isUp() {
    std::lock_guard<std::mutex> hold(lock_);
    return tcp_.isUp();
}

Link::Link(PortTable& ports, const Request& rb, RouteRule rule, StandingLink* standing) : port_(rb.comPort()) {
    switch (rule) {
        case RouteRule::FirstDigit: route_ = rb.firstDigitTest() ? Route::Converter : Route::Serial; break;
        case RouteRule::DottedQuad: route_ = rb.dottedQuadTest() ? Route::Converter : Route::Serial; break;
        case RouteRule::SerialOnly: route_ = Route::Serial; break;
        // The standing lock is taken before isUp is tested, so the link cannot go down between the
        // test and its use. When the link is down, the lock is released before the route falls to
        // serial and the port's slot lock is taken instead.
        case RouteRule::Standing:
            if (standing) {
                hold_ = std::unique_lock<std::mutex>(standing->lock_);
                if (standing->tcp_.isUp()) {
                    route_ = Route::Standing;
                    break;
                }
                hold_ = std::unique_lock<std::mutex>();
            }
            route_ = Route::Serial;
            break;
    }
    standing_ = standing;
    // A per-call operation on the serial port ends the type's standing link.
    if (rule != RouteRule::Standing && route_ == Route::Serial && standing) standing->close();
    traceRoute(route_, port_, &rb);
    // Only the serial route locks a slot here, and the converter route holds no lock at all. An
    // invalid port leaves slot_ null, so every serial operation then sees the port as not open.
    if (route_ == Route::Standing) {
        tcp_ = &standing->tcp_;
    } else if (route_ == Route::Converter) {
        own_ = std::make_unique<TcpLink>();
        tcp_ = own_.get();
    } else if (PortTable::validPort(port_)) {
        slot_ = &ports.slot(port_);
        hold_ = std::unique_lock<std::mutex>(slot_->lock);
    }
}

// Always serial, whatever the request or rule, and the standing link is never touched.
Link::Link(PortTable& ports, int port) : port_(port) {
    traceRoute(route_, port_, nullptr);
    if (PortTable::validPort(port_)) {
        slot_ = &ports.slot(port_);
        hold_ = std::unique_lock<std::mutex>(slot_->lock);
    }
}

Status Link::openPort(uint32_t baud) {
    // Refused on TCP routes and when there is no slot. openLocked is used rather than open because
    // this Link already holds the slot's lock.
    if (tcp_ || !slot_) return kCommFailure;
    return PortTable::openLocked(*slot_, port_, baud);
}

int32_t Link::connect(const Request& rb, bool markOnConnect) {
    if (route_ != Route::Converter) return kTcpConnectFailed;
    // The standing link is closed before the connect, so it is gone even when the new connect
    // fails.
    if (standing_) standing_->close();
    const int32_t r = own_->connect(rb.ipText(), rb.tcpPort(), markOnConnect);
    if (trace::current()) {
        if (r == kSuccess && markOnConnect) traceModePacket(kParityMark);
        trace::note(r == kSuccess ? "connected" : ("connect failed (" + std::to_string(r) + ")").c_str());
    }
    return r;
}

void Link::close() {
    if (tcp_) tcp_->close();
}

IoResult Link::write(const uint8_t* bytes, int32_t n) {
    IoResult r;
    if (tcp_) {
        r = tcp_->send(bytes, n);
    } else if (!portOpen() || n < 0) {
        return {0, IoError::NotOpen};
    } else {
        auto& sp = *slot_->port;
        // The purge comes before the write so that leftovers in either queue are gone before the
        // exchange starts.
        sp.purge();
        const uint32_t written = sp.write(bytes, static_cast<uint32_t>(n));
        r = {static_cast<int32_t>(written), written == static_cast<uint32_t>(n) ? IoError::None : IoError::Incomplete};
        // Only a short serial write asks the port why, which can turn the call's final status into
        // a port fault.
        if (!r.complete(n)) reportPortFault(sp);
    }
    if (trace::current() && n > 0) {
        const char* failed = r.complete(n) ? nullptr : r.error == IoError::SendError ? "send error"
                                                     : r.error == IoError::StillBlocked ? "still blocked"
                                                                                         : "short write";
        // A complete write traces all n bytes, and a partial one traces the count that went out.
        // With a count of 0, the whole intended write is traced with the failure label; for
        // example, n=8 with 3 written traces 3 bytes as a short write.
        trace::bytes(trace::Dir::Out, bytes, static_cast<size_t>(r.complete(n) ? n : r.count > 0 ? r.count : n),
                     tcp_ ? nullptr : serialParityName(*slot_), failed);
    }
    return r;
}

IoResult Link::read(uint8_t* buffer, int32_t n) {
    IoResult r;
    if (tcp_) {
        r = tcp_->receive(buffer, n);
    } else if (!portOpen() || n < 0) {
        return {0, IoError::NotOpen};
    } else {
        auto& sp = *slot_->port;
        // Taken as soon as complete; after more than 20 ms nothing is read
        // and what arrived stays queued.
        const uint64_t deadline = plat::platform().nowMs() + 21;
        // When the wait fails, the result is count 0 and no trace, since nothing was read.
        if (!sp.waitQueued(static_cast<uint32_t>(n), deadline)) return {0, IoError::Incomplete};
        const uint32_t got = sp.read(buffer, static_cast<uint32_t>(n));
        r = {static_cast<int32_t>(got), got == static_cast<uint32_t>(n) ? IoError::None : IoError::Incomplete};
    }
    // Only bytes actually received are traced, and a partial read is labelled as discarded.
    if (trace::current() && r.count > 0)
        trace::bytes(trace::Dir::In, buffer, static_cast<size_t>(r.count), nullptr,
                     r.complete(n) ? nullptr : "part, discarded");
    return r;
}

void Link::discardPending() {
    if (!tcp_) return;
    const int32_t n = tcp_->discardPending();
    if (n > 0 && trace::current()) trace::note(("dropped " + std::to_string(n) + " stale bytes").c_str());
}

void Link::drain(int maxReads) {
    if (!tcp_) return;
    uint8_t junk[1];
    // The loop body is empty. Each pass reads one byte, and the loop stops at the first read that
    // brings no byte or after maxReads passes.
    for (int i = 0; i < maxReads && read(junk, 1).complete(1); ++i) {
    }
}

uint32_t Link::queued() { return tcp_ || !portOpen() ? 0 : slot_->port->queued(); }

bool Link::readOneByte(uint8_t& byte) {
    byte = 0;
    if (tcp_ || !portOpen()) return false;
    if (!slot_->port->readOneByte(byte, 5)) return false;
    // Counts each byte this path delivers on the slot; opening the port resets the count.
    ++slot_->oneByteCount;
    if (trace::current()) trace::bytes(trace::Dir::In, &byte, 1, nullptr);
    return true;
}

void Link::setParity(int parity) {
    // On TCP the code is passed on without a range check, and the traced packet maps anything but
    // mark and space to the no-parity mode byte.
    if (tcp_) {
        traceModePacket(parity);
        tcp_->sendModePacket(parity);
        return;
    }
    // Codes outside 0..4 and closed ports are ignored. The slot records the parity so that
    // serialParityName can show it in later write traces.
    if (!portOpen() || parity < 0 || parity > 4) return;
    slot_->parity = static_cast<plat::Parity>(parity);
    slot_->port->setParity(slot_->parity);
}

bool Link::sendAddressByte(uint8_t address) {
    // On TCP there is no parity switch here: the address is a write of its own between the same
    // two pauses.
    if (!tcp_) setParity(kParityMark);
    pause(1);
    if (!write(&address, 1).complete(1)) return false;
    pause(1);
    if (!tcp_) setParity(kParitySpace);
    return true;
}

Link::Addressed Link::writeAddressed(const uint8_t* frame, int32_t n) {
    // An empty frame counts as sent. For example, with n=1 on serial only the address goes out;
    // the remaining 0-byte write completes, so the result is Sent.
    if (n <= 0) return Addressed::Sent;
    if (tcp_) return write(frame, n).complete(n) ? Addressed::Sent : Addressed::Short;
    if (!sendAddressByte(frame[0])) return Addressed::AddressNotSent;
    return write(frame + 1, n - 1).complete(n - 1) ? Addressed::Sent : Addressed::Short;
}

bool Link::writeInMark(const uint8_t* bytes, int32_t n) {
    if (tcp_) {
        // The packet goes through write rather than setParity, so it is traced as ordinary
        // outgoing bytes and no 5 ms pause comes before the data.
        static constexpr auto kMark = mode_packet::packet(kParityMark);
        if (!write(kMark.data(), static_cast<int32_t>(kMark.size())).complete(static_cast<int32_t>(kMark.size())))
            return false;
    } else {
        setParity(kParityMark);
    }
    return write(bytes, n).complete(n);
}

void Link::repeatConverterMode(int parity) {
    // A serial port keeps its last parity, so only a TCP route resends the control packet.
    if (tcp_) setParity(parity);
}

bool Link::backToSpace() {
    if (!tcp_) {
        setParity(kParitySpace);
        return true;
    }
    // As in writeInMark, a plain write of the packet, so a short write of it makes the result
    // false.
    static constexpr auto kSpace = mode_packet::packet(kParitySpace);
    return write(kSpace.data(), static_cast<int32_t>(kSpace.size())).complete(static_cast<int32_t>(kSpace.size()));
}

}  // namespace orvi
