/*
 * Builds line-2000 frames and fills their 13 payload bytes from the request text. makeFrame lays
 * out the station, the code and the payload, then seals the sum check with an optional bias.
 * buildPayload zeroes the payload first, so any byte a row does not fill is sent as 0.
 */
#include "drivers/line2000/frame.h"

#include <cstring>

namespace orvi::line2000 {

Frame makeFrame(uint8_t station, uint8_t code, const uint8_t* payload, uint8_t checkBias) {
    Frame f;
    f.put(station);
    f.put(code);
    f.put(payload, kPayloadSize);
    f.seal(kFrameCheck, checkBias);
    return f;
}

bool buildPayload(const Command& c, const Request& rb, uint8_t* p) {
    std::memset(p, 0, kPayloadSize);
    switch (c.payload) {
        case Payload::None:
        // Both kinds leave all 13 payload bytes zero.
        case Payload::Prebuilt: return true;
        case Payload::Digits:
            for (int i = 0; i < c.count; ++i) p[i] = digitValue(rb.textAt(c.at[i]));
            return true;
        case Payload::Pairs:
            for (int i = 0; i < c.count; ++i) p[i] = fields::twoDigits(rb, c.at[i]);
            return true;
        case Payload::Fixed: std::memcpy(p, c.at, c.count); return true;
        case Payload::NewStation: {
            const uint8_t station = fields::station(rb.text());
            // A station of 0 makes the call return false, which run and runOn turn into
            // kInvalidRequest.
            if (station == 0) return false;
            p[0] = station;
            p[1] = rb.textAt(4) == '1' ? 0xFF : 0x00;
            return true;
        }
        case Payload::BellFlags: {
            int n = 0;
            for (int i = 0; i < c.count; ++i) {
                const char f = rb.textAt(c.at[i]);
                // Characters other than '0' or '1' are skipped, so later flags move forward. For
                // example, "1x0" gives FF 00.
                if (f == '0') p[n++] = 0x00;
                else if (f == '1') p[n++] = 0xFF;
            }
            return true;
        }
        case Payload::DisplayDigits:
            // Stops at ';' or after 11 positions. For example, "12;" gives 0x31 0x32.
            for (size_t i = 0; i < 11 && rb.textAt(i) != ';'; ++i)
                p[i] = static_cast<uint8_t>(digitValue(rb.textAt(i)) + 0x30);
            return true;
        case Payload::DisplayCount: {
            for (size_t i = 0; i < 4; ++i) p[i] = digitValue(rb.textAt(i));
            size_t n = 0;
            while (n < 2 && rb.textAt(5 + n) != ';') ++n;
            const std::string_view count = rb.textSlice(5, n);
            p[4] = static_cast<uint8_t>(boundedAtoi(count.data(), count.size()) & 0xFF);
            return true;
        }
    }
    return true;
}

}  // namespace orvi::line2000
