// The TCP link to a serial-to-Ethernet converter: a non-blocking stream
// socket polled with fixed retry counts and pauses. One TcpLink is one
// connection; it is closed when the object goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/status.h"
#include "platform/platform.h"
#include "transport/io.h"

namespace orvi {

class TcpLink {
public:
    TcpLink() = default;
    ~TcpLink() { close(); }
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // 105 connected; 121 no socket; 120 refused or failed; 125 still
    // blocked after the retries. markOnConnect: send the mark-parity
    // control packet (and pause 5 ms) on the new connection.
    int32_t connect(const std::string& address, uint16_t port, bool markOnConnect);
    bool isUp() const { return socket_ != nullptr; }
    // The peer has closed the connection (a receive found its end of
    // stream): nothing more will come on it.
    bool peerClosed() const { return peerClosed_; }

    // All n bytes, or the error with the count sent before it.
    IoResult send(const uint8_t* bytes, int32_t n);
    // n bytes, or fewer after 11 pieces; NoData (count 0) when nothing
    // complete came within 31 attempts, or at once at the end of stream.
    IoResult receive(uint8_t* buffer, int32_t n);
    // Drops the bytes already received, without waiting; the count dropped.
    int32_t discardPending();
    // The control packet, then 5 ms.
    IoResult sendModePacket(int parity);
    // Never fails.
    void close();

private:
    std::unique_ptr<plat::StreamSocket> socket_;
    bool peerClosed_ = false;
};

// Milliseconds between the attempts of the link's loops.
namespace tcp_timing {
inline constexpr uint32_t kConnectPauseMs = 20;
inline constexpr uint32_t kConnectRetryMs = 2;
inline constexpr int kConnectAttempts = 11;
inline constexpr uint32_t kSendRetryMs = 5;
inline constexpr int kSendAttempts = 11;
inline constexpr uint32_t kPiecewiseSendPauseMs = 500;
inline constexpr int kReceivePieces = 11;
inline constexpr int kReceiveAttempts = 31;
inline constexpr uint32_t kReceiveRetryMs = 2;
inline constexpr uint32_t kModePacketPauseMs = 5;
}  // namespace tcp_timing

}  // namespace orvi
