// Frames of line 2000 and the text conversions their payloads use.
#pragma once

#include <cstdint>

#include "drivers/line2000/line2000.h"

namespace orvi::line2000 {

struct Frame {
    uint8_t bytes[kFrameSize];
};

// Station, code, the 13 payload bytes and the sum of bytes 0..14 plus
// checkBias (1 for the search frame) in byte 15.
Frame makeFrame(uint8_t station, uint8_t code, const uint8_t* payload, uint8_t checkBias = 0);

// One character alone through the standard text-to-integer conversion:
// '0'..'9' give 0..9, anything else 0.
uint8_t digitValue(char c);
// Two characters at a text position through the standard conversion, cut
// to 8 bits.
uint8_t pairAt(const Request& rb, size_t pos);

// Fills the 13 payload bytes of a row from the parameter text; false when
// the text holds a value the row refuses (104).
bool buildPayload(const Command& c, const Request& rb, uint8_t* payload);

}  // namespace orvi::line2000
