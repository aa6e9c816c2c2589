// The operations of line 2600 that are one command exchange, as rows:
// command, payload builder, the reply awaited, the selection's failure
// status. Type 2010's variants are rows of their own.
#pragma once

#include "drivers/line2600/commands.h"
#include "drivers/line2600/line2600.h"
#include "drivers/line2600/params.h"

namespace orvi::line2600 {

// Payload builders (driver2600.cpp, driver2010.cpp, messages2600.cpp).
Status sevenTwoDigitFields(const Request&, uint8_t, Frame&);
// Each builder has the same signature as noPayload (request, a byte, the frame being built), so
// any of them can fill a row's payload column.
Status threeTwoDigitFields(const Request&, uint8_t, Frame&);
Status indexPayload(const Request&, uint8_t, Frame&);
Status newStation(const Request&, uint8_t, Frame&);
Status bellMode(const Request&, uint8_t, Frame&);
Status bellTime(const Request&, uint8_t, Frame&);
Status workMode(const Request&, uint8_t, Frame&);
Status lockParam(const Request&, uint8_t, Frame&);
Status registerCard(const Request&, uint8_t, Frame&);
Status personalMessageNumber(const Request&, uint8_t, Frame&);
Status commonMessageNumber(const Request&, uint8_t, Frame&);
Status hexDatetime2010(const Request&, uint8_t, Frame&);
Status resetCtrl2010(const Request&, uint8_t, Frame&);
Status registerCard2010(const Request&, uint8_t, Frame&);
Status unRegisterCard2010(const Request&, uint8_t, Frame&);

namespace rows {
// clang-format off
//                             command                        payload               reply                  failed selection
inline constexpr Row kResetCtrl       {cmd::kResetCtrl,        sevenTwoDigitFields};
// Shares its payload builder with kResetCtrl; only the command differs. Rows that give only
// command and payload leave the reply and failed-selection columns to Row's defaults.
inline constexpr Row kSetCtrlDatetime {cmd::kSetCtrlDatetime,  sevenTwoDigitFields};
inline constexpr Row kSetCtrlID       {cmd::kSetCtrlID,        newStation};
// Of the rows above the type-2010 list, only this one sets all four columns. It awaits a
// completion reply and reports kCommFailure when the selection fails.
inline constexpr Row kSetInterval     {cmd::kSetInterval,      threeTwoDigitFields, Reply::Completion,   kCommFailure};
inline constexpr Row kSetBellMode     {cmd::kSetBellMode,      bellMode};
inline constexpr Row kSetBellTime     {cmd::kSetBellTime,      bellTime};
inline constexpr Row kSetWorkMode     {cmd::kSetWorkMode,      workMode};
inline constexpr Row kSetLockParam    {cmd::kSetLockParam,     lockParam};
inline constexpr Row kRegisterCard    {cmd::kRegisterCard,     registerCard};
// These three rows all use indexPayload, so their frames differ only in the command.
inline constexpr Row kRegisterCardDr  {cmd::kRegisterCardDr,   indexPayload};
inline constexpr Row kUnRegisterCard  {cmd::kUnRegisterCard,   indexPayload};
inline constexpr Row kUnRegisterCardDr{cmd::kUnRegisterCardDr, indexPayload};

// Driver2600's ResetPointer, ResetPointerDr, UnDeleteRecord, UnDeleteRecordDr and DeleteRecordAll
// hand these rows to run. noPayload adds no byte and returns kSuccess, so building their payload
// never fails.
inline constexpr Row kResetPointer    {cmd::kResetPointer,     noPayload};
inline constexpr Row kResetPointerDr  {cmd::kResetPointerDr,   noPayload};
inline constexpr Row kUnDeleteRecord  {cmd::kUnDeleteRecord,   noPayload};
inline constexpr Row kUnDeleteRecordDr{cmd::kUnDeleteRecordDr, noPayload};
inline constexpr Row kDeleteRecordAll {cmd::kDeleteRecordAll,  noPayload};
// These two deletion rows are the only ones that await a DeleteResult reply. Their
// failed-selection column keeps its default.
inline constexpr Row kDeleteRecord    {cmd::kDeleteRecord,     noPayload,           Reply::DeleteResult};
inline constexpr Row kDeleteRecordDr  {cmd::kDeleteRecordDr,   noPayload,           Reply::DeleteResult};

// The two message deletions take their number from the request through separate builders. The
// three rows after them carry no payload.
inline constexpr Row kDeleteMsg       {cmd::kDeleteMsg,        personalMessageNumber};
inline constexpr Row kDeleteCommMsg   {cmd::kDeleteCommMsg,    commonMessageNumber};
inline constexpr Row kDeleteAllMsg    {cmd::kDeleteAllMsg,     noPayload};
inline constexpr Row kDeleteAllCommMsg{cmd::kDeleteAllCommMsg, noPayload};
inline constexpr Row kDeleteMsg365    {cmd::kDeleteMsg365,     noPayload};

// Type 2010.
inline constexpr Row kSetCtrlDatetime2010  {cmd::kSetCtrlDatetime2010,   hexDatetime2010};
// Uses the same builder, reply and failed-selection status as kSetInterval, but with the type-2010
// command.
inline constexpr Row kSetInterval2010      {cmd::kSetInterval2010,       threeTwoDigitFields, Reply::Completion, kCommFailure};
inline constexpr Row kResetCtrl2010        {cmd::kResetCtrl2010,         resetCtrl2010};
inline constexpr Row kRegisterCard2010     {cmd::kRegisterCard2010,      registerCard2010};
inline constexpr Row kUnRegisterCard2010   {cmd::kUnRegisterCard2010,    unRegisterCard2010};
inline constexpr Row kDeleteAllCommMsg2010 {cmd::kDeleteAllCommMsg2010,  noPayload};
// clang-format on
}  // namespace rows

}  // namespace orvi::line2600
