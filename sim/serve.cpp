#include "sim/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace orvi::sim {

// --- reply scheduling shared by the servers ------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// Replies due at a time; written by the serving loop when due.
class TimedSink : public ReplySink {
public:
    explicit TimedSink(bool socket) : socket_(socket) {}
    void reply(const uint8_t* bytes, size_t n, uint32_t delayMs) override {
        if (closing_) return;
        queue_.push_back({due(delayMs), std::vector<uint8_t>(bytes, bytes + n), false});
    }
    // Only a socket is closed; a pseudo-terminal stays as it is.
    void close(uint32_t delayMs) override {
        if (!socket_ || closing_) return;
        closing_ = true;
        queue_.push_back({due(delayMs), {}, true});
    }
    // Milliseconds until the next reply is due (-1: none).
    int nextTimeout() const {
        if (queue_.empty()) return -1;
        auto d = std::chrono::duration_cast<std::chrono::milliseconds>(queue_.front().at - Clock::now()).count();
        return d < 0 ? 0 : static_cast<int>(d) + 1;
    }
    // Writes the replies that are due; false when the far end is gone or
    // the model has closed the connection.
    bool writeDue(int fd) {
        auto now = Clock::now();
        while (!queue_.empty() && queue_.front().at <= now) {
            if (queue_.front().close) {
                // The end of stream goes out before anything the host may
                // still send makes the close a reset.
                ::shutdown(fd, SHUT_WR);
                return false;
            }
            auto& b = queue_.front().bytes;
            size_t off = 0;
            while (off < b.size()) {
                ssize_t r = socket_ ? ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL)
                                    : ::write(fd, b.data() + off, b.size() - off);
                if (r > 0) {
                    off += static_cast<size_t>(r);
                } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
                    pollfd p{fd, POLLOUT, 0};
                    poll(&p, 1, 100);
                } else {
                    return false;
                }
            }
            queue_.erase(queue_.begin());
        }
        return true;
    }

private:
    struct Item {
        Clock::time_point at;
        std::vector<uint8_t> bytes;
        bool close;
    };
    // Replies keep their order: one never overtakes an earlier one.
    Clock::time_point due(uint32_t delayMs) const {
        auto at = Clock::now() + std::chrono::milliseconds(delayMs);
        if (!queue_.empty() && at < queue_.back().at) at = queue_.back().at;
        return at;
    }
    bool socket_;
    std::vector<Item> queue_;
    bool closing_ = false;
};

// Wakes the serving thread of a server that stops.
void signalWake(int wakeFd) {
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
}

// Serves one stream until it ends or stop is set (wakeFd then becomes
// readable): bytes in go to the model, replies go out when due. Waits in
// poll, never spins.
void serveStream(int fd, bool socket, DeviceModel& model, std::atomic<bool>& stop, int wakeFd) {
    TimedSink sink(socket);
    uint8_t buf[4096];
    while (!stop) {
        int timeout = sink.nextTimeout();
        if (timeout < 0 || timeout > 100) timeout = 100;  // re-check stop
        pollfd ps[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        pollfd& p = ps[0];
        int r = poll(ps, 2, timeout);
        if (stop) return;
        if (r > 0 && (p.revents & POLLIN)) {
            ssize_t n = socket ? ::recv(fd, buf, sizeof buf, 0) : ::read(fd, buf, sizeof buf);
            if (n > 0) {
                model.onBytes(buf, static_cast<size_t>(n), Parity::None, sink);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR && errno != EIO)) {
                return;
            }
        } else if (r > 0 && (p.revents & (POLLHUP | POLLERR))) {
            if (socket) return;
            // A pty master reports hang-up while no host has the slave
            // open; wait for the next one.
            ::usleep(20000);
        }
        if (!sink.writeDue(fd) && socket) return;
    }
}

}  // namespace

// --- TCP ----------------------------------------------------------------------

TcpServer::TcpServer(std::shared_ptr<DeviceModel> model) : model_(std::move(model)) {}
TcpServer::~TcpServer() { stop(); }

bool TcpServer::start(uint16_t port) {
    if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (port != 0) return listenOn(port);
    // The request buffer carries the converter's port in four digits: pick
    // a free loopback port below 10000.
    constexpr int kLow = 2000, kHigh = 9999;
    int candidate = kLow + static_cast<int>(getpid() * 37 % (kHigh - kLow));
    for (int i = 0; i < 400; ++i, ++candidate) {
        if (candidate > kHigh) candidate = kLow;
        if (listenOn(static_cast<uint16_t>(candidate))) return true;
    }
    return false;
}

bool TcpServer::listenOn(uint16_t port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    socklen_t len = sizeof sa;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(sa.sin_port);
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void TcpServer::run() {
    while (!stop_) {
        pollfd ps[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(ps, 2, 100) <= 0 || !(ps[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ConverterModel converter(model_);
        converter.onConnect();
        serveStream(fd, true, converter, stop_, wakeFd_);
        ::close(fd);
    }
}

void TcpServer::stop() {
    stop_ = true;
    signalWake(wakeFd_);
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
}

// --- pty ----------------------------------------------------------------------

PtyServer::PtyServer(std::shared_ptr<DeviceModel> model) : model_(std::move(model)) {}
PtyServer::~PtyServer() { stop(); }

bool PtyServer::start() {
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) return false;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    masterFd_ = master;
    keepFd_ = slave;  // held open so the master never sees a hang-up
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    path_ = name;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void PtyServer::run() {
    model_->onConnect();
    serveStream(masterFd_, false, *model_, stop_, wakeFd_);
}

void PtyServer::stop() {
    stop_ = true;
    signalWake(wakeFd_);
    if (thread_.joinable()) thread_.join();
    if (masterFd_ >= 0) ::close(masterFd_);
    if (keepFd_ >= 0) ::close(keepFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    masterFd_ = keepFd_ = wakeFd_ = -1;
}

}  // namespace orvi::sim
