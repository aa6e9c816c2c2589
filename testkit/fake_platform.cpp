/*
 * Simulates the platform for tests on a virtual clock. Serial ports and TCP connections are Line
 * objects: host writes are logged byte by byte and handed to a device model, which answers through
 * a Sink that schedules each reply at a virtual time. Nothing arrives until deliverDue moves the
 * due replies into the line's input (serial) or its pieces (TCP). Time moves only when waitUntil,
 * sleepMs or advance jump the clock to the next delivery or deadline. Shared steps take the
 * recursive mutex, since these methods call one another while holding it.
 */
#include "testkit/fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>


namespace orvi::fake {

using Lock = std::lock_guard<std::recursive_mutex>;

std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<uint8_t> v;
    for (int x : values) v.push_back(static_cast<uint8_t>(x));
    return v;
}

// Characters that are not hex digits are skipped and digits pair up in order, so "01 f0-3" gives
// 01 F0 and the lone trailing 3 is dropped.
std::vector<uint8_t> hexBytes(const std::string& text) {
    std::vector<uint8_t> v;
    int hi = -1;
    for (char c : text) {
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) continue;
        if (hi < 0) {
            hi = d;
        } else {
            v.push_back(static_cast<uint8_t>(hi * 16 + d));
            hi = -1;
        }
    }
    return v;
}

std::string toHex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Four chars hold a space, two digits and the terminator; the first byte gets no leading
        // space.
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

// The ninth bit sent after the byte. It is fixed for mark and space; for even it is the bit that
// makes the count of ones even, and for odd its complement; with no parity it is -1. Byte 0x03 has
// two ones, so even gives 0 and odd gives 1.
int LoggedByte::ninthBit() const {
    const int ones = __builtin_popcount(byte) & 1;
    switch (parity) {
        case Parity::Mark: return 1;
        case Parity::Space: return 0;
        case Parity::Even: return ones;
        case Parity::Odd: return ones ^ 1;
        default: return -1;
    }
}

std::vector<uint8_t> Line::writtenBytes() const {
    std::vector<uint8_t> v;
    for (auto& b : written) v.push_back(b.byte);
    return v;
}

// --- ScriptedPeer -----------------------------------------------------------

ScriptedPeer& ScriptedPeer::on(std::vector<uint8_t> trigger, std::vector<uint8_t> reply, uint32_t delayMs,
                               bool repeat) {
    std::lock_guard<std::mutex> hold(lock_);
    rules_.push_back({std::move(trigger), std::move(reply), delayMs, repeat});
    return *this;
}

// Only the front rule is tried, at most once per call. It matches when its trigger is empty or
// when the bytes collected since the last match end with it. A match clears those bytes and sends
// the reply; a repeating rule stays in front, and any other is removed so the next rule waits for
// later bytes. Parity is ignored.
void ScriptedPeer::onBytes(const uint8_t* bytes, size_t n, Parity, sim::ReplySink& out) {
    std::lock_guard<std::mutex> hold(lock_);
    received_.insert(received_.end(), bytes, bytes + n);
    pending_.insert(pending_.end(), bytes, bytes + n);
    while (!rules_.empty()) {
        Rule& r = rules_.front();
        bool match = r.trigger.empty() ||
                     (pending_.size() >= r.trigger.size() &&
                      std::equal(r.trigger.begin(), r.trigger.end(), pending_.end() - static_cast<long>(r.trigger.size())));
        if (!match) return;
        pending_.clear();
        if (!r.reply.empty()) out.reply(r.reply.data(), r.reply.size(), r.delayMs);
        if (r.repeat) return;
        rules_.pop_front();
        return;
    }
}

// --- line plumbing ----------------------------------------------------------

namespace {

class Sink : public sim::ReplySink {
public:
    Sink(FakePlatform& f, Line& line, uint64_t& seq) : f_(f), line_(line), seq_(seq) {}
    void reply(const uint8_t* bytes, size_t n, uint32_t delayMs) override {
        // Replies after a scheduled close are dropped. seq_ belongs to the platform, so replies
        // due in the same ms keep the order they were made in.
        if (line_.peerClosing) return;
        line_.scheduled.push_back({f_.nowMs() + delayMs, seq_++, std::vector<uint8_t>(bytes, bytes + n)});
    }
    // After every delivery already scheduled; a serial line has no
    // connection to close.
    void close(uint32_t delayMs) override {
        if (!line_.tcp || line_.peerClosing) return;
        line_.peerClosing = true;
        // Example: now 100, delay 0, and a reply already due at 130 give a close at 130, which its
        // later seq puts after that reply.
        uint64_t at = f_.nowMs() + delayMs;
        for (auto& d : line_.scheduled) at = std::max(at, d.at);
        line_.scheduled.push_back({at, seq_++, {}, true});
    }

private:
    FakePlatform& f_;
    Line& line_;
    uint64_t& seq_;
};

}  // namespace

