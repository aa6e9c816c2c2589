#include "transport/link.h"

namespace orvi {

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

Link::Link(PortTable& ports, int port) : port_(port) {
    if (PortTable::validPort(port_)) {
        slot_ = &ports.slot(port_);
        hold_ = std::unique_lock<std::mutex>(slot_->lock);
    }
}

Status Link::openPort(uint32_t baud) {
    if (tcp_ || !slot_) return kCommFailure;
    return PortTable::openLocked(*slot_, port_, baud);
}

int32_t Link::connect(const Request& rb, bool markOnConnect) {
    if (route_ != Route::Converter) return kTcpConnectFailed;
    if (standing_) standing_->close();
    return own_->connect(rb.ipText(), rb.tcpPort(), markOnConnect);
}

void Link::close() {
    if (tcp_) tcp_->close();
}

IoResult Link::write(const uint8_t* bytes, int32_t n) {
    if (tcp_) return tcp_->send(bytes, n);
    if (!portOpen() || n < 0) return {0, IoError::NotOpen};
    auto& sp = *slot_->port;
    sp.purge();
    const uint32_t written = sp.write(bytes, static_cast<uint32_t>(n));
    return {static_cast<int32_t>(written), written == static_cast<uint32_t>(n) ? IoError::None : IoError::Incomplete};
}

IoResult Link::read(uint8_t* buffer, int32_t n) {
    if (tcp_) return tcp_->receive(buffer, n);
    if (!portOpen() || n < 0) return {0, IoError::NotOpen};
    auto& sp = *slot_->port;
    // Taken as soon as complete; after more than 20 ms nothing is read and
    // what arrived stays queued.
    const uint64_t deadline = plat::platform().nowMs() + 21;
    if (!sp.waitQueued(static_cast<uint32_t>(n), deadline)) return {0, IoError::Incomplete};
    const uint32_t got = sp.read(buffer, static_cast<uint32_t>(n));
    return {static_cast<int32_t>(got), got == static_cast<uint32_t>(n) ? IoError::None : IoError::Incomplete};
}

bool Link::readReply(uint8_t* buffer, int32_t n, int attempts, uint32_t pauseMs) {
    for (int i = 0; i < attempts; ++i) {
        if (read(buffer, n).complete(n)) return true;
        if (i + 1 < attempts) pause(pauseMs);
    }
    return false;
}

uint32_t Link::queued() { return tcp_ || !portOpen() ? 0 : slot_->port->queued(); }

bool Link::readOneByte(uint8_t& byte) {
    byte = 0;
    if (tcp_ || !portOpen()) return false;
    if (!slot_->port->readOneByte(byte, 5)) return false;
    ++slot_->oneByteCount;
    return true;
}

void Link::setParity(int parity) {
    if (tcp_) {
        tcp_->sendModePacket(parity);
        return;
    }
    if (!portOpen() || parity < 0 || parity > 4) return;
    slot_->port->setParity(static_cast<plat::Parity>(parity));
}

}  // namespace orvi
