// The POSIX platform: termios serial ports with mark/space parity, non-
// blocking sockets, the monotonic clock, poll-based waits and pthreads.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <linux/serial.h>
#endif

#include "platform/platform.h"
#include "platform/posix/posix_resources.h"

namespace orvi::plat {

namespace {

// Truncates to whole milliseconds: 2 s plus 999,999 ns gives 2000.
uint64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// A binary line, as a COM port always is: raw bytes, 8 data bits, no
// parity, one stop bit, no flow control, reads that never block.
void makeBinaryLine(termios& t) {
    // After cfmakeraw, character size, parity, stop bits and hardware flow control are set
    // explicitly. VMIN and VTIME of 0 make read return at once with whatever is queued, which lets
    // read() end its loop.
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

// Returns 0 for an unlisted rate, and applySettings refuses it. 460800 and 921600 are listed only
// where the system defines them.
speed_t toSpeed(uint32_t baud) {
    switch (baud) {
        case 110: return B110;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
#ifdef B460800
        case 460800: return B460800;
#endif
#ifdef B921600
        case 921600: return B921600;
#endif
        default: return 0;
    }
}

// A pseudo-terminal slave: no wire, and its driver drops every parity bit.
bool isPseudoTerminal(int fd) {
    struct stat st {};
    // Treats character devices of majors 136..143 as pseudo-terminal slaves. Any other device, or
    // a failed fstat, counts as a real port.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

class PosixSerial final : public SerialPort {
public:
    explicit PosixSerial(int fd) : fd_(fd), pty_(isPseudoTerminal(fd)) {}
    ~PosixSerial() override {
        if (fd_ >= 0) ::close(fd_);
    }

    // Refuses an unlisted rate before touching the line. On success the line becomes binary at the
    // new rate, and then DTR and RTS are raised without checking the ioctl.
    bool applySettings(uint32_t baud) override {
        speed_t speed = toSpeed(baud);
        termios t{};
        if (speed == 0 || tcgetattr(fd_, &t) != 0) return false;
        makeBinaryLine(t);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
        int lines = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd_, TIOCMBIS, &lines);  // not available on a pty; harmless
        return true;
    }
    bool setQueueSizes(uint32_t, uint32_t) override { return false; }  // fixed by the driver
    bool setTimeouts() override { return true; }  // reads are non-blocking, waits use poll

    // For mark and space, CMSPAR makes the parity bit fixed, with PARODD choosing mark and its
    // absence choosing space. Failures of tcgetattr and tcsetattr go unreported, but
    // readBackParity shows what the driver kept.
    void setParity(Parity p) override {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return;
        t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
        switch (p) {
            case Parity::None: break;
            case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
            case Parity::Even: t.c_cflag |= PARENB; break;
            case Parity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
            case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
        }
        // Bytes already written leave with the parity they were written in.
        tcsetattr(fd_, TCSADRAIN, &t);
    }

    // Unread input only: what was written still goes out whole.
    void purge() override { tcflush(fd_, TCIFLUSH); }

    // Uses the FIONREAD count. A failed ioctl or a negative count reads as 0, so waitQueued keeps
    // waiting instead of failing.
    uint32_t queued() override {
        int n = 0;
        if (ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
        return static_cast<uint32_t>(n);
    }

    // Stops when read returns 0 or fails, including EAGAIN on this non-blocking descriptor, so it
    // returns only what is already queued, possibly fewer than n bytes.
    uint32_t read(uint8_t* buffer, uint32_t n) override {
        uint32_t got = 0;
        while (got < n) {
            ssize_t r = ::read(fd_, buffer + got, n - got);
            if (r > 0) {
                got += static_cast<uint32_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            break;
        }
        return got;
    }

    // When the output queue is full (EAGAIN), it polls up to 1000 ms for room. It returns a short
    // count if no room comes or on any other error.
    uint32_t write(const uint8_t* bytes, uint32_t n) override {
        uint32_t put = 0;
        while (put < n) {
            ssize_t r = ::write(fd_, bytes + put, n - put);
            if (r > 0) {
                put += static_cast<uint32_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                if (poll(&p, 1, 1000) > 0) continue;
            }
            break;
        }
        return put;
    }

    // Returns false on a poll timeout (0) or error (negative). A readable descriptor with nothing
    // to read, such as after a hang-up, also gives false.
    bool readOneByte(uint8_t& byte, uint32_t timeoutMs) override {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeoutMs)) <= 0) return false;
        return ::read(fd_, &byte, 1) == 1;
    }

    // Checks the count before the clock, so a count already reached returns true even past the
    // deadline. poll waits at most the time left: a deadline of 1500 at now 1200 waits up to 300
    // ms.
    bool waitQueued(uint32_t n, uint64_t deadlineMs) override {
        while (true) {
            if (queued() >= n) return true;
            uint64_t now = monotonicMs();
            if (now >= deadlineMs) return false;
            int left = static_cast<int>(deadlineMs - now);
            pollfd p{fd_, POLLIN, 0};
            int r = poll(&p, 1, left);
            // A poll error other than a signal ends the wait with whatever is queued at that
            // moment. EINTR just loops.
            if (r < 0 && errno != EINTR) return queued() >= n;
            // Readable but not yet n bytes: the rest is on its way; wait a
            // byte time or so instead of spinning on the readable state.
            if (r > 0 && queued() < n) {
                // With a hang-up or error flag set, poll returns at once every time, so the loop
                // sleeps 1 ms between checks until the deadline instead of spinning.
                if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                    timespec ts{0, 1000000};
                    nanosleep(&ts, nullptr);
                    continue;
                }
                timespec ts{0, 500000};
                nanosleep(&ts, nullptr);
            }
        }
    }