void FakePlatform::hostWrote(Line& line, const uint8_t* bytes, size_t n) {
    Lock lock(mutex);
    const size_t first = line.written.size();
    // Each byte is logged with the parity in force when it was written and the virtual time.
    for (size_t i = 0; i < n; ++i) line.written.push_back({bytes[i], line.parity, now_});
    // An echoing adapter returns the bytes at once, unscheduled, ahead of any reply.
    if (line.echoes) line.input.insert(line.input.end(), bytes, bytes + n);
    if (!line.peer || line.peerClosed) return;
    Sink sink(*this, line, seq_);
    if (!line.ninthBitPeer) {
        line.peer->onBytes(bytes, n, line.parity, sink);
        return;
    }
    // A 9-bit device sees the parity bit as such: runs of equal ninth bit.
    size_t i = 0;
    // Even or odd parity can give each byte a different ninth bit, so a write is cut into runs.
    // With even parity, 0x01 then 0x03 reach the peer as two calls, the first seen as mark and the
    // second as space.
    while (i < n) {
        const int bit = line.written[first + i].ninthBit();
        size_t run = 1;
        while (i + run < n && line.written[first + i + run].ninthBit() == bit) ++run;
        const Parity seen = bit < 0 ? Parity::None : bit ? Parity::Mark : Parity::Space;
        line.peer->onBytes(bytes + i, run, seen, sink);
        i += run;
    }
}

void FakePlatform::deliverDue() {
    Lock lock(mutex);
    auto deliver = [&](Line& line) {
        // Sorted by time, then by seq, so equal times keep their scheduling order.
        std::stable_sort(line.scheduled.begin(), line.scheduled.end(),
                         [](auto& a, auto& b) { return a.at != b.at ? a.at < b.at : a.seq < b.seq; });
        while (!line.scheduled.empty() && line.scheduled.front().at <= now_) {
            auto& d = line.scheduled.front();
            // A close marks the line closed only when its time comes, after the replies scheduled
            // before it. Each TCP delivery stays its own piece, so one receive never joins two
            // replies, while serial replies join a single byte stream.
            if (d.close) {
                line.peerClosed = true;
                line.peerClosedAtMs = d.at;
            } else if (line.tcp)
                line.pieces.push_back(d.bytes);
            else
                line.input.insert(line.input.end(), d.bytes.begin(), d.bytes.end());
            line.scheduled.erase(line.scheduled.begin());
        }
    };
    for (auto& [port, line] : serial_) deliver(*line);
    for (auto& line : conns_) deliver(*line);
}

uint64_t FakePlatform::nextDelivery(const Line& line) const {
    // UINT64_MAX when nothing is scheduled, so an idle line never limits a wait.
    uint64_t t = UINT64_MAX;
    for (auto& d : line.scheduled) t = std::min(t, d.at);
    return t;
}

// Returns as soon as ready() holds after the deliveries due by now. Otherwise the clock jumps to
// the earliest delivery on any line and the check runs again. When that delivery lies past until,
// the clock is set to until (never backwards) and ready() gets a last check. Example: now 100,
// until 110, reply due at 104: the clock goes to 104 and the wait returns true there.
bool FakePlatform::waitUntil(uint64_t until, const std::function<bool()>& ready) {
    Lock lock(mutex);
    while (true) {
        deliverDue();
        if (ready()) return true;
        uint64_t next = UINT64_MAX;
        for (auto& [port, line] : serial_) next = std::min(next, nextDelivery(*line));
        for (auto& line : conns_) next = std::min(next, nextDelivery(*line));
        if (next > until) {
            now_ = std::max(now_, until);
            deliverDue();
            return ready();
        }
        now_ = std::max(now_, next);
    }
}

// --- serial -----------------------------------------------------------------

