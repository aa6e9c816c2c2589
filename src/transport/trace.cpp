/*
 * Writes the wire trace to one sink shared by all threads, and prefixes each line with the id of
 * the call or session it belongs to. A Call makes its State the thread's current one, so route,
 * note and bytes write into whichever call is current and write nothing when none is. Adopt lends
 * that State to another thread, while a Session writes only through its own bytes method. Whether
 * tracing is on is settled lazily: the first enabled() reads ORVI_TRACE, unless setSink has
 * already chosen a sink.
 */
#include "transport/trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/status.h"
#include "platform/platform.h"

namespace orvi::trace {

struct Call::State {
    unsigned long id;
    uint64_t startMs;
};

namespace {

// Stays -1 only until readEnvironmentOnce or setSink stores 0 or 1, so the environment is read at
// most once and never after setSink.
std::atomic<int> gEnabled{-1};  // -1: ORVI_TRACE not read yet
std::atomic<unsigned long> gNextId{1};
std::mutex gSinkLock;
std::string gSink;
std::FILE* gFile = nullptr;
thread_local Call::State* tCurrent = nullptr;

// The caller holds gSinkLock. The previous file is closed unless it is stderr; an empty sink, or a
// path fopen cannot open, leaves gFile null, which the callers turn into tracing off.
void openSinkLocked(const std::string& sink) {
    if (gFile && gFile != stderr) std::fclose(gFile);
    gFile = nullptr;
    gSink = sink;
    if (sink.empty()) return;
    gFile = sink == "stderr" ? stderr : std::fopen(sink.c_str(), "ab");  // the same line ends everywhere
}

void readEnvironmentOnce() {
    std::lock_guard<std::mutex> hold(gSinkLock);
    // Checked again under the lock: two threads can both see -1 in enabled(), and only the first
    // may open the sink.
    if (gEnabled.load() >= 0) return;
    const char* v = std::getenv("ORVI_TRACE");
    openSinkLocked(v ? v : "");
    gEnabled.store(gFile ? 1 : 0);
}

// One line, written whole under the sink's lock so that calls on other
// threads do not cut into it.
void writeLine(const std::string& line) {
    std::lock_guard<std::mutex> hold(gSinkLock);
    if (!gFile) return;
    std::fputs(line.c_str(), gFile);
    std::fflush(gFile);
}

std::string prefix(const Call::State* s) {
    char p[24];
    std::snprintf(p, sizeof p, "#%lu ", s->id);
    return p;
}

}  // namespace

void setSink(const std::string& sink) {
    std::lock_guard<std::mutex> hold(gSinkLock);
    openSinkLocked(sink);
    gEnabled.store(gFile ? 1 : 0);
}

bool enabled() {
    int e = gEnabled.load(std::memory_order_relaxed);
    if (e < 0) {
        readEnvironmentOnce();
        e = gEnabled.load();
    }
    return e > 0;
}

Call::Call(const char* exportName, int type, const char* buffer) {
    // Recorded even when tracing is off; tCurrent itself is changed, and later restored by the
    // destructor, only when state_ is made.
    previous_ = tCurrent;
    if (!enabled()) return;
    state_ = new State{gNextId++, plat::platform().nowMs()};
    tCurrent = state_;
    std::string line = prefix(state_) + exportName + " type " + std::to_string(type);
    if (buffer) {
        // The two numeric fields as the host wrote them (printable bytes only).
        auto field = [&](size_t at, size_t n) {
            std::string f;
            for (size_t i = 0; i < n && buffer[at + i] >= 0x20 && buffer[at + i] < 0x7F; ++i) f += buffer[at + i];
            return f;
        };
        line += " port " + field(0, 3) + " station " + field(3, 3);
    }
    writeLine(line + "\n");
}

Call::~Call() {
    if (!state_) return;
    const uint64_t ms = plat::platform().nowMs() - state_->startMs;
    writeLine(prefix(state_) + "end status " + std::to_string(status_) + " (" + statusName(status_) + ") after " +
              std::to_string(ms) + " ms\n");
    // Puts back the call that was current before, so nested calls on one thread unwind in order.
    tCurrent = previous_;
    delete state_;
}

Adopt::Adopt(Call::State* from) : previous_(tCurrent) { tCurrent = from; }
Adopt::~Adopt() { tCurrent = previous_; }
Call::State* current() { return tCurrent; }

void route(const char* text) {
    if (!tCurrent) return;
    writeLine(prefix(tCurrent) + "route " + text + "\n");
}

void note(const char* text) {
    if (!tCurrent) return;
    writeLine(prefix(tCurrent) + "+" + std::to_string(plat::platform().nowMs() - tCurrent->startMs) + " ms " + text +
              "\n");
}

namespace {

void writeBytes(const Call::State* st, Dir dir, const uint8_t* data, size_t n, const char* parity,
                const char* noteText) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string line = prefix(st) + "+" + std::to_string(plat::platform().nowMs() - st->startMs) + " ms " +
                       (dir == Dir::Out ? "->" : "<-");
    for (size_t i = 0; i < n; ++i) {
        line += ' ';
        line += kHex[data[i] >> 4];
        line += kHex[data[i] & 0x0F];
    }
    if (parity) line += std::string("  ") + parity;
    if (noteText) line += std::string("  (") + noteText + ")";
    writeLine(line + "\n");
}

}  // namespace

void bytes(Dir dir, const uint8_t* data, size_t n, const char* parity, const char* noteText) {
    if (tCurrent) writeBytes(tCurrent, dir, data, n, parity, noteText);
}

Session::Session(const std::string& header) {
    if (!enabled()) return;
    // Draws its id from the same counter as calls but never becomes tCurrent, so the free route,
    // note and bytes do not write into it.
    state_ = new Call::State{gNextId++, plat::platform().nowMs()};
    writeLine(prefix(state_) + header + "\n");
}

Session::~Session() {
    if (!state_) return;
    writeLine(prefix(state_) + "end after " + std::to_string(plat::platform().nowMs() - state_->startMs) + " ms\n");
    delete state_;
}

void Session::bytes(bool towardDevice, const uint8_t* data, size_t n, const char* parity, const char* noteText) {
    if (state_) writeBytes(state_, towardDevice ? Dir::Out : Dir::In, data, n, parity, noteText);
}

}  // namespace orvi::trace
