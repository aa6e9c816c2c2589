/*
 * Implements the read modes over a Link. Each free function counts the attempts it made and, on a
 * miss, notes that count in the current trace. Budget and Misses keep their counts across calls,
 * so reads of one operation draw on a single shared count.
 */
#include "kit/reads.h"

#include <string>

#include "platform/platform.h"
#include "transport/trace.h"

namespace orvi::reads {

namespace {

void traceMiss(const Link& link, int32_t n, int made) {
    // Building the message costs nothing when no trace is active.
    if (!trace::current()) return;
    std::string text = "no reply of " + std::to_string(n) + " bytes in " + std::to_string(made) + " attempts";
    if (link.closed()) text += " (connection closed)";
    trace::note(text.c_str());
}

}  // namespace

bool whole(Link& link, uint8_t* buffer, int32_t n, Attempts a, OnMiss onMiss) {
    int made = 0;
    for (int i = 0; i < a.count; ++i) {
        ++made;
        if (link.read(buffer, n).complete(n)) return true;
        // A closed link ends at once, with no onMiss and no pause for that attempt.
        if (link.closed()) break;
        if (onMiss) onMiss(link);
        if (i + 1 < a.count) pause(a.pauseMs);
    }
    traceMiss(link, n, made);
    return false;
}

bool within(Link& link, uint8_t* buffer, int32_t n, uint32_t windowMs) {
    auto& clock = plat::platform();
    const uint64_t start = clock.nowMs();
    int made = 0;
    while (true) {
        ++made;
        const IoResult r = link.read(buffer, n);
        if (r.complete(n)) return true;
        // The window is checked only after a read returns, so a read begun just inside the window
        // still runs to its own end.
        if (r.error == IoError::NotOpen || link.closed() || clock.nowMs() - start > windowMs) break;
    }
    traceMiss(link, n, made);
    return false;
}

bool gathered(Link& link, uint8_t* buffer, int32_t n, Attempts a) {
    // An empty or negative count fails without reading.
    if (n <= 0) return false;
    int32_t got = 0;
    int made = 0;
    for (int i = 0; i < a.count; ++i) {
        if (i) pause(a.pauseMs);
        ++made;
        const IoResult r = link.read(buffer + got, n - got);
        // A read is credited at most the bytes still wanted: with n=10 and 4 bytes in, the next
        // read asks for 6.
        if (r.count > 0) got += r.count > n - got ? n - got : r.count;
        if (got == n) return true;
        if (link.closed()) break;
    }
    traceMiss(link, n, made);
    return false;
}

bool Budget::whole(Link& link, uint8_t* buffer, int32_t n) {
    bool first = true;
    while (first || left_ > 0) {
        first = false;
        if (left_ > 0) --left_;
        if (link.read(buffer, n).complete(n)) return true;
        if (link.closed()) {
            // A closed link empties the shared budget, so later reads of the operation make only
            // their one guaranteed attempt.
            left_ = 0;
            break;
        }
        if (left_ > 0) pause(pauseMs_);
    }
    return false;
}

bool Misses::whole(Link& link, uint8_t* buffer, int32_t n, int limit) {
    while (true) {
        if (link.read(buffer, n).complete(n)) return true;
        if (link.closed()) return false;
        // failures_ persists across calls: a fresh count with limit 2 fails at the third miss.
        if (++failures_ > limit) return false;
        pause(pauseMs_);
    }
}

}  // namespace orvi::reads