namespace {

class FakeSerial final : public plat::SerialPort {
public:
    FakeSerial(FakePlatform& f, int port, std::shared_ptr<Line> line, FakePlatform::SerialBehaviour b, uint32_t& baud,
               std::optional<FakePlatform::Adapter> adapter)
        : f_(f), port_(port), line_(std::move(line)), b_(b), baud_(baud), adapter_(adapter) {}
    // Frees the line so openSerial can hand it out again.
    ~FakeSerial() override { line_->open = false; }

    // The accepted baud goes through the reference into the platform's baud_ map, which baudOf
    // reads; new settings reset parity to none.
    bool applySettings(uint32_t baud) override {
        if (!b_.acceptSettings) return false;
        baud_ = baud;
        line_->parity = Parity::None;
        return true;
    }
    bool setQueueSizes(uint32_t, uint32_t) override { return b_.acceptQueues; }
    bool setTimeouts() override { return b_.acceptTimeouts; }
    void setParity(Parity p) override {
        Lock lock(f_.mutex);
        // An adapter may drop parity or turn mark into odd and space into even; the line records
        // what the adapter would send.
        if (adapter_ && !adapter_->keepsParity) p = Parity::None;
        if (adapter_ && !adapter_->keepsMarkSpace && p == Parity::Mark) p = Parity::Odd;
        if (adapter_ && !adapter_->keepsMarkSpace && p == Parity::Space) p = Parity::Even;
        // Switches are counted only with an adapter. drainedSwitches counts the switches made
        // after drain() with no non-empty write since.
        if (adapter_ && p != line_->parity) {
            ++line_->paritySwitches;
            line_->drainedSwitches += line_->drained ? 1 : 0;
        }
        line_->parity = p;
    }
    void drain() override {
        Lock lock(f_.mutex);
        line_->drained = true;
    }
    void purge() override {
        Lock lock(f_.mutex);
        // Replies already due are delivered first, so the purge drops them too.
        f_.deliverDue();
        line_->input.clear();
    }
    uint32_t queued() override {
        Lock lock(f_.mutex);
        f_.deliverDue();
        return static_cast<uint32_t>(line_->input.size());
    }
    uint32_t read(uint8_t* buffer, uint32_t n) override {
        Lock lock(f_.mutex);
        f_.deliverDue();
        uint32_t got = 0;
        while (got < n && !line_->input.empty()) {
            buffer[got++] = line_->input.front();
            line_->input.pop_front();
        }
        return got;
    }
    uint32_t write(const uint8_t* bytes, uint32_t n) override {
        f_.hostWrote(*line_, bytes, n);
        // Any non-empty write ends the drained state; an empty one leaves it as it was.
        line_->drained = n == 0 && line_->drained;
        return n;
    }
    bool readOneByte(uint8_t& byte, uint32_t timeoutMs) override {
        Lock lock(f_.mutex);
        // Waits on the virtual clock for at most timeoutMs, delivering replies as they fall due.
        if (!f_.waitUntil(f_.nowMs() + timeoutMs, [&] { return !line_->input.empty(); })) return false;
        byte = line_->input.front();
        line_->input.pop_front();
        return true;
    }
    bool waitQueued(uint32_t n, uint64_t deadlineMs) override {
        return f_.waitUntil(deadlineMs, [&] { return line_->input.size() >= n; });
    }
    bool close() override {
        if (!b_.acceptClose) return false;
        line_->open = false;
        return true;
    }

    std::optional<Parity> readBackParity() override {
        if (!adapter_) return std::nullopt;
        Lock lock(f_.mutex);
        return line_->parity;
    }
    std::string setRs485(const plat::Rs485& r) override {
        // Empty text on success. Otherwise the error text is returned and nothing is recorded.
        if (!adapter_ || !adapter_->rs485) return "TIOCSRS485: Inappropriate ioctl for device";
        Lock lock(f_.mutex);
        f_.rs485Set[port_] = r;
        return "";
    }
    std::string setLowLatency() override {
        if (!adapter_ || !adapter_->lowLatency) return "TIOCGSERIAL: Inappropriate ioctl for device";
        Lock lock(f_.mutex);
        f_.lowLatencySet[port_] = true;
        return "";
    }

private:
    FakePlatform& f_;
    int port_;
    std::shared_ptr<Line> line_;
    FakePlatform::SerialBehaviour b_;
    uint32_t& baud_;
    std::optional<FakePlatform::Adapter> adapter_;
};

}  // namespace

// --- TCP --------------------------------------------------------------------

class FakeSocket final : public plat::StreamSocket {
public:
    explicit FakeSocket(FakePlatform& f) : f_(f) {}

