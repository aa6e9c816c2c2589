// The frame checks of the device lines, all over `count` bytes from the
// start. A line names the one its frames use; nothing is overridden.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvi::check {

using Fn = uint8_t (*)(const uint8_t* bytes, size_t count);

// Sum of the bytes modulo 256.
inline uint8_t sum(const uint8_t* bytes, size_t count) {
    uint8_t s = 0;
    for (size_t i = 0; i < count; ++i) s = static_cast<uint8_t>(s + bytes[i]);
    return s;
}

// Exclusive-or of the bytes.
inline uint8_t xorOf(const uint8_t* bytes, size_t count) {
    uint8_t x = 0;
    for (size_t i = 0; i < count; ++i) x ^= bytes[i];
    return x;
}

}  // namespace orvi::check
