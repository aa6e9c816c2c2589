// The converter's control packet FF FF FF 15 m: switches the serial side of
// a serial-to-Ethernet converter to mark (01), space (02) or no parity (00).
// Sent by the library, recognised by the simulated converter.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace orvi::mode_packet {

inline constexpr size_t kSize = 5;
inline constexpr std::array<uint8_t, 4> kPrefix = {0xFF, 0xFF, 0xFF, 0x15};

// The mode byte for a parity code (3 mark, 4 space, anything else none).
constexpr uint8_t modeByte(int parity) {
    return parity == static_cast<int>(plat::Parity::Mark) ? 0x01 : parity == static_cast<int>(plat::Parity::Space) ? 0x02 : 0x00;
}

constexpr std::array<uint8_t, kSize> packet(int parity) {
    return {kPrefix[0], kPrefix[1], kPrefix[2], kPrefix[3], modeByte(parity)};
}

// The parity a mode byte selects on the converter's serial side.
constexpr plat::Parity parityOf(uint8_t mode) {
    return mode == 0x01 ? plat::Parity::Mark : mode == 0x02 ? plat::Parity::Space : plat::Parity::None;
}

}  // namespace orvi::mode_packet
