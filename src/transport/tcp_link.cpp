#include "transport/tcp_link.h"

#include "transport/mode_packet.h"

namespace orvi {

using plat::NetError;
using plat::platform;
using namespace tcp_timing;

int32_t TcpLink::connect(const std::string& address, uint16_t port, bool markOnConnect) {
    close();
    peerClosed_ = false;
    socket_ = platform().createSocket();
    if (!socket_) return kTcpNoSocket;
    int wouldBlock = 0;
    while (true) {
        platform().sleepMs(kConnectPauseMs);
        NetError e = socket_->connect(address.c_str(), port);
        if (e == NetError::None || e == NetError::IsConnected) break;
        if (e == NetError::WouldBlock || e == NetError::Already) {
            // A connect still in progress reports "already" on later calls;
            // it counts like "would block".
            if (++wouldBlock >= kConnectAttempts) {
                close();
                return kTcpStillBlocked;
            }
            platform().sleepMs(kConnectRetryMs);
            continue;
        }
        close();
        return kTcpConnectFailed;
    }
    if (markOnConnect) sendModePacket(static_cast<int>(plat::Parity::Mark));
    return kSuccess;
}

IoResult TcpLink::send(const uint8_t* bytes, int32_t n) {
    if (!socket_) return {0, IoError::NotOpen};
    if (n <= 0) return {0, IoError::None};
    int32_t sent = 0, left = n;
    int wouldBlock = 0;
    while (true) {
        plat::NetResult r = socket_->send(bytes + sent, static_cast<uint32_t>(left));
        if (r.error == NetError::None) {
            if (r.count >= n && sent == 0) return {n, IoError::None};
            if (r.count > 0) {
                sent += r.count > left ? left : r.count;
                left = n - sent;
                if (left <= 0) break;
                continue;
            }
            // Nothing taken and no error: retried like "would block", so
            // that the loop stays bounded.
        } else if (r.error != NetError::WouldBlock) {
            return {sent, IoError::SendError};
        }
        if (++wouldBlock >= kSendAttempts) return {sent, IoError::StillBlocked};
        platform().sleepMs(kSendRetryMs);
    }
    platform().sleepMs(kPiecewiseSendPauseMs);
    return {sent, IoError::None};
}

static bool pausesOnError(NetError e) {
    switch (e) {
        case NetError::Inval:
        case NetError::InProgress:
        case NetError::NotSock:
        case NetError::MsgSize:
        case NetError::OpNotSupp:
        case NetError::NetDown:
        case NetError::ConnAborted:
        case NetError::ConnReset:
        case NetError::NotConn:
        case NetError::Shutdown:
        case NetError::NotInitialised:
            return true;
        default:
            return false;
    }
}

IoResult TcpLink::receive(uint8_t* buffer, int32_t n) {
    if (!socket_) return {0, IoError::NotOpen};
    if (n <= 0) return {0, IoError::NoData};
    int32_t got = 0, left = n;
    int retries = 0, pieces = 0;
    while (true) {
        plat::NetResult r = socket_->receive(buffer + got, static_cast<uint32_t>(left));
        if (r.error == NetError::None && r.count > 0) {
            int32_t c = r.count > left ? left : r.count;
            got += c;
            left -= c;
            if (left == 0) return {got, IoError::None};
            if (++pieces >= kReceivePieces) return {got, IoError::Incomplete};
            continue;
        }
        if (r.error == NetError::None) {
            // End of stream: the peer has closed; waiting brings nothing.
            peerClosed_ = true;
            return {0, IoError::NoData};
        }
        if (r.error != NetError::None && r.error != NetError::WouldBlock) {
            // A reset or aborted connection is gone as surely as a closed
            // one: later reads of this call bring nothing either.
            if (r.error == NetError::ConnReset || r.error == NetError::ConnAborted) peerClosed_ = true;
            if (!pausesOnError(r.error)) return {0, IoError::NoData};
            platform().sleepMs(1);
        }
        if (++retries >= kReceiveAttempts) return {0, IoError::NoData};
        // While the data is only not there yet, the pause between attempts
        // ends early when it arrives. A closed or failed stream reads as
        // ready at once, so it gets the plain pause.
        if (r.error == NetError::WouldBlock)
            socket_->waitReadable(kReceiveRetryMs);
        else
            platform().sleepMs(kReceiveRetryMs);
    }
}

int32_t TcpLink::discardPending() {
    if (!socket_) return 0;
    uint8_t junk[256];
    int32_t dropped = 0;
    // Bounded: a peer that keeps sending cannot hold the caller here.
    for (int i = 0; i < 64; ++i) {
        const plat::NetResult r = socket_->receive(junk, sizeof junk);
        if (r.error != NetError::None || r.count <= 0) break;
        dropped += r.count;
    }
    return dropped;
}

IoResult TcpLink::sendModePacket(int parity) {
    const auto packet = mode_packet::packet(parity);
    IoResult r = send(packet.data(), static_cast<int32_t>(packet.size()));
    platform().sleepMs(kModePacketPauseMs);
    return r;
}

void TcpLink::close() {
    if (socket_) {
        socket_->close();
        socket_.reset();
    }
}

}  // namespace orvi
