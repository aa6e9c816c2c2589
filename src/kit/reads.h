// The one way a line reads a reply, in named modes:
//   whole     - counted attempts, each asking for the whole count, a pause
//               between them;
//   gathered  - counted attempts that keep what each brought and ask for
//               the rest;
//   headBody  - a head of fixed size, then a body whose size the head
//               gives, within the caller's buffer;
//   within    - attempts back to back, each asking for the whole count,
//               until a time window on the platform clock has passed;
//   Budget, Misses - reads of one reply (or one read-out) sharing one
//               count of attempts or of failed attempts.
// Every mode ends at once when the converter has closed the connection;
// the result is then the one the spent attempts would have given.
#pragma once

#include <cstdint>

#include "transport/link.h"

namespace orvi::reads {

struct Attempts {
    int count;         // reads at most (at least one is made)
    uint32_t pauseMs;  // between two reads; none after the last
};

// Called after each attempt that brought nothing whole (before its pause).
using OnMiss = void (*)(Link& link);

// True when n bytes came in one read.
bool whole(Link& link, uint8_t* buffer, int32_t n, Attempts a, OnMiss onMiss = nullptr);

// True when n bytes came, gathered over the reads.
bool gathered(Link& link, uint8_t* buffer, int32_t n, Attempts a);

// True when n bytes came in one read. Reads follow one another without a
// pause (each read waits on its own) and another starts as long as no more
// than windowMs have passed since the first began; a link that cannot read
// ends it at once.
bool within(Link& link, uint8_t* buffer, int32_t n, uint32_t windowMs);

enum class HeadBody : uint8_t { Complete, NoHead, BadLength, NoBody };

// Head of headSize bytes by `whole`, then bodyLength(head) bytes right
// after it by `whole`. BadLength when that length is below 1 or does not
// fit in capacity - headSize.
template <class BodyLength>
HeadBody headBody(Link& link, uint8_t* buffer, int32_t capacity, int32_t headSize, BodyLength bodyLength,
                  Attempts head, Attempts body) {
    if (!whole(link, buffer, headSize, head)) return HeadBody::NoHead;
    const int32_t n = bodyLength(static_cast<const uint8_t*>(buffer));
    if (n < 1 || n > capacity - headSize) return HeadBody::BadLength;
    return whole(link, buffer + headSize, n, body) ? HeadBody::Complete : HeadBody::NoBody;
}

// Reads with a budget that several reads of one operation share: each
// read takes its attempts from it and always makes at least one.
class Budget {
public:
    Budget(int attempts, uint32_t pauseMs) : left_(attempts), pauseMs_(pauseMs) {}
    // True when n bytes came in one read.
    bool whole(Link& link, uint8_t* buffer, int32_t n);
    int left() const { return left_; }

private:
    int left_;
    uint32_t pauseMs_;
};

// Reads on one count of failed attempts shared by the reads of one reply:
// a read tries until n bytes come, with a pause after each failure, and
// gives up, without a pause, once the failures so far exceed its limit (a
// fresh count gives limit + 1 attempts). A caller whose count is of
// failures in a row resets it after each success.
class Misses {
public:
    explicit Misses(uint32_t pauseMs) : pauseMs_(pauseMs) {}
    // True when n bytes came in one read.
    bool whole(Link& link, uint8_t* buffer, int32_t n, int limit);
    int count() const { return failures_; }
    void reset() { failures_ = 0; }

private:
    uint32_t pauseMs_;
    int failures_ = 0;
};

}  // namespace orvi::reads
