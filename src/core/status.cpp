#include "core/status.h"

#include <iterator>

namespace orvi {

namespace {
constexpr StatusInfo kTable[] = {
    {kCommFailure, "communication failure",
     "port not opened or closed, link not set up, frame not written, no or wrong reply"},
    {kUnknownType, "unknown device type", "no driver for this device-type code"},
    {kNotSupported, "not supported", "the device type has no such operation"},
    {kNoReply2200, "no reply", "no reply within the attempts (line 2200)"},
    {kInvalidRequest, "invalid request", "port 0, refused address, or a missing or out-of-range field"},
    {kSuccess, "success", "the operation completed"},
    {kPortNotOpen, "port not open", "the serial port has not been opened for this device type"},
    {kFileNotCreated, "record file not created", "the record file could not be created or written"},
    {kRejected, "rejected by the device", "the device answered with its rejection reply"},
    {kCheckError, "check error", "the check byte of the reply does not match, or refusal flag"},
    {kWorkerNotStarted, "worker not started", "the collection thread could not be created"},
    {kRefusedFlag2, "refused, second flag", "the acknowledgement carries flag bit 1"},
    {kAreaEmpty, "record area empty", "the record area holds no record"},
    {kSelectFailed, "selection failed", "a message download could not select the controller"},
    {kWriteIncomplete, "write incomplete", "a frame or control byte was not written completely"},
    {kNoDeviceReply, "no reply from device", "no reply within the attempts"},
    {kWrongEcho, "wrong echo", "selection echoed with another byte (5400: status FF)"},
    {kNotAcknowledged, "not acknowledged", "the first reply is not an acknowledgement"},
    {kNotResult, "not a result message", "the second reply is not a result message"},
    {kDeleteFailed, "deletion failed", "the controller reports that a record deletion failed"},
    {kRecordsRefused, "records refused", "the controller refuses to hand out records"},
    {kNotCompleted, "not completed", "the second reply to a configuration command is not a completion"},
    {kNotCardMessage, "not a card message", "the second reply is not a card message"},
    {kStatus5A, "device status 5A", "device status byte 5A"},
    {kNoEcho401, "command not echoed", "the reader's reply does not echo the command"},
    {kNoCardRecord, "no card record", "the device holds no card record of that kind or number"},
    {kStatus6A, "device status 6A", "device status byte 6A"},
    {kAmountRange, "amount out of range", "amount or resulting balance outside 0..999999"},
};
}  // namespace

const StatusInfo* statusTable(int* count) {
    if (count) *count = static_cast<int>(std::size(kTable));
    return kTable;
}

const char* statusName(int code) {
    for (const auto& s : kTable)
        if (s.code == code) return s.name;
    if (code >= kRecordsBase) return "records collected";
    return "device code";
}

}  // namespace orvi