    NetError connect(const char* address, uint16_t port) override {
        Lock lock(f_.mutex);
        // Every call is counted, including repeats while a connect is pending.
        ++f_.connectAttempts_;
        // A socket already connected reports IsConnected, which TcpLink treats as done.
        if (line_) return NetError::IsConnected;
        auto it = f_.listeners_.find(std::string(address) + ":" + std::to_string(port));
        std::function<std::shared_ptr<sim::DeviceModel>()> factory;
        if (it != f_.listeners_.end()) {
            if (it->second.mode == FakePlatform::ConnectMode::Refuse) return NetError::Refused;
            // NeverAnswer blocks on every attempt, so a caller's retry loop runs out.
            if (it->second.mode == FakePlatform::ConnectMode::NeverAnswer) return NetError::WouldBlock;
            factory = it->second.factory;
        } else if (f_.anywhere_) {
            // An address with no listener takes the catch-all factory when one is set; otherwise
            // it is refused.
            factory = f_.anywhere_;
        } else {
            return NetError::Refused;
        }
        line_ = std::make_shared<Line>();
        line_->tcp = true;
        line_->open = true;
        // A listener made only by setConnectMode has no factory, so the host's bytes are logged
        // but nothing answers them.
        if (factory) line_->peer = factory();
        if (line_->peer) line_->peer->onConnect();
        // Connections stay in conns_ after close, so lastConnection and the delivery loops still
        // see them.
        f_.conns_.push_back(line_);
        return NetError::None;
    }

    plat::NetResult send(const uint8_t* bytes, uint32_t n) override {
        Lock lock(f_.mutex);
        if (!line_) return {0, NetError::NotConn};
        // Injected faults are used up one per call, blocked sends before failures, and neither
        // reaches the line.
        if (f_.blockSends_ > 0) {
            --f_.blockSends_;
            return {0, NetError::WouldBlock};
        }
        if (f_.sendFailures_ > 0) {
            --f_.sendFailures_;
            return {0, f_.sendError_};
        }
        // A close already scheduled may fall due here, before the check below.
        if (line_->peerClosing) f_.deliverDue();
        // After the peer closes, the first send is still taken and every later one gets ConnReset.
        if (line_->peerClosed && line_->sendsAfterClose++ > 0) return {0, NetError::ConnReset};
        // sendPiece_ caps each send, so the caller must loop for the rest: with a cap of 4, a
        // 10-byte send takes 4.
        if (f_.sendPiece_ > 0 && n > f_.sendPiece_) n = f_.sendPiece_;
        f_.hostWrote(*line_, bytes, n);
        return {static_cast<int32_t>(n), NetError::None};
    }

    plat::NetResult receive(uint8_t* buffer, uint32_t n) override {
        Lock lock(f_.mutex);
        if (!line_) return {0, NetError::NotConn};
        if (f_.receiveFailures_ > 0) {
            --f_.receiveFailures_;
            return {0, f_.receiveError_};
        }
        f_.deliverDue();
        if (line_->pieces.empty()) {
            // Empty and closed reads as end of stream, count 0 with no error; empty and open gives
            // WouldBlock.
            if (line_->peerClosed) return {0, NetError::None};
            return {0, NetError::WouldBlock};
        }
        // A read takes from one piece only; whatever it leaves stays in front for the next read.
        auto& piece = line_->pieces.front();
        uint32_t c = std::min<uint32_t>(n, static_cast<uint32_t>(piece.size()));
        std::memcpy(buffer, piece.data(), c);
        piece.erase(piece.begin(), piece.begin() + c);
        if (piece.empty()) line_->pieces.pop_front();
        return {static_cast<int32_t>(c), NetError::None};
    }

    void waitReadable(uint32_t ms) override {
        Lock lock(f_.mutex);
        // With a queued failure other than WouldBlock, the next receive fails at once anyway, so
        // no virtual time is spent.
        if (f_.receiveFailures_ > 0 && f_.receiveError_ != NetError::WouldBlock) return;
        // A closed stream reads as ready at once.
        f_.waitUntil(f_.nowMs() + ms, [&] { return line_ && (!line_->pieces.empty() || line_->peerClosed); });
    }

    void close() override {
        Lock lock(f_.mutex);
        if (line_) line_->open = false;
        line_.reset();
    }

private:
    FakePlatform& f_;
    std::shared_ptr<Line> line_;
};

// --- FakePlatform -----------------------------------------------------------

