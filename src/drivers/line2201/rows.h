// The operations of line 2201 that are one command exchange, as rows:
// command, LEN, payload builder, link, reply budget, reply rule, status of
// a short write.
#pragma once

#include "drivers/line2201/line2201.h"

namespace orvi::line2201 {

// Payload builders (payloads.cpp, messages2201.cpp).
Status noPayload(const Request&, Frame&);
Status newStation(const Request&, Frame&);
Status hexDatetime(const Request&, Frame&);
Status interval(const Request&, Frame&);
Status workMode(const Request&, Frame&);
Status cardNumber(const Request&, Frame&);
Status blockId(const Request&, Frame&);
// collectWindow sits in no row: Collect in records2201.cpp calls it directly, on a frame made with
// LEN 9, before the frame is sealed.
Status collectWindow(const Request&, Frame&);
// Each of the three registration builders appears only in its own type's card-registration row,
// all under command 0xBF.
Status registration2201(const Request&, Frame&);
Status registration2700(const Request&, Frame&);
Status registration100(const Request&, Frame&);
Status doorTime(const Request&, Frame&);
Status twoFields(const Request&, Frame&);
Status firstField(const Request&, Frame&);
Status password(const Request&, Frame&);
Status autoReg(const Request&, Frame&);
Status maxRegs(const Request&, Frame&);
Status twoDigitValue(const Request&, Frame&);
Status bellTime(const Request&, Frame&);
Status bellIndex(const Request&, Frame&);
Status commonMessage(const Request&, Frame&);
Status personalMessage(const Request&, Frame&);
Status messageNumber(const Request&, Frame&);

namespace rows {
// clang-format off
//                                 cmd   LEN   payload           link           attempts reply          short write
inline constexpr Row kSearchCtrl      {0xFE, 1,    noPayload,        Via::PerCallMark, 101, Reply::Status, kCommFailure, kSearchAccepted};
// Rows that end after the reply rule leave the short-write status, and the extra column only the
// search row fills, to Row's own defaults. Budgets differ widely: 8001 attempts here against 101
// for most settings.
inline constexpr Row kResetCtrl       {0xF2, 1,    noPayload,        Via::PerCall,  8001,  Reply::Status};
inline constexpr Row kSetCtrlID       {0xFA, 2,    newStation,       Via::PerCall,  101,   Reply::Status};
// The only row whose reply rule is Reply::AnyCode; every other row takes Status or Code.
inline constexpr Row kSetCtrlDatetime {0xF6, 8,    hexDatetime,      Via::PerCall,  101,   Reply::AnyCode};
inline constexpr Row kSetInterval     {0xF9, 2,    interval,         Via::PerCall,  101,   Reply::Status};
inline constexpr Row kSetWorkMode     {0xB4, 2,    workMode,         Via::PerCall,  101,   Reply::Status};
inline constexpr Row kSetMasterCard   {0xB9, 5,    cardNumber,       Via::PerCall,  101,   Reply::Status,  kCommFailure};
inline constexpr Row kSetICBlockID    {0xF8, 2,    blockId,          Via::PerCall,  101,   Reply::Status};

// Every noPayload row has LEN 1 and every cardNumber row has LEN 5, so LEN matches the builder
// throughout the table.
inline constexpr Row kDeleteRecord    {0xF1, 1,    noPayload,        Via::PerCall,  1201,  Reply::Status};
inline constexpr Row kResetPointer    {0xE5, 1,    noPayload,        Via::PerCall,  101,   Reply::Status};
inline constexpr Row kResetPointerReg {0xB6, 1,    noPayload,        Via::PerCall,  101,   Reply::Status};
// Card registration and kRegisterCardDr go over the standing link; removals and the blacklist
// download use a per-call link, and removals get 201 attempts.
inline constexpr Row kRegisterCard    {0xBF, 0x14, registration2201, Via::Standing, 101,   Reply::Code,    kCommFailure};
inline constexpr Row kRegisterCardDr  {0xF3, 5,    cardNumber,       Via::Standing, 101,   Reply::Status,  kCommFailure};
inline constexpr Row kUnRegisterCard  {0xBE, 5,    cardNumber,       Via::PerCall,  201,   Reply::Code,    kCommFailure};
inline constexpr Row kUnRegisterCardDr{0xEC, 5,    cardNumber,       Via::PerCall,  201,   Reply::Code,    kCommFailure};
// At 30001, the largest attempt budget in the table, for clearing the card list; the Dr clear
// below keeps 101.
inline constexpr Row kClearCardEx     {0xBD, 1,    noPayload,        Via::PerCall,  30001, Reply::Status,  kCommFailure};
inline constexpr Row kClearCardDrEx   {0xEB, 1,    noPayload,        Via::PerCall,  101,   Reply::Status,  kCommFailure};
inline constexpr Row kDownloadBlackList{0xF4, 5,   cardNumber,       Via::PerCall,  101,   Reply::Code,    kCommFailure};

inline constexpr Row kSetBellTime     {0xEA, 8,    bellTime,         Via::PerCall,  101,   Reply::Status};
inline constexpr Row kClearBell       {0xE8, 1,    noPayload,        Via::PerCall,  101,   Reply::Status,  kCommFailure};
// Deleting, enabling and disabling a bell share bellIndex and LEN 3 and differ only in the command
// byte.
inline constexpr Row kDelBell         {0xE9, 3,    bellIndex,        Via::PerCall,  101,   Reply::Status};
inline constexpr Row kEnableBell      {0xE7, 3,    bellIndex,        Via::PerCall,  101,   Reply::Status};
inline constexpr Row kDisableBell     {0xE6, 3,    bellIndex,        Via::PerCall,  101,   Reply::Status};
// Message rows come in pairs for the common and the personal table: download with LEN 0x32 against
// 0x36, delete with messageNumber and LEN 2, and delete-all with no payload.
inline constexpr Row kDownLoadCommMsg {0xF5, 0x32, commonMessage,    Via::PerCall,  101,   Reply::Code,    kCommFailure};
inline constexpr Row kDeleteCommMsg   {0xF0, 2,    messageNumber,    Via::PerCall,  101,   Reply::Code,    kCommFailure};
inline constexpr Row kDeleteAllCommMsg{0xEF, 1,    noPayload,        Via::PerCall,  101,   Reply::Status,  kCommFailure};
inline constexpr Row kDownLoadMsg     {0xBC, 0x36, personalMessage,  Via::PerCall,  101,   Reply::Code,    kCommFailure};
inline constexpr Row kDeleteMsg       {0xBB, 2,    messageNumber,    Via::PerCall,  101,   Reply::Code,    kCommFailure};
inline constexpr Row kDeleteAllMsg    {0xBA, 1,    noPayload,        Via::PerCall,  101,   Reply::Status,  kCommFailure};

// Type 2700.
inline constexpr Row kRegisterCard2700{0xBF, 0x14, registration2700, Via::Standing, 101,   Reply::Code,    kCommFailure};
inline constexpr Row kSetDoorTime     {0xB2, 0x0B, doorTime,         Via::PerCall,  101,   Reply::Status,  kCommFailure};
inline constexpr Row kDeleteDoorTime  {0xB1, 3,    twoFields,        Via::PerCall,  101,   Reply::Status,  kCommFailure};
inline constexpr Row kClearDoorTime   {0xB0, 1,    noPayload,        Via::PerCall,  101,   Reply::Status,  kCommFailure};
// firstField takes LEN 2, one less than twoFields above.
inline constexpr Row kSetDoorOpenTime {0xAF, 2,    firstField,       Via::PerCall,  101,   Reply::Status};
inline constexpr Row kDownloadPwd     {0xAE, 4,    password,         Via::PerCall,  101,   Reply::Status};
// Command bytes repeat across types: 0xB3 is auto-registration here but kSetGTK for type 100, and
// 0xB2 is kSetDoorTime here but auto-registration for type 100. The command byte alone does not
// identify the operation, so the row comes from the device type.
inline constexpr Row kSetAutoReg2700  {0xB3, 2,    autoReg,          Via::PerCall,  101,   Reply::Status};

// Type 100.
inline constexpr Row kRegisterCard100 {0xBF, 0x11, registration100,  Via::Standing, 101,   Reply::Code,    kCommFailure};
// 0xB4 is also kSetWorkMode above; for type 100 it goes over the standing link, with a Code reply
// and 2001 attempts.
inline constexpr Row kSetMaxRegs      {0xB4, 3,    maxRegs,          Via::Standing, 2001,  Reply::Code,    kCommFailure};
inline constexpr Row kSetGTK          {0xB3, 2,    twoDigitValue,    Via::PerCall,  101,   Reply::Status};
inline constexpr Row kSetAutoReg100   {0xB2, 2,    autoReg,          Via::PerCall,  101,   Reply::Status};
// clang-format on
}  // namespace rows

}  // namespace orvi::line2201
