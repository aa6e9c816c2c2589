// The address step of the lines that send the station address as a byte of
// its own between two 1 ms pauses (line 2201 and the terminal 618): mark
// parity, 1 ms, the address byte, 1 ms, space parity. Over TCP the same
// without the parity switching: the address byte is a write of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "transport/link.h"

namespace orvi::address_step {

// 105, or 100 when the address byte did not go out (the parity then stays
// mark on a serial port).
inline Status sendAddressByte(Link& link, uint8_t address) {
    return link.sendAddressByte(address) ? Status{kSuccess} : Status{kCommFailure};
}

// Byte 0 of the frame by the address step, then bytes 1..n-1 in one write.
// 105; 100 when the address byte did not go out; remainderFailure when the
// rest went out short.
inline Status sendFrame(Link& link, const uint8_t* frame, size_t n, Status remainderFailure) {
    if (n == 0) return kSuccess;
    if (Status s = sendAddressByte(link, frame[0]); s != kSuccess) return s;
    const int32_t rest = static_cast<int32_t>(n - 1);
    return link.write(frame + 1, rest).complete(rest) ? Status{kSuccess} : remainderFailure;
}

// The frame by the link's route: the address step on a serial port, whole
// over a converter. 105; 100 when the address byte did not go out;
// failure when the frame (or its rest) went out short.
inline Status sendAddressed(Link& link, const uint8_t* frame, size_t n, Status failure) {
    switch (link.writeAddressed(frame, static_cast<int32_t>(n))) {
        case Link::Addressed::Sent: return kSuccess;
        case Link::Addressed::AddressNotSent: return kCommFailure;
        default: return failure;
    }
}

// The frame whole, in one write from byte 0. 105, or failure when short.
inline Status sendWhole(Link& link, const uint8_t* frame, size_t n, Status failure) {
    const int32_t count = static_cast<int32_t>(n);
    return link.write(frame, count).complete(count) ? Status{kSuccess} : failure;
}

}  // namespace orvi::address_step
