// The TCP link to a serial-to-Ethernet converter: a non-blocking stream
// socket polled with fixed retry counts and pauses.
#include "transport/device_driver.h"

namespace orvi {

using plat::NetError;
using plat::platform;

int32_t DeviceDriver::tcpConnect(const std::string& address, uint16_t port) {
    socket_ = platform().createSocket();
    if (!socket_) {
        tcpActive_ = false;
        return kTcpNoSocket;
    }
    int wouldBlock = 0;
    while (true) {
        pause(20);
        NetError e = socket_->connect(address.c_str(), port);
        if (e == NetError::None || e == NetError::IsConnected) break;
        if (e == NetError::WouldBlock || e == NetError::Already) {
            // A connect still in progress reports "already" on later calls;
            // it counts like "would block".
            if (++wouldBlock >= 11) {
                socket_->close();
                socket_.reset();
                tcpActive_ = false;
                return kTcpStillBlocked;
            }
            pause(2);
            continue;
        }
        socket_->close();
        socket_.reset();
        tcpActive_ = false;
        return kTcpConnectFailed;
    }
    setParity(0, kParityMark);
    tcpActive_ = true;
    return kSuccess;
}

int32_t DeviceDriver::tcpSend(const uint8_t* bytes, int32_t n) {
    if (!socket_ || n < 0) return 0;
    int32_t sent = 0, left = n;
    int wouldBlock = 0;
    while (true) {
        plat::NetResult r = socket_->send(bytes + sent, static_cast<uint32_t>(left));
        if (r.error == NetError::None) {
            if (r.count == n) return n;
            if (r.count > 0) {
                sent += r.count;
                left -= r.count;
                if (left <= 0) break;
                continue;
            }
            // Nothing taken and no error: retried like "would block", so
            // that the loop stays bounded.
        } else if (r.error != NetError::WouldBlock) {
            return kTcpSendError;
        }
        if (++wouldBlock >= 11) return kTcpStillBlocked;
        pause(5);
    }
    pause(500);
    return sent;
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

int32_t DeviceDriver::tcpReceive(uint8_t* buffer, int32_t n) {
    if (!socket_ || n <= 0) return 0;
    int32_t got = 0, left = n;
    int retries = 0, pieces = 0;
    while (true) {
        plat::NetResult r = socket_->receive(buffer + got, static_cast<uint32_t>(left));
        if (r.error == NetError::None && r.count > 0) {
            int32_t c = r.count > left ? left : r.count;
            got += c;
            left -= c;
            if (++pieces >= 11 || left == 0) return got;
            continue;
        }
        if (r.error != NetError::None && r.error != NetError::WouldBlock) {
            if (!pausesOnError(r.error)) return 0;
            pause(1);
        }
        if (++retries >= 31) return 0;
        // While the data is only not there yet, the pause between attempts
        // ends early when it arrives. A closed or failed stream reads as
        // ready at once, so it gets the plain pause.
        if (r.error == NetError::WouldBlock)
            socket_->waitReadable(2);
        else
            pause(2);
    }
}

Status DeviceDriver::closeTcp() {
    if (!tcpActive_) return kSuccess;
    tcpActive_ = false;
    if (socket_) {
        socket_->close();
        socket_.reset();
    }
    return kSuccess;
}

}  // namespace orvi
