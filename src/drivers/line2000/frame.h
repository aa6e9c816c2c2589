// Frames of line 2000 and the text conversions their payloads use.
#pragma once

#include <cstdint>

#include "drivers/line2000/line2000.h"
#include "kit/fields.h"

namespace orvi::line2000 {

using fields::digitValue;

// Station, code, the 13 payload bytes and the check of bytes 0..14 plus
// checkBias (1 for the search frame) in byte 15.
Frame makeFrame(uint8_t station, uint8_t code, const uint8_t* payload, uint8_t checkBias = 0);

// Fills the 13 payload bytes of a row from the parameter text; false when
// the text holds a value the row refuses (104).
bool buildPayload(const Command& c, const Request& rb, uint8_t* payload);

// The reply's check byte matches.
inline bool replyChecks(const uint8_t* reply) { return kFrameCheck(reply, kFrameSize - 1) == reply[kFrameSize - 1]; }

}  // namespace orvi::line2000
