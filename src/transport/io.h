// The result of one transfer: how many bytes moved and, apart from it, why
// it stopped short. A count is never a status and a status never a count.
#pragma once

#include <cstdint>

namespace orvi {

enum class IoError : uint8_t {
    None,
    NotOpen,       // no port or link to use
    Incomplete,    // serial: fewer bytes than asked for (written or queued in time)
    SendError,     // TCP: a send error other than "would block"
    StillBlocked,  // TCP: still "would block" after the retries
    NoData,        // TCP: no (complete) reply within the retries
};

struct IoResult {
    int32_t count = 0;
    IoError error = IoError::None;

    // All n bytes moved.
    bool complete(int32_t n) const { return error == IoError::None && count == n; }
};

}  // namespace orvi
