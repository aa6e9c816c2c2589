// The commands of line 5400 as rows: command code and payload builder.
#pragma once

#include "drivers/line5400/line5400.h"

namespace orvi::line5400 {

// Payload builders (driver5400.cpp, params5400.cpp, cards5400.cpp).
Status byteOfField0(const Fields&, Frame&);
// Each builder turns the split text fields into payload bytes in a Frame, and returns a status
// other than kSuccess to refuse the request.
Status twoBytes(const Fields&, Frame&);
Status twoNumbers(const Fields&, Frame&);
Status number32(const Fields&, Frame&);
Status cardNumber(const Fields&, Frame&);
Status timePoint(const Fields&, Frame&);
Status rateEntry(const Fields&, Frame&);
Status registerCard(const Fields&, Frame&);
Status registerCardDr(const Fields&, Frame&);
Status changeCard(const Fields&, Frame&);
Status blacklistFlag(const Fields&, Frame&);
Status regInfoX(const Fields&, Frame&);
Status regInfoEx(const Fields&, Frame&);
Status collectFlag(const Fields&, Frame&);
Status collect20Date(const Fields&, Frame&);
Status collect20DrNumber(const Fields&, Frame&);

namespace rows {
// clang-format off
//                                     code  payload
// status replies
inline constexpr Row kResetCtrl          {0xAF, nullptr};
inline constexpr Row kSetCtrlID          {0xB1, twoBytes};
inline constexpr Row kSetCtrlDatetime    {0xA1, nullptr};  // payload from the whole text
inline constexpr Row kSetValue1          {0xA5, twoNumbers};
inline constexpr Row kSetMaxDeviceNo     {0xAB, byteOfField0};
inline constexpr Row kSetTimePoint       {0xC4, timePoint};
inline constexpr Row kSetTypeEx          {0xB3, twoBytes};
inline constexpr Row kSetRateEx          {0xC2, rateEntry};
// SetParams builds this payload itself with parameterBlock and sends it under this code.
inline constexpr Row kSetParams          {0xB2, nullptr};  // the parameter block
// This row has no payload builder and is sent through run like the rows that have one.
inline constexpr Row kDelAllRecordEx     {0xC6, nullptr};
inline constexpr Row kRegisterCard       {0xA0, registerCard};
inline constexpr Row kRegisterCardDr     {0xA2, registerCardDr};
inline constexpr Row kChangeCard         {0xC0, changeCard};
inline constexpr Row kUnRegisterCard     {0xC1, cardNumber};
inline constexpr Row kDownloadBlackList  {0xA3, cardNumber};
inline constexpr Row kDelBlackList       {0xA4, cardNumber};
// fixed-length replies
inline constexpr Row kSearchCtrl         {0xAE, byteOfField0};
inline constexpr Row kGetCtrlDatetime    {0xC8, nullptr};
inline constexpr Row kSearchServer       {0xC5, nullptr};
inline constexpr Row kGetNewRecordCount  {0xCB, number32};
inline constexpr Row kGetParams          {0xAC, byteOfField0};
inline constexpr Row kUploadRateEx       {0xC3, nullptr};
inline constexpr Row kGetRegInfoEx       {0xA9, regInfoEx};
// block replies
inline constexpr Row kCollectAll         {0xA6, collectFlag};
inline constexpr Row kCollect            {0xA7, collectFlag};
inline constexpr Row kCollect20          {0xA8, collect20Date};
inline constexpr Row kCollect20Dr        {0xCC, collect20DrNumber};
inline constexpr Row kUploadBlackList25  {0xC7, blacklistFlag};
inline constexpr Row kGetRegInfoX        {0xAA, regInfoX};
// clang-format on
}  // namespace rows

// Fixed reply sizes.
inline constexpr int kSearchCtrlReply = 7;
inline constexpr int kDatetimeReply = 11;
inline constexpr int kSearchServerReply = 6;
// The record count sits in bytes 8..11.
inline constexpr int kRecordCountReply = 13;
// formatParams reads up to byte 138 of these 156.
inline constexpr int kParamsReply = 156;
// formatRates reads bytes 4..259: sixteen entries of 16 bytes.
inline constexpr int kRatesReply = 262;
inline constexpr int kRegInfoHead = 5;

}  // namespace orvi::line5400
