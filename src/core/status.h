// Status codes returned by every export: codes, enumerators, names and
// meanings from the one table in status.inc (the public header's constants
// are written from it; status.cpp checks that they agree).
#pragma once

#include <cstdint>

#include "core/status.inc"
#include "orvi/orvi.h"

namespace orvi {

using Status = int16_t;

#define ORVI_STATUS_ENUMERATOR(code, macro, id, name, meaning) id = code,
enum : Status {
    ORVI_STATUS_TABLE(ORVI_STATUS_ENUMERATOR)
    // Not a status of its own: 200 + n records (recordsStatus).
    kRecordsBase = ORVI_RECORDS_BASE,
};
#undef ORVI_STATUS_ENUMERATOR

// Results of the TCP link primitives; never returned to the host.
enum : int32_t {
    kTcpConnectFailed = 120,
    kTcpNoSocket = 121,
    kTcpSendError = 123,
    kTcpStillBlocked = 125,
};

struct StatusInfo {
    Status code;
    const char* name;     // short name, e.g. "communication failure"
    const char* meaning;
};

// The table of named codes, in ascending order.
const StatusInfo* statusTable(int* count);
// A name from the table, "records collected" for another code from 200 up, or
// "device code" for a value the table does not name.
const char* statusName(int code);

inline bool isSuccess(int status) { return status == kSuccess || status >= kRecordsBase; }

// 200 + n, saturated so that a count can never wrap into another code.
inline Status recordsStatus(uint32_t n) {
    return static_cast<Status>(n > 32767u - kRecordsBase ? 32767 : kRecordsBase + n);
}

}  // namespace orvi