    // Discards both queues, output still pending included, before closing. EINTR counts as closed.
    // On any other failure fd_ stays set, so the port remains usable and the destructor closes it
    // later.
    bool close() override {
        if (fd_ < 0) return true;
        tcflush(fd_, TCIOFLUSH);
        if (::close(fd_) != 0 && errno != EINTR) return false;
        fd_ = -1;
        return true;
    }

    // --- adapter features ---
    std::optional<Parity> readBackParity() override {
        termios t{};
        // Returns nullopt for a pty because its driver drops parity bits. Otherwise it decodes the
        // cflag bits the way setParity encodes them.
        if (pty_ || tcgetattr(fd_, &t) != 0) return std::nullopt;
        const tcflag_t c = t.c_cflag;
        if (!(c & PARENB)) return Parity::None;
        if (c & CMSPAR) return (c & PARODD) ? Parity::Mark : Parity::Space;
        return (c & PARODD) ? Parity::Odd : Parity::Even;
    }

    void drain() override { tcdrain(fd_); }

    // Writes the mode and delays, then reads them back. A driver that accepts the call but clears
    // SER_RS485_ENABLED is reported; a failed read-back is not.
    std::string setRs485(const Rs485& r) override {
#if defined(__linux__) && defined(TIOCSRS485)
        serial_rs485 conf{};
        conf.flags = SER_RS485_ENABLED | (r.rtsOnSend ? SER_RS485_RTS_ON_SEND : SER_RS485_RTS_AFTER_SEND);
        conf.delay_rts_before_send = r.delayBeforeMs;
        conf.delay_rts_after_send = r.delayAfterMs;
        if (ioctl(fd_, TIOCSRS485, &conf) != 0) return std::string("TIOCSRS485: ") + std::strerror(errno);
        serial_rs485 back{};
        if (ioctl(fd_, TIOCGRS485, &back) == 0 && !(back.flags & SER_RS485_ENABLED))
            return "the driver did not keep RS-485 mode";
        return "";
#else
        (void)r;
        return "this system has no RS-485 ioctl";
#endif
    }