FakePlatform::FakePlatform() = default;
FakePlatform::~FakePlatform() = default;

Line& FakePlatform::serial(int port) {
    Lock lock(mutex);
    // Lines are made on first use, so a port can be set up before it is opened.
    auto& l = serial_[port];
    if (!l) l = std::make_shared<Line>();
    return *l;
}

void FakePlatform::attachSerial(int port, std::shared_ptr<sim::DeviceModel> peer) {
    serial(port).peer = std::move(peer);
}

void FakePlatform::setAdapter(int port, Adapter a) {
    Lock lock(mutex);
    adapters_[port] = a;
}

void FakePlatform::refuseSerial(int port, bool refuse) { refused_[port] = refuse; }
void FakePlatform::setSerialBehaviour(int port, SerialBehaviour b) { behaviour_[port] = b; }

// 0 for a port never opened.
uint32_t FakePlatform::baudOf(int port) const {
    auto it = baud_.find(port);
    return it == baud_.end() ? 0 : it->second;
}

void FakePlatform::inject(int port, const std::vector<uint8_t>& bytes) {
    Lock lock(mutex);
    // The bytes go straight into the input, unscheduled, as if already received.
    auto& in = serial(port).input;
    in.insert(in.end(), bytes.begin(), bytes.end());
}

std::unique_ptr<plat::SerialPort> FakePlatform::openSerial(int port) {
    Lock lock(mutex);
    // Outside 1..255, or refused, there is no port; a line that is already open is refused too.
    if (port < 1 || port > 255 || refused_[port]) return nullptr;
    auto& l = serial_[port];
    if (!l) l = std::make_shared<Line>();
    if (l->open) return nullptr;  // held by another driver object
    l->open = true;
    l->parity = Parity::None;
    std::optional<Adapter> adapter;
    if (auto it = adapters_.find(port); it != adapters_.end()) adapter = it->second;
    // The adapter, when one is set, decides the echo and makes the peer see ninth bits.
    l->echoes = adapter && adapter->echoes;
    l->ninthBitPeer = adapter.has_value();
    // behaviour_ and baud_ entries are created here when missing. baud_ is passed by reference, so
    // applySettings updates what baudOf returns.
    return std::make_unique<FakeSerial>(*this, port, l, behaviour_[port], baud_[port], adapter);
}

bool FakePlatform::setSerialPath(int port, const std::string& path) {
    if (port < 1 || port > 255 || path.empty()) return false;
    serialPaths[std::to_string(port)] = path;
    return true;
}

bool FakePlatform::initSockets() {
    socketsInit_ = !failSocketInit_;
    return socketsInit_;
}

std::unique_ptr<plat::StreamSocket> FakePlatform::createSocket() {
    if (noSocket_) return nullptr;
    return std::make_unique<FakeSocket>(*this);
}

void FakePlatform::listen(const std::string& address, uint16_t port,
                          std::function<std::shared_ptr<sim::DeviceModel>()> factory) {
    // Resets a mode set earlier back to Accept.
    auto& l = listeners_[address + ":" + std::to_string(port)];
    l.factory = std::move(factory);
    l.mode = ConnectMode::Accept;
}

void FakePlatform::setConnectMode(const std::string& address, uint16_t port, ConnectMode mode) {
    // Creates a listener with no factory when the address was never passed to listen.
    listeners_[address + ":" + std::to_string(port)].mode = mode;
}

// Needs at least one connection made.
Line& FakePlatform::lastConnection() { return *conns_.back(); }

uint64_t FakePlatform::nowMs() {
    Lock lock(mutex);
    return now_;
}

// ready never holds, so the clock moves to exactly now plus ms, delivering everything that falls
// due on the way.
void FakePlatform::sleepMs(uint32_t ms) { waitUntil(nowMs() + ms, [] { return false; }); }

void FakePlatform::advance(uint64_t ms) { sleepMs(static_cast<uint32_t>(ms)); }

// Runs fn at once on the calling thread, so the work is finished when this returns.
bool FakePlatform::runWorker(const std::function<void()>& fn) {
    if (failWorkers_) return false;
    ++workersRun_;
    fn();
    return true;
}

std::span<const uint8_t> FakePlatform::resource(int id) {
    auto it = resources_.find(id);
    if (it != resources_.end()) return it->second;
    // Resources the fake does not hold come from the system platform.
    return plat::systemPlatform().resource(id);
}

}  // namespace orvi::fake
