// Payload pieces of line 2600.
#pragma once

#include <cstdint>

#include "drivers/line2600/line2600.h"
#include "kit/fields.h"

namespace orvi::line2600 {

// A command without payload.
inline Status noPayload(const Request&, uint8_t, Frame&) { return kSuccess; }

}  // namespace orvi::line2600
