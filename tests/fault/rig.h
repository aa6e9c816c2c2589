// The fault matrix: every operation of a line, first as a correct exchange
// with the line's simulator on the fake platform, then again with each
// reply of that exchange cut at every byte, every byte of it changed, and
// the reply repeated. A line joins with a table of cases (cases_<line>.cpp,
// registered with ORVI_FAULT_LINE); README.md says how.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "sim/device_model.h"
#include "testkit/fake_platform.h"

namespace orvi::fault {

using Bytes = std::vector<uint8_t>;

enum class Route : uint8_t { Serial, Converter };
inline constexpr unsigned kSerial = 1, kConverter = 2, kBothRoutes = kSerial | kConverter;

// What is done to one reply of the correct exchange.
enum Fault : unsigned {
    kCut = 1,     // only its first `at` bytes come; later replies still come
    kStop = 2,    // only its first `at` bytes come, then the device is silent
    kChange = 4,  // byte `at` is changed (exclusive-or with `mask`)
    kRepeat = 8,  // it comes twice
    kClose = 16,  // only its first `at` bytes come, then the converter closes
                  // the connection (converter route; not among variants())
};
inline constexpr unsigned kCutOrStop = kCut | kStop;
inline constexpr unsigned kAnyFault = kCut | kStop | kChange | kRepeat;

struct Variant {
    Fault fault = kCut;
    size_t reply = 0;  // index of the reply, from 0, in the order the device sends them
    size_t at = 0;
    uint8_t mask = 0;
    std::string describe() const;
};

// Virtual time an operation may take, per route.
struct Budget {
    uint64_t serialMs = 0, converterMs = 0;
    uint64_t on(Route r) const { return r == Route::Serial ? serialMs : converterMs; }
};
Budget operator+(Budget a, Budget b);
Budget operator*(uint64_t n, Budget b);
// The same fixed time on both routes.
Budget ms(uint64_t t);
// Up to n read attempts, pauseMs apart (none after the last). A serial
// attempt waits up to 21 ms for its bytes; a converter attempt is the
// link's receive loop (31 tries, 2 ms apart).
Budget reads(uint64_t n, uint32_t pauseMs);
// Connecting to the converter and its mark-parity packet (converter only).
Budget connect();

// Which replies of the correct exchange a declaration covers.
using ReplyPick = std::function<bool(size_t index, const Bytes& reply)>;
ReplyPick anyReply();
ReplyPick replyNo(size_t index);
// Replies whose byte 0 is `kind`.
ReplyPick replyKind(uint8_t kind);
// Replies of exactly n bytes.
ReplyPick replySize(size_t n);

// Bytes [from, to] of a reply (to < 0: up to its end). For kCut and kStop
// the position is the number of bytes that still come.
struct ByteRange {
    size_t from = 0;
    long to = -1;
    bool holds(size_t at) const { return at >= from && (to < 0 || at <= static_cast<size_t>(to)); }
};
inline constexpr ByteRange kAllBytes{0, -1};
inline ByteRange bytes(size_t from, long to) { return {from, to}; }
inline ByteRange byteAt(size_t at) { return {at, static_cast<long>(at)}; }

// What a declared gap lets a variant do.
enum Lets : unsigned {
    kMaySucceed = 1,  // end in success with a result unlike the correct one
    kMayMisstore = 2, // leave record lines that are not the device's records, or one twice
};

// A declared gap: faults the protocol legitimately cannot tell from a
// correct exchange (an unchecked byte, a reply the line skips by design).
// Link, file, release and budget checks still hold for the variants it
// covers.
struct Unchecked {
    ReplyPick replies;
    unsigned faults;
    ByteRange at = kAllBytes;
    const char* reason;
    unsigned lets = kMaySucceed | kMayMisstore;
    unsigned routes = kBothRoutes;
};

// For collecting operations.
struct Collection {
    // The record file the parameter text names (relative: the rig runs in
    // a directory of its own).
    std::string file;
    // Record lines the device has released (it will not hand them out
    // again), from the inner model's state; null when nothing the
    // operation sends releases records. Checked after every host write:
    // each must be synced to the file by then. A success also needs every
    // line of the file synced.
    std::function<std::vector<std::string>(sim::DeviceModel& inner)> released;
};

// An export called before (or after) the operation, on a correct exchange
// that is never faulted: Startup before Validate, or DisConnectEx after an
// operation on a standing link.
struct Step {
    const char* exportName;
    std::string text;
};

struct Case {
    std::string name;        // unique among all lines: "2000 SetCtrlID"
    int type = 0;
    const char* exportName;  // catalogue name
    std::string text;        // parameter text
    int station = 1;
    unsigned routes = kBothRoutes;
    // A fresh device model (the inner model, before faults) for each run.
    std::function<std::shared_ptr<sim::DeviceModel>()> model;
    // The status of the correct exchange (0: any success).
    Status expect = 0;
    // Every failure status the operation defines for a failed reply.
    std::vector<Status> failures;
    Budget budget;
    std::vector<Unchecked> unchecked;
    // The operation asks again after a failed reply: a success is then
    // allowed when it equals the correct exchange's result.
    bool retries = false;
    std::vector<Step> before;
    // Called after the operation, before links and files are checked.
    std::vector<Step> after;
    bool collects = false;
    Collection collection;
};

// An export x type pair that a driver implements and that has no case.
struct Exemption {
    const char* exportName;
    int type;
    const char* reason;
};

struct LineCases {
    std::vector<Case> cases;
    std::vector<Exemption> exemptions;
};

using LineFn = LineCases (*)();
bool registerLine(const char* line, LineFn fn);

struct RegisteredLine {
    std::string line;
    LineCases cases;
};
// Every registered line, its cases built.
const std::vector<RegisteredLine>& lines();

// Defines the case table of a line:
//   ORVI_FAULT_LINE(line2000) { LineCases l; ...; return l; }
#define ORVI_FAULT_LINE(line)                                                             \
    static ::orvi::fault::LineCases orviFaultCases_##line();                              \
    [[maybe_unused]] static const bool orviFaultRegistered_##line =                       \
        ::orvi::fault::registerLine(#line, &orviFaultCases_##line);                       \
    static ::orvi::fault::LineCases orviFaultCases_##line()

// --- running -----------------------------------------------------------------

// What one run of an operation left behind.
struct Outcome {
    Status status = 0;
    std::string text;       // the 1024 bytes of the text area
    bool fileExists = false;
    std::string file;       // the record file's content
    std::string synced;     // what of it a sync put on stable storage
    // The fake platform's file log, and each time the released records
    // grew: the count of file events before it and the records released.
    std::vector<fake::FakePlatform::FileEvent> fileLog;
    std::vector<std::pair<size_t, std::vector<std::string>>> releases;
    uint64_t elapsedMs = 0;
    // From the converter closing the connection to the operation's end
    // (-1: it never closed).
    int64_t afterCloseMs = -1;
    int sendsAfterClose = 0;  // sends made after the close (all but the first fail)
    int openConnections = 0;
    std::vector<std::string> openFiles;  // files of the run's directory still open
    std::vector<std::string> problems;   // releases of records not in the file, failed steps
    std::vector<Bytes> replies;          // replies the device sent, before faults
    size_t silenced = 0;                 // replies held back by a kStop fault
    std::vector<fake::LoggedByte> wire;  // serial: every byte the host wrote, with its parity
};

// Runs the case once on a route, with the fault (null: the correct exchange),
// the serial port on the given adapter (null: a plain fake port); with
// failSyncs every sync of a file reports a failure.
Outcome run(const Case& c, Route route, const Variant* fault, const fake::FakePlatform::Adapter* adapter = nullptr,
            bool failSyncs = false);

// Whether the operation connects to a converter that its request names
// (the serial port is open and the simulator on both).
bool usesConverter(const Case& c);

// Every variant of a correct exchange whose replies are given. A kStop
// variant comes right before the kCut variant of the same byte: when the
// device had nothing more to send after the cut (nothing silenced), the
// kCut variant is the same run and may be skipped.
std::vector<Variant> variants(const std::vector<Bytes>& replies);

// The rig's verdict on one variant: empty when it holds.
std::vector<std::string> judge(const Case& c, Route route, const Outcome& correct, const Variant& v,
                               const Outcome& o);
// The verdict on the correct exchange itself.
std::vector<std::string> judgeCorrect(const Case& c, Route route, const Outcome& o);

std::string hex(const Bytes& b);
const char* routeName(Route r);

// The directory the rig runs in (created once, removed at exit).
const std::string& workDir();

}  // namespace orvi::fault
