// Payload pieces of line 2600.
#pragma once

#include <cstdint>

#include "drivers/line2600/line2600.h"
#include "kit/fields.h"

namespace orvi::line2600 {

// A command without payload.
inline Status noPayload(const Request&, uint8_t, Frame&) { return kSuccess; }

// A 32-bit number, most significant byte first.
inline void putWord32(Frame& f, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) f.put(static_cast<uint8_t>(v >> shift));
}

}  // namespace orvi::line2600
