// The fake platform of the tests: a virtual clock behind every sleep and
// wait, serial lines and TCP connections to scripted peers (device models)
// that record every byte written, with the parity in force on serial.
// Nothing here touches a real device or network.
#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/device_model.h"

namespace orvi::fake {

using plat::NetError;
using plat::Parity;

struct LoggedByte {
    uint8_t byte;
    Parity parity;
    uint64_t timeMs;
    // The ninth bit this byte had on the wire (-1: no parity bit).
    int ninthBit() const;
};

// A peer answering by rules: when the bytes received since the last match
// end with `trigger`, `reply` goes back after delayMs. Rules fire in order,
// each once (unless repeat is set); an empty trigger matches any write.
class ScriptedPeer : public sim::DeviceModel {
public:
    ScriptedPeer& on(std::vector<uint8_t> trigger, std::vector<uint8_t> reply, uint32_t delayMs = 0,
                     bool repeat = false);
    // Replies to the next write whatever it holds.
    ScriptedPeer& next(std::vector<uint8_t> reply, uint32_t delayMs = 0) { return on({}, std::move(reply), delayMs); }
    void onBytes(const uint8_t* bytes, size_t n, Parity parity, sim::ReplySink& out) override;
    // Everything received; read it once the exchange is over (a peer served
    // by sim::PtyServer or TcpServer receives on the server's thread).
    const std::vector<uint8_t>& received() const {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }

private:
    struct Rule {
        std::vector<uint8_t> trigger, reply;
        uint32_t delayMs;
        bool repeat;
    };
    // Rules are added on the test's thread while a server's thread may be
    // answering.
    mutable std::mutex lock_;
    std::deque<Rule> rules_;
    std::vector<uint8_t> pending_, received_;
};

// One end of a fake line: the host's input queue, the log of what the host
// wrote, and the deliveries scheduled by the peer.
struct Line {
    std::shared_ptr<sim::DeviceModel> peer;
    std::vector<LoggedByte> written;
    std::deque<uint8_t> input;
    struct Delivery {
        uint64_t at;
        uint64_t seq;
        std::vector<uint8_t> bytes;
        bool close = false;  // TCP: the peer closes the connection here
    };
    std::vector<Delivery> scheduled;
    Parity parity = Parity::None;
    bool open = false;
    bool echoes = false;        // an adapter that hands back what the host writes
    bool ninthBitPeer = false;  // the peer is told each byte's ninth bit
    // Adapter ports: parity switches, and those made while every byte
    // written had left (after a drain).
    int paritySwitches = 0, drainedSwitches = 0;
    bool drained = true;

    // TCP: bytes arrive in the pieces they were delivered in.
    std::deque<std::vector<uint8_t>> pieces;
    bool tcp = false;
    // The peer has closed the connection (its model called close()): once
    // the pieces before it are read, a receive finds the end of stream, as
    // on a real socket; the first send after it still goes out (to no one),
    // later ones fail with a reset. peerClosing: the close is scheduled,
    // replies after it go nowhere.
    bool peerClosed = false, peerClosing = false;
    uint64_t peerClosedAtMs = 0;
    int sendsAfterClose = 0;

    std::vector<uint8_t> writtenBytes() const;
};

class FakePlatform : public plat::Platform {
public:
    FakePlatform();
    ~FakePlatform() override;

    // --- serial lines ---
    // Attaches a peer to port n; a port without one is a silent line.
    void attachSerial(int port, std::shared_ptr<sim::DeviceModel> peer);
    // Makes the system refuse to open port n.
    void refuseSerial(int port, bool refuse = true);
    // The open sequence: which of the three requests the system accepts.
    struct SerialBehaviour {
        bool acceptSettings = true, acceptQueues = true, acceptTimeouts = true, acceptClose = true;
    };
    void setSerialBehaviour(int port, SerialBehaviour b);
    Line& serial(int port);
    uint32_t baudOf(int port) const;
    // Puts bytes into the host's input queue of a port at once.
    void inject(int port, const std::vector<uint8_t>& bytes);

    // --- adapters: what a port's driver does with parity, echo, RS-485 ---
    // A port given an adapter reads its parity back, and its peer sees the
    // ninth bit of every byte as mark or space, as a 9-bit device does.
    struct Adapter {
        bool keepsMarkSpace = true;  // false: CMSPAR dropped (mark goes out odd, space even)
        bool keepsParity = true;     // false: every parity setting dropped
        bool echoes = false;         // hands back every byte written
        bool rs485 = false;          // accepts the RS-485 ioctl
        bool lowLatency = false;     // accepts the low-latency flag
    };
    void setAdapter(int port, Adapter a);
    // What the RS-485 ioctl and the low-latency request were given, by port.
    std::map<int, plat::Rs485> rs485Set;
    std::map<int, bool> lowLatencySet;

