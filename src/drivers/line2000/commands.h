// The command table of line 2000: one row per exchange, shared by every
// type that offers it.
#pragma once

#include "drivers/line2000/line2000.h"

namespace orvi::line2000 {

// clang-format off
//                                       code  payload                 n   positions / bytes                     reject  1st   2nd  pause  result text           route
inline constexpr Command kResetCtrl      {0xF7, Payload::None,          0,  {},                                   0xF0,   61,  261,    0, Hex::SecondOnSuccess, RouteRule::FirstDigit};
// Unlike kResetCtrl it rejects with 0x99, has 61 in both read columns, and its pause column is
// 250.
inline constexpr Command kSetCtrlID      {0xF1, Payload::NewStation,    0,  {},                                   0x99,   61,   61,  250, Hex::Second,          RouteRule::FirstDigit};
// Seven two-digit pairs, taken from every second text position from 0 to 12.
inline constexpr Command kSetCtrlDatetime{0xF0, Payload::Pairs,         7,  {0, 2, 4, 6, 8, 10, 12},              0x99,   61,   61,  250, Hex::Each,            RouteRule::FirstDigit};
// Three pairs at positions 0, 2 and 4, like kDeleteRecord, but with the 250 pause and hex text
// SecondOnSuccess.
inline constexpr Command kSetInterval    {0xF9, Payload::Pairs,         3,  {0, 2, 4},                            0x99,   61,   61,  250, Hex::SecondOnSuccess, RouteRule::FirstDigit};
// Twelve single digits; position 8 is skipped, so whatever the host writes there is not sent.
inline constexpr Command kRegisterCard   {0xF2, Payload::Digits,       12,  {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12}, 0x99, 61,  61,  250, Hex::Each,            RouteRule::FirstDigit};
// The first eight digits of the same layout as kRegisterCard, with no pause.
inline constexpr Command kUnRegisterCard {0xF3, Payload::Digits,        8,  {0, 1, 2, 3, 4, 5, 6, 7},             0x99,   61,   61,    0, Hex::Each,            RouteRule::FirstDigit};
inline constexpr Command kReSend         {0xF6, Payload::None,          0,  {},                                   0x99,   61,   61,    0, Hex::Each,            RouteRule::FirstDigit};
inline constexpr Command kDeleteRecord   {0xF5, Payload::Pairs,         3,  {0, 2, 4},                            0x99,   61,   61,    0, Hex::Each,            RouteRule::FirstDigit};
// The same payload layout as kRegisterCard under its own code, without the 250 pause.
inline constexpr Command kChangeCard     {0xF8, Payload::Digits,       12,  {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12}, 0x99, 61,  61,    0, Hex::Each,            RouteRule::FirstDigit};

// Types 2100 and 60. SetHzCount as an export uses the serial port; inside
// SetHz it runs on SetHz's link.
inline constexpr Command kSetMasterCard  {0xE0, Payload::Digits,       13,  {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13}, 0x99, 61, 61, 0, Hex::Each,           RouteRule::FirstDigit};
// The three flags are read from positions 2, 0 and 4, in that order.
inline constexpr Command kSetBellMode    {0xE1, Payload::BellFlags,     3,  {2, 0, 4},                            0x99,   61,   61,    0, Hex::Each,            RouteRule::FirstDigit};
// Eight pairs; positions 2, 5 and 12 are skipped between them.
inline constexpr Command kSetBellTime    {0xE2, Payload::Pairs,         8,  {0, 3, 6, 8, 10, 13, 15, 17},         0x99,   61,   61,    0, Hex::Each,            RouteRule::FirstDigit};
inline constexpr Command kSetHzCount     {0xFA, Payload::DisplayCount,  0,  {},                                   0x99,   61,   61,    0, Hex::Each,            RouteRule::SerialOnly};
inline constexpr Command kSetDisplay     {0xE4, Payload::DisplayDigits, 0,  {},                                   0x99,   61,   61,    0, Hex::Each,            RouteRule::FirstDigit};
// The only row whose 1st column is 601 and whose hex column is None.
inline constexpr Command kDisplayBlock   {0xFB, Payload::Prebuilt,      0,  {},                                   0x99,  601,   61,    0, Hex::None,            RouteRule::FirstDigit};

// Types 30 and 60: serial port only.
inline constexpr Command kResetCtrl30    {0xC5, Payload::None,          0,  {},                                   0xF0,   61,  401,    0, Hex::SecondOnSuccess, RouteRule::SerialOnly};
// Same code and reject byte as kResetCtrl30; only the 2nd column differs, 301 against 401.
inline constexpr Command kResetCtrl60    {0xC5, Payload::None,          0,  {},                                   0xF0,   61,  301,    0, Hex::SecondOnSuccess, RouteRule::SerialOnly};
// Shares code D2 with the two fixed rows below; this one takes three pairs from the text.
inline constexpr Command kDeleteRecord30 {0xD2, Payload::Pairs,         3,  {0, 2, 4},                            0x99,   61,   61,    0, Hex::Each,            RouteRule::SerialOnly};
// Sends three fixed bytes instead of text, with a 2nd column of 1501.
inline constexpr Command kDeleteRecordDr30{0xD2, Payload::Fixed,        3,  {0xFE, 0xFF, 0xFF},                   0x99,   61, 1501,    0, Hex::Each,            RouteRule::SerialOnly};
// Differs from kDeleteRecordDr30 only in its three fixed bytes.
inline constexpr Command kDeleteRecordDr60{0xD2, Payload::Fixed,        3,  {0xC1, 0xC2, 0xC3},                   0x99,   61, 1501,    0, Hex::Each,            RouteRule::SerialOnly};

// The search frame: code F0, empty payload, checksum one above the sum.
inline constexpr uint8_t kSearchCode = 0xF0;
inline constexpr int kSearchReads = 21;

//                                        code  link              1st  pause  misses  end required
inline constexpr CollectPlan kCollect2000 {0xF4, RouteRule::FirstDigit, 21,  350,   41,     true};
// With end required false, collect still reports success when no end reply comes, unless a reply
// stopped part-way; its misses value 101 reaches the miss counter as 100.
inline constexpr CollectPlan kCollect30   {0xD1, RouteRule::SerialOnly, 61,  250,  101,     false};
// A pause of 0 skips the pause after the accepting reply entirely.
inline constexpr CollectPlan kCollect60   {0xD1, RouteRule::SerialOnly, 61,    0,   61,     false};
// clang-format on

// Pause between read attempts.
inline constexpr uint32_t kReadPauseMs = 10;

}  // namespace orvi::line2000
