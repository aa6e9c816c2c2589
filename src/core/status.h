// Status codes returned by every export; the values come from the public
// header, the names and meanings from the one table in status.inc.
#pragma once

#include <cstdint>

#include "orvi/orvi.h"

namespace orvi {

using Status = int16_t;

enum : Status {
    kCommFailure = ORVI_COMM_FAILURE,
    kUnknownType = ORVI_UNKNOWN_TYPE,
    kNotSupported = ORVI_NOT_SUPPORTED,
    kNoReply2200 = ORVI_NO_REPLY_2200,
    kInvalidRequest = ORVI_INVALID_REQUEST,
    kSuccess = ORVI_SUCCESS,
    kPortNotOpen = ORVI_PORT_NOT_OPEN,
    kFileNotCreated = ORVI_FILE_NOT_CREATED,
    kRejected = ORVI_REJECTED,
    kCheckError = ORVI_CHECK_ERROR,
    kWorkerNotStarted = ORVI_WORKER_NOT_STARTED,
    kRefusedFlag2 = ORVI_REFUSED_FLAG2,
    kParityRefused = ORVI_PARITY_REFUSED,
    kBusCollision = ORVI_BUS_COLLISION,
    kPortOptionRefused = ORVI_PORT_OPTION_REFUSED,
    kAreaEmpty = ORVI_AREA_EMPTY,
    kSelectFailed = ORVI_SELECT_FAILED,
    kWriteIncomplete = ORVI_WRITE_INCOMPLETE,
    kNoDeviceReply = ORVI_NO_DEVICE_REPLY,
    kWrongEcho = ORVI_WRONG_ECHO,
    kNotAcknowledged = ORVI_NOT_ACKNOWLEDGED,
    kNotResult = ORVI_NOT_RESULT,
    kDeleteFailed = ORVI_DELETE_FAILED,
    kRecordsRefused = ORVI_RECORDS_REFUSED,
    kNotCompleted = ORVI_NOT_COMPLETED,
    kNotCardMessage = ORVI_NOT_CARD_MESSAGE,
    kStatus5A = ORVI_STATUS_5A,
    kNoEcho401 = ORVI_NO_ECHO_401,
    kNoCardRecord = ORVI_NO_CARD_RECORD,
    kStatus6A = ORVI_STATUS_6A,
    kRecordsBase = ORVI_RECORDS_BASE,
    kAmountRange = ORVI_AMOUNT_RANGE,
};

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