    // Only asks whether the driver answers TIOCGRS485 and does not inspect the answer, so a port
    // with RS-485 switched off still reports "".
    std::string queryRs485() override {
#if defined(__linux__) && defined(TIOCGRS485)
        serial_rs485 conf{};
        if (ioctl(fd_, TIOCGRS485, &conf) != 0) return std::string("TIOCGRS485: ") + std::strerror(errno);
        return "";
#else
        return "this system has no RS-485 ioctl";
#endif
    }

    std::string queryLowLatency() override {
#if defined(__linux__) && defined(ASYNC_LOW_LATENCY)
        serial_struct ss{};
        if (ioctl(fd_, TIOCGSERIAL, &ss) != 0) return std::string("TIOCGSERIAL: ") + std::strerror(errno);
        return "";
#else
        return "this system has no low-latency flag";
#endif
    }

    // Reads, modifies and writes the serial flags, so the driver's other settings are kept.
    std::string setLowLatency() override {
#if defined(__linux__) && defined(ASYNC_LOW_LATENCY)
        serial_struct ss{};
        if (ioctl(fd_, TIOCGSERIAL, &ss) != 0) return std::string("TIOCGSERIAL: ") + std::strerror(errno);
        ss.flags |= ASYNC_LOW_LATENCY;
        if (ioctl(fd_, TIOCSSERIAL, &ss) != 0) return std::string("TIOCSSERIAL: ") + std::strerror(errno);
        return "";
#else
        return "this system has no low-latency flag";
#endif
    }

private:
    int fd_;
    bool pty_;
};

// EINPROGRESS from a non-blocking connect maps to WouldBlock rather than InProgress, and EPIPE
// maps to ConnReset. Errors without a case become Other.
NetError mapErrno(int e) {
    switch (e) {
        case EWOULDBLOCK: return NetError::WouldBlock;
        case EINPROGRESS: return NetError::WouldBlock;
        case EALREADY: return NetError::Already;
        case EISCONN: return NetError::IsConnected;
        case EINVAL: return NetError::Inval;
        case ENOTSOCK: return NetError::NotSock;
        case EMSGSIZE: return NetError::MsgSize;
        case EOPNOTSUPP: return NetError::OpNotSupp;
        case ENETDOWN: return NetError::NetDown;
        case ECONNABORTED: return NetError::ConnAborted;
        case ECONNRESET: return NetError::ConnReset;
        case EPIPE: return NetError::ConnReset;
        case ENOTCONN: return NetError::NotConn;
        case ESHUTDOWN: return NetError::Shutdown;
        case ECONNREFUSED: return NetError::Refused;
        default: return NetError::Other;
    }
}

class PosixSocket final : public StreamSocket {
public:
    explicit PosixSocket(int fd) : fd_(fd) {}
    ~PosixSocket() override { close(); }

    // connectTarget checks the address first, so bad text or a refused non-loopback address fails
    // before any system call. A non-blocking connect that has not finished yet comes back as
    // WouldBlock.
    NetError connect(const char* address, uint16_t port) override {
        uint32_t ip = 0;
        if (NetError e = connectTarget(address, &ip); e != NetError::None) return e;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(ip);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return NetError::None;
        return mapErrno(errno);
    }

    NetResult send(const uint8_t* bytes, uint32_t n) override {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, reported as ConnReset,
        // instead of raising SIGPIPE.
        ssize_t r = ::send(fd_, bytes, n, MSG_NOSIGNAL);
        if (r < 0) return {0, mapErrno(errno)};
        return {static_cast<int32_t>(r), NetError::None};
    }

    NetResult receive(uint8_t* buffer, uint32_t n) override {
        // When recv returns 0, it passes through as count 0 with None, which is the peer-closed
        // case.
        ssize_t r = ::recv(fd_, buffer, n, 0);
        if (r < 0) return {0, mapErrno(errno)};
        return {static_cast<int32_t>(r), NetError::None};
    }