    // --- TCP ---
    enum class ConnectMode { Accept, Refuse, NeverAnswer };
    // Peers by "address:port"; each connection gets a fresh model from the
    // factory. An address without a listener refuses.
    void listen(const std::string& address, uint16_t port,
                std::function<std::shared_ptr<sim::DeviceModel>()> factory);
    void setConnectMode(const std::string& address, uint16_t port, ConnectMode mode);
    // A listener for every address and port that has none of its own.
    void listenAnywhere(std::function<std::shared_ptr<sim::DeviceModel>()> factory) { anywhere_ = std::move(factory); }
    void setNoSocket(bool on) { noSocket_ = on; }
    // Makes the next sends report "would block" this many times.
    void blockSends(int times) { blockSends_ = times; }
    // Each send takes at most n bytes (0: all of them).
    void limitSendPieces(uint32_t n) { sendPiece_ = n; }
    // The next sends (receives) report the error this many times. A socket
    // with a receive error other than "would block" reads as ready at once.
    void failSends(NetError e, int times) {
        sendError_ = e;
        sendFailures_ = times;
    }
    void failReceives(NetError e, int times) {
        receiveError_ = e;
        receiveFailures_ = times;
    }
    // The line of the latest TCP connection (and all of them).
    Line& lastConnection();
    const std::vector<std::shared_ptr<Line>>& connections() const { return conns_; }
    int connectAttempts() const { return connectAttempts_; }

    // --- clock, workers, resources ---
    void advance(uint64_t ms);
    void setLocalTime(plat::LocalTime t) { localTime_ = t; }
    void failWorkers(bool on) { failWorkers_ = on; }
    int workersRun() const { return workersRun_; }
    void setResource(int id, std::vector<uint8_t> data) { resources_[id] = std::move(data); }
    bool socketsInitialised() const { return socketsInit_; }
    void failSocketInit(bool on) { failSocketInit_ = on; }
    std::vector<std::string> startupReports;

    // --- files ---
    // Files are the system's own (tests read them back); the log keeps every
    // open, write, sync and close in order, so that a test tells what was
    // only written from what a sync put on stable storage.
    struct FileEvent {
        enum Kind : uint8_t { Open, Write, Sync, Close };
        Kind kind;
        std::string path;
        std::string bytes;  // Write: the bytes handed over
        bool ok = true;     // what the call reported
    };
    std::vector<FileEvent> fileEvents() const;
    size_t fileEventCount() const;
    // What a power cut right after the first upTo events of the log leaves
    // of path: the bytes written to it up to its last successful sync since
    // it was last opened (an unsynced file: empty).
    static std::string survivingContent(const std::vector<FileEvent>& log, const std::string& path,
                                        size_t upTo = SIZE_MAX);
    std::string syncedContent(const std::string& path) const { return survivingContent(fileEvents(), path); }
    // From now on every sync (write) reports a failure; the bytes of a
    // failed write are not written.
    void failFileSyncs(bool on);
    void failFileWrites(bool on);

    // --- Platform ---
    std::unique_ptr<plat::WritableFile> openFile(const std::string& path, plat::FileMode mode,
                                                 plat::FileError* error) override;
    std::unique_ptr<plat::SerialPort> openSerial(int port) override;
    bool setSerialPath(int port, const std::string& path) override;
    bool initSockets() override;
    std::unique_ptr<plat::StreamSocket> createSocket() override;
    uint64_t nowMs() override;
    void sleepMs(uint32_t ms) override;
    plat::LocalTime localTime() override { return localTime_; }
    bool runWorker(const std::function<void()>& fn) override;
    std::span<const uint8_t> resource(int id) override;
    void reportStartupFailure(const char* text) override { startupReports.emplace_back(text); }

    // Internal, for the fake port and socket.
    void hostWrote(Line& line, const uint8_t* bytes, size_t n);
    // Moves due deliveries of every line into its input.
    void deliverDue();
    // Earliest scheduled delivery of a line, or UINT64_MAX.
    uint64_t nextDelivery(const Line& line) const;
    // Advances the clock to `until`, stopping early when `ready` holds after
    // a delivery. Returns ready().
    bool waitUntil(uint64_t until, const std::function<bool()>& ready);
    std::map<std::string, std::string> serialPaths;
    std::recursive_mutex mutex;

private:
    friend class FakeSocket;
    uint64_t now_ = 1000000;
    uint64_t seq_ = 0;
    std::map<int, std::shared_ptr<Line>> serial_;
    std::map<int, bool> refused_;
    std::map<int, SerialBehaviour> behaviour_;
    std::map<int, uint32_t> baud_;
    std::map<int, Adapter> adapters_;
    struct Listener {
        std::function<std::shared_ptr<sim::DeviceModel>()> factory;
        ConnectMode mode = ConnectMode::Accept;
    };
    std::map<std::string, Listener> listeners_;
    std::function<std::shared_ptr<sim::DeviceModel>()> anywhere_;
    std::vector<std::shared_ptr<Line>> conns_;
    bool noSocket_ = false, failWorkers_ = false, socketsInit_ = false, failSocketInit_ = false;
    int blockSends_ = 0, connectAttempts_ = 0, workersRun_ = 0;
    uint32_t sendPiece_ = 0;
    NetError sendError_ = NetError::None, receiveError_ = NetError::None;
    int sendFailures_ = 0, receiveFailures_ = 0;
    plat::LocalTime localTime_{2026, 12, 11, 9, 30, 15};
    std::map<int, std::vector<uint8_t>> resources_;
    friend class FakeFile;
    void logFile(FileEvent e);
    mutable std::mutex fileLock_;
    std::vector<FileEvent> fileLog_;
    bool failSyncs_ = false, failWrites_ = false;
};

std::vector<uint8_t> bytesOf(std::initializer_list<int> values);
// "01 F0 00" -> bytes
std::vector<uint8_t> hexBytes(const std::string& text);
std::string toHex(const std::vector<uint8_t>& bytes);

}  // namespace orvi::fake
