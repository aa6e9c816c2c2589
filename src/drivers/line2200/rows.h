// The operations of line 2200 as rows: command, LEN, payload builder, reply
// size, read attempts, success type, pause after the address byte and the
// result text.
#pragma once

#include "drivers/line2200/line2200.h"

namespace orvi::line2200 {

// Payload builders (driver2200.cpp).
Status noPayload(const Request&, Frame&);
Status newStation(const Request&, Frame&);
Status datetimePairs(const Request&, Frame&);
Status threePairs(const Request&, Frame&);
Status bellMode(const Request&, Frame&);
Status bellTimePairs(const Request&, Frame&);
Status workMode(const Request&, Frame&);
Status keyboard(const Request&, Frame&);
Status registerCard(const Request&, Frame&);
Status cardNumber(const Request&, Frame&);

namespace rows {
// clang-format off
//                                code  LEN payload        reply attempts success       pause result
inline constexpr Row kSearchCtrl       {0xAF,  1, noPayload,     5,   21, kReplySearch, 10, Result::Hex};
inline constexpr Row kResetCtrl        {0xA0,  1, noPayload,     3, 1001, kReplyDone,    5, Result::Hex};
inline constexpr Row kSetCtrlID        {0xA1,  2, newStation,    3,   61, kReplyDone,    5, Result::Hex};
inline constexpr Row kSetCtrlDatetime  {0xA3,  8, datetimePairs, 3,   61, kReplyDone,    5, Result::Hex};
inline constexpr Row kSetInterval      {0xAB,  4, threePairs,    3,   61, kReplyDone,    5, Result::Hex};
inline constexpr Row kSetBellMode      {0xAC,  3, bellMode,      3,   61, kReplyDone,    5, Result::Hex};
inline constexpr Row kSetBellTime      {0xAD,  9, bellTimePairs, 3,   61, kReplyDone,    5, Result::Hex};
inline constexpr Row kSetWorkMode      {0xAE,  2, workMode,      3,   61, kReplyDone,    5, Result::Hex};
inline constexpr Row kEnableKeyBoard   {0xB0,  2, keyboard,      3,   61, kReplyDone,    5, Result::Hex};
inline constexpr Row kGetNewRecordCount{0xB1,  1, noPayload,     5,   61, kReplyCount,   5, Result::Count};
inline constexpr Row kRegisterCard     {0xA4, 28, registerCard,  3,  101, kReplyDone,    5, Result::Hex};
inline constexpr Row kUnRegisterCard   {0xA6,  6, cardNumber,    3,   61, kReplyDone,    5, Result::Hex};
inline constexpr Row kRegisterCardDr   {0xA5,  6, cardNumber,    3,   61, kReplyDone,    5, Result::Hex};
inline constexpr Row kUnRegisterCardDr {0xA7,  6, cardNumber,    3,   61, kReplyDone,    5, Result::Hex};
inline constexpr Row kValidate         {0xAA,  1, noPayload,     3,   61, kReplyDone,    5, Result::None};
inline constexpr Row kDeleteRecord     {0xA2,  1, noPayload,     3,  301, kReplyDone,    5, Result::Hex};

// The collect requests: the records follow (11 bytes each) until C1.
inline constexpr Row kCollect          {0xA8,  4, threePairs,    0,    0, kReplyEnd,     5, Result::None};
inline constexpr Row kCollectAll       {0xA9,  1, noPayload,     0,    0, kReplyEnd,     5, Result::None};
// clang-format on
}  // namespace rows

}  // namespace orvi::line2200