    void waitReadable(uint32_t ms) override {
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(ms));
    }

    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class PosixPlatform final : public Platform {
public:
    // Port n maps to /dev/ttyS<n-1> unless setSerialPath gave a path. The path is copied under the
    // lock so the open runs unlocked. O_NONBLOCK stops open from waiting on modem lines and keeps
    // every later read non-blocking. TIOCEXCL failing with ENOTTY is accepted; any other failure
    // closes the port and refuses it.
    std::unique_ptr<SerialPort> openSerial(int port) override {
        if (port < 1 || port > 255) return nullptr;
        std::string path;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = paths_.find(port);
            path = it != paths_.end() ? it->second : "/dev/ttyS" + std::to_string(port - 1);
        }
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        // Exclusive use, as a second open of a Windows COM port is refused.
        if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
            ::close(fd);
            return nullptr;
        }
        // A binary line at once, keeping its rate, so that it is one even
        // when the requested baud rate is refused and the open succeeds on
        // the later requests.
        termios t{};
        if (tcgetattr(fd, &t) == 0) {
            makeBinaryLine(t);
            tcsetattr(fd, TCSANOW, &t);
        }
        return std::make_unique<PosixSerial>(fd);
    }

    // Uses the same default path as openSerial: port 3 gives "port 3 (/dev/ttyS2)".
    std::string serialName(int port) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = paths_.find(port);
        const std::string path = it != paths_.end() ? it->second : "/dev/ttyS" + std::to_string(port - 1);
        return "port " + std::to_string(port) + " (" + path + ")";
    }

    // A later call replaces the earlier path. A port already open keeps the device it opened.
    bool setSerialPath(int port, const std::string& path) override {
        if (port < 1 || port > 255 || path.empty()) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        paths_[port] = path;
        return true;
    }

    bool initSockets() override { return true; }

    // The socket is non-blocking and close-on-exec from creation. TCP_NODELAY makes small writes
    // go out at once, and its failure is ignored.
    std::unique_ptr<StreamSocket> createSocket() override {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return nullptr;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return std::make_unique<PosixSocket>(fd);
    }

    uint64_t nowMs() override { return monotonicMs(); }

    // nanosleep writes the remaining time back into ts, so after a signal only the rest is slept.
    // For example, 1500 ms starts as {1, 500000000}.
    void sleepMs(uint32_t ms) override {
        timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }

    LocalTime localTime() override {
        time_t now = time(nullptr);
        tm t{};
        localtime_r(&now, &t);
        return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    }

    // start lives on this stack, which works only because pthread_join waits for the thread before
    // runWorker returns. The thread tries SCHED_RR at two above its minimum; without permission
    // that call fails and fn runs at the inherited priority.
    bool runWorker(const std::function<void()>& fn) override {
        struct Start {
            const std::function<void()>* fn;
        } start{&fn};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_t th;
        auto entry = [](void* arg) -> void* {
            // Raise the priority where the system permits; silently not.
            sched_param sp{};
            int policy = 0;
            if (pthread_getschedparam(pthread_self(), &policy, &sp) == 0) {
                sp.sched_priority = sched_get_priority_min(SCHED_RR) + 2;
                pthread_setschedparam(pthread_self(), SCHED_RR, &sp);
            }
            (*static_cast<Start*>(arg)->fn)();
            return nullptr;
        };
        int rc = pthread_create(&th, &attr, entry, &start);
        pthread_attr_destroy(&attr);
        if (rc != 0) return false;
        pthread_join(th, nullptr);
        return true;
    }

    std::span<const uint8_t> resource(int id) override { return posixResource(id); }

    void reportStartupFailure(const char* utf8Text) override { std::fprintf(stderr, "Orvi: %s\n", utf8Text); }

private:
    std::mutex mutex_;
    std::map<int, std::string> paths_;
};

}  // namespace

// Created on first use; a function-local static is initialised once, even with concurrent callers.
Platform& systemPlatform() {
    static PosixPlatform instance;
    return instance;
}

}  // namespace orvi::plat
