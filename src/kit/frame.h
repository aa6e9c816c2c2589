// The frame builder every line uses: a fixed capacity, big-endian puts and
// the check byte. A put that does not fit marks the frame overflowed
// instead of dropping the byte; an overflowed frame is never sealed or
// sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kit/checks.h"

namespace orvi {

template <size_t Capacity>
class FrameBuilder {
public:
    static constexpr size_t kCapacity = Capacity;

    // False (and the frame overflowed) when the byte does not fit.
    bool put(uint8_t b) {
        if (size_ >= Capacity) {
            overflow_ = true;
            return false;
        }
        bytes_[size_++] = b;
        return true;
    }
    bool put16(uint32_t v) { return put(static_cast<uint8_t>(v >> 8)) && put(static_cast<uint8_t>(v)); }
    bool put32(uint32_t v) { return put16(v >> 16) && put16(v & 0xFFFF); }
    // Low byte first.
    bool put16le(uint32_t v) { return put(static_cast<uint8_t>(v)) && put(static_cast<uint8_t>(v >> 8)); }
    bool put(const uint8_t* b, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (!put(b[i])) return false;
        return true;
    }
    // The byte at i (i < size()).
    void set(size_t i, uint8_t b) {
        if (i < size_) bytes_[i] = b;
    }

    // Appends the check of the bytes from `from` on, plus bias. False,
    // with nothing appended, on an overflowed frame or when it does not fit.
    bool seal(check::Fn check, uint8_t bias = 0, size_t from = 0) {
        if (overflow_) return false;
        const size_t start = from < size_ ? from : size_;
        return put(static_cast<uint8_t>(check(bytes_ + start, size_ - start) + bias));
    }

    bool overflowed() const { return overflow_; }
    const uint8_t* data() const { return bytes_; }
    uint8_t* data() { return bytes_; }
    size_t size() const { return size_; }
    int32_t count() const { return static_cast<int32_t>(size_); }
    uint8_t operator[](size_t i) const { return bytes_[i]; }

private:
    uint8_t bytes_[Capacity] = {};
    size_t size_ = 0;
    bool overflow_ = false;
};

}  // namespace orvi
