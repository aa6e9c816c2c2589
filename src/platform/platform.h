// The small layer that stands in for the operating system. Drivers and the
// export layer never call the OS directly; they go through platform().
// Implementations: posix/, win32/; the tests' fake platform (virtual clock,
// scripted peers) lives in testkit/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace orvi::plat {

// The system's parity codes (0 none, 1 odd, 2 even, 3 mark, 4 space).
enum class Parity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

// --- port options: how a real adapter is driven -------------------------

// RS-485 transmitter control by the kernel (Linux serial_rs485).
struct Rs485 {
    bool enabled = false;
    bool rtsOnSend = true;  // RTS high while sending (false: high after sending)
    uint32_t delayBeforeMs = 0, delayAfterMs = 0;
};

struct PortOptions {
    Rs485 rs485;
    bool echo = false;           // the adapter hands back what is sent: read and drop it
    bool lowLatency = false;     // ASYNC_LOW_LATENCY
    bool emulateParity = false;  // mark/space by even/odd per byte, whatever the driver keeps
    std::string invalid;         // why the options given for the port could not be read
    bool any() const { return rs485.enabled || echo || lowLatency || emulateParity || !invalid.empty(); }
};

// Parses "rs485[=rts-on-send|rts-after-send[:BEFORE[:AFTER]]]", "echo",
// "lowlatency", "emulate-parity", separated by ','. "" is no option.
// False with the reason in *error for anything else.
bool parsePortOptions(const std::string& text, PortOptions* out, std::string* error);
std::string formatPortOptions(const PortOptions& o);
// The environment's form for many ports: "N=OPTIONS;N=OPTIONS" (N 1..255).
// Applies each entry to p; an entry that cannot be read makes OpenComm of
// its port (of every port when N cannot be read) fail with the reason.
void applyPortOptionsText(class Platform& p, const std::string& text);

// How mark and space reach the wire on a port.
enum class ParityWay : uint8_t {
    Native,    // the driver keeps mark/space (or cannot be asked: a pseudo-terminal)
    Emulated,  // even/odd chosen per byte from its bit count
    Refused,   // the port keeps no parity at all: the ninth bit cannot be sent
};

// Why a transfer failed at port level.
struct PortFault {
    enum Kind : uint8_t { None, ParityRefused, Collision, EchoMissing } kind = None;
    std::string reason;
};

// An open serial port. Created by Platform::openSerial, closed by close()
// or by destruction.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // The three requests of the open sequence; each reports whether the
    // system accepted it. applySettings: baud, 8 data bits, no parity,
    // one stop bit, binary, no flow control, DTR and RTS on.
    virtual bool applySettings(uint32_t baud) = 0;
    virtual bool setQueueSizes(uint32_t input, uint32_t output) = 0;
    virtual bool setTimeouts() = 0;

    // Switches the parity bit. Bytes already written leave the port with
    // the parity that was in force when they were written.
    virtual void setParity(Parity parity) = 0;
    // Discards unread input. Output already written is not cut off: an
    // acknowledgement written just before still reaches the device.
    virtual void purge() = 0;
    // Bytes waiting in the input queue (clears the error state first).
    virtual uint32_t queued() = 0;
    // Synchronous transfers; they return the count transferred.
    virtual uint32_t read(uint8_t* buffer, uint32_t n) = 0;
    virtual uint32_t write(const uint8_t* bytes, uint32_t n) = 0;
    // Reads one byte, waiting at most timeoutMs; false when none came.
    virtual bool readOneByte(uint8_t& byte, uint32_t timeoutMs) = 0;
    // The readiness wait: returns true as soon as at least n bytes are
    // queued, false once the platform clock reaches deadlineMs with fewer.
    // Reads nothing; costs no CPU while waiting.
    virtual bool waitQueued(uint32_t n, uint64_t deadlineMs) = 0;
    // Purges, clears the error state and closes; false when the system
    // refuses to close (the port then stays usable).
    virtual bool close() = 0;

    // --- adapter features (port options); the defaults are those of a port
    // that has none of them ---
    // The parity the driver holds, read back after setParity; nullopt when
    // the port cannot tell (a pseudo-terminal has no wire to put it on).
    virtual std::optional<Parity> readBackParity() { return std::nullopt; }
    // Waits until every byte written has left the port.
    virtual void drain() {}
    // Each returns "" when the port took the setting, else the reason.
    virtual std::string setRs485(const Rs485& settings);
    virtual std::string setLowLatency();
    // The same questions without changing anything (the probe).
    virtual std::string queryRs485() { return setRs485Unsupported(); }
    virtual std::string queryLowLatency() { return "the port has no low-latency mode"; }
    // What the adapter layer found out about the port (the decorator of
    // adapted_port.h answers; a bare port reports nothing).
    virtual ParityWay parityWay() const { return ParityWay::Native; }
    // A transfer that failed for a port-level reason leaves it here, for
    // the caller to take once.
    virtual PortFault takeFault() { return {}; }

private:
    static std::string setRs485Unsupported() { return "the port has no RS-485 mode"; }
};

// Results of socket calls, named after the errors the TCP link tells apart.
enum class NetError : uint8_t {
    None,
    WouldBlock,
    IsConnected,
    Already,
    Inval,
    InProgress,
    NotSock,
    MsgSize,
    OpNotSupp,
    NetDown,
    ConnAborted,
    ConnReset,
    NotConn,
    Shutdown,
    NotInitialised,
    Refused,
    Other,
};

