// Where a model's replies go through the misbehaviour switches: replies are
// counted from 1 over the model's life; silent sends none (and counts none),
// drop-reply leaves out the N-th, bad-check spoils its check byte, partial
// sends only its first half, cut-after closes the converter's connection
// right after the N-th (after what is left of it), and every reply comes
// reply-delay-ms late. An empty reply is never delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/device_model.h"
#include "sim/switches.h"

namespace orvi::sim {

class FaultSink {
public:
    // The byte bad-check spoils in a reply: at (kLast: the last byte), xor
    // mask. A reply sent without one is not spoiled (a line that counts
    // bad-check over its records applies it itself, with countNth).
    struct Check {
        size_t at;
        uint8_t mask;
    };
    static constexpr size_t kLast = static_cast<size_t>(-1);

    explicit FaultSink(const Switches& switches) : s_(&switches) {}

    void send(ReplySink& out, std::vector<uint8_t> bytes, uint32_t extraDelayMs = 0,
              std::optional<Check> check = std::nullopt);
    // The number the next reply gets.
    long next() const { return sent_ + 1; }
    long sent() const { return sent_; }
    void restart() { sent_ = 0; }

    // Counts one event of a line's own count; true when it is the n-th.
    static bool countNth(long& counter, long n) { return ++counter == n; }

private:
    const Switches* s_;
    long sent_ = 0;
};

}  // namespace orvi::sim