struct NetResult {
    int32_t count = 0;  // bytes transferred when error is None
    NetError error = NetError::None;
};

// A non-blocking stream socket.
class StreamSocket {
public:
    virtual ~StreamSocket() = default;
    // address: dotted IPv4 text (no name resolution). None once connected.
    virtual NetError connect(const char* address, uint16_t port) = 0;
    virtual NetResult send(const uint8_t* bytes, uint32_t n) = 0;
    // count 0 with error None means the peer closed the stream.
    virtual NetResult receive(uint8_t* buffer, uint32_t n) = 0;
    // Waits up to ms for data to become readable (returns earlier when it
    // does); used in place of a fixed pause between receive attempts.
    virtual void waitReadable(uint32_t ms) = 0;
    virtual void close() = 0;
};

// Ids of the library's embedded resources (the glyph tables).
inline constexpr int kResourceGb2312 = 1001;
inline constexpr int kResourceBig5 = 1002;

struct LocalTime {
    int year, month, day, hour, minute, second;
};

// --- files -------------------------------------------------------------------

// How openFile treats a file that exists.
enum class FileMode : uint8_t {
    CreateOrEmpty,  // created, or emptied when it exists
    CreateNew,      // created; refused (FileError::Exists) when it exists
};

enum class FileError : uint8_t { None, Exists, Other };

// A text file open for writing (a collection's record file). Written in
// text mode: each '\n' becomes the system's line end.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Appends n bytes; false unless all of them were written.
    virtual bool write(const char* bytes, size_t n) = 0;
    // Puts everything written so far on stable storage (fdatasync,
    // FlushFileBuffers); the first sync also syncs the directory entry of
    // the file where the system keeps it apart. False when the system
    // reports a failure: what was written may then be lost.
    virtual bool sync() = 0;
    // Closes without syncing; false when the system reports a failure.
    virtual bool close() = 0;
};

// The system's files (POSIX or Win32), for the platforms of this build.
std::unique_ptr<WritableFile> openSystemFile(const std::string& path, FileMode mode, FileError* error);

class Platform {
public:
    virtual ~Platform() = default;

    // Serial port by number 1..255; nullptr when the system refuses.
    virtual std::unique_ptr<SerialPort> openSerial(int port) = 0;
    // Maps a port number to a device path (default /dev/ttyS<n-1> on
    // POSIX, \\.\COM<n> on Windows). False for a port outside 1..255 or
    // an empty path.
    virtual bool setSerialPath(int port, const std::string& path) = 0;

    virtual bool initSockets() = 0;
    // A new non-blocking stream socket; nullptr when none can be made.
    virtual std::unique_ptr<StreamSocket> createSocket() = 0;

    // Monotonic milliseconds and the pause; every protocol wait uses them.
    virtual uint64_t nowMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
    virtual LocalTime localTime() = 0;

    // Runs fn on a new thread of raised priority and waits for its end.
    // False when the thread cannot be created (fn then does not run).
    virtual bool runWorker(const std::function<void()>& fn) = 0;

    // Embedded read-only data by resource id (kResourceGb2312,
    // kResourceBig5); empty when absent.
    virtual std::span<const uint8_t> resource(int id) = 0;

    // Start-up failure report (message box on Windows, stderr elsewhere).
    virtual void reportStartupFailure(const char* utf8Text) = 0;

    // Opens a file for writing; nullptr when the system refuses, with the
    // reason in *error (may be null). The system's files unless a test
    // platform keeps its own log of them.
    virtual std::unique_ptr<WritableFile> openFile(const std::string& path, FileMode mode, FileError* error) {
        return openSystemFile(path, mode, error);
    }

    // --- port options by port number (applied when the port is opened) ---
    // False for a port outside 1..255.
    bool setSerialOptions(int port, const PortOptions& options);
    PortOptions serialOptions(int port);
    // Where the port's device is, for messages and the probe.
    virtual std::string serialName(int port) { return "port " + std::to_string(port); }

private:
    std::mutex optionsLock_;
    std::map<int, PortOptions> options_;
};

// The process-wide platform: the system's own unless a test installed
// another one.
Platform& platform();
// Installs p (nullptr restores the system platform). Not thread-safe:
// tests call it while no operation runs.
void installPlatform(Platform* p);
// The system platform of this build (POSIX or Win32).
Platform& systemPlatform();

// What holds state on a platform (open ports, standing links) registers
// how to drop it: the library registers its driver objects' reset when it
// loads. resetState() runs it (closing every port through the platform
// installed now); tests call it around installPlatform, while no operation
// runs. Without a registration it does nothing.
using StateReset = void (*)();
void setStateReset(StateReset reset);
void resetState();

// When set, the system platform connects only to loopback addresses
// (127.0.0.0/8) and refuses others; tests and tools that must never
// reach the network set it.
void setLoopbackOnly(bool on);
bool loopbackOnly();

// The address a stream socket connects to: dotted decimal IPv4 text, no
// name resolution. None with the address in host order; Other for a text
// that is not an address; Refused for a non-loopback address while
// loopbackOnly() is set.
NetError connectTarget(const char* address, uint32_t* hostOrder);

}  // namespace orvi::plat
