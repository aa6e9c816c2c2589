// The commands of terminal 618 and the operations that are one command
// exchange or one query, as rows.
#pragma once

#include "drivers/pos618/pos618.h"

namespace orvi::pos618 {

namespace cmd {
// Core commands and queries.
inline constexpr uint8_t kSearch = 0xDA;
// frameOf places each code at frame byte 3; the Command and Query rows below refer to these by
// name.
inline constexpr uint8_t kResetCtrl = 0xF1;
inline constexpr uint8_t kSetCtrlID = 0xFC;
inline constexpr uint8_t kSetCtrlDatetime = 0xFB;
inline constexpr uint8_t kSetInterval = 0xDC;
inline constexpr uint8_t kSetICSector = 0xDB;
inline constexpr uint8_t kSetUploadCount = 0xD9;
inline constexpr uint8_t kResetPointer = 0xD6;
inline constexpr uint8_t kResetPointerBlackList = 0xC5;
inline constexpr uint8_t kDelAllRecord = 0xFD;
inline constexpr uint8_t kGetNewRecordCount = 0xE0;
inline constexpr uint8_t kGetUploadCount = 0xD8;
inline constexpr uint8_t kGetPointer = 0xD5;
inline constexpr uint8_t kGetPointerBlackList = 0xC4;
inline constexpr uint8_t kGetInterval = 0xD2;
// Data lists.
inline constexpr uint8_t kDownloadBlackList = 0xF6;
inline constexpr uint8_t kDownloadBlackList1 = 0xC7;
inline constexpr uint8_t kDelBlackList = 0xF4;
inline constexpr uint8_t kDelAllBlackList = 0xF3;
inline constexpr uint8_t kDownloadMenuPrice = 0xDF;
inline constexpr uint8_t kDownloadTime = 0xE5;
inline constexpr uint8_t kSetRate = 0xEC;
inline constexpr uint8_t kDownloadPwd = 0xE9;
inline constexpr uint8_t kSetAdminPwd = 0xF2;
inline constexpr uint8_t kSetType = 0xF7;
inline constexpr uint8_t kSetRation = 0xF8;
inline constexpr uint8_t kSetUpperlimit = 0xFA;
inline constexpr uint8_t kSetUpperlimitOfDay = 0xF9;
inline constexpr uint8_t kUploadTime = 0xE4;
inline constexpr uint8_t kUploadRate = 0xEB;
inline constexpr uint8_t kUploadMenuPrice = 0xDE;
inline constexpr uint8_t kUploadExpenditure = 0xEA;
inline constexpr uint8_t kUploadAllBlackList = 0xE7;
inline constexpr uint8_t kUploadBlackList25 = 0xC6;
// Record read-outs.
inline constexpr uint8_t kUploadRecord = 0xFE;
inline constexpr uint8_t kCollect20 = 0xD7;
inline constexpr uint8_t kUploadRecord10 = 0xCB;
inline constexpr uint8_t kUploadRecord10ex = 0xCE;
}  // namespace cmd

// Attempt budgets (2 ms apart).
inline constexpr int kSearchAttempts = 11;
// Chosen per route with Link::pick for the erase wait in Driver618::command; at 2 ms apart the
// serial budget spans about 120 s of pauses and the converter one about 4 s, and each empty
// converter attempt also re-sends the mark-parity packet.
inline constexpr ByRoute<int> kEraseAttempts{.serial = 60001, .converter = 2001};
inline constexpr int kBlockAttempts = 101;  // head and block together

// Packet sizes of the read-outs.
inline constexpr int kTimePacket = 10;
inline constexpr int kTimeSlots = 4;
inline constexpr int kMenuPacket = 10;
inline constexpr int kMenuEntries = 9;
inline constexpr int kRatePacket = 21;
inline constexpr int kRateEntries = 16;
inline constexpr int kExpenditurePacket = 9;
inline constexpr int kBlackListPacket = 9;
inline constexpr int kItemSize = 5;      // UploadBlackList25Ex: four card bytes and their sum
inline constexpr int kItemText = 9;      // 8 hex digits and ';'
inline constexpr int kRecordPacket = 24;  // address, 0x12, a byte, code, 19-byte body, check
inline constexpr int kRecordBody = 19;
inline constexpr int kBlockRecord = 20;   // body and its check
inline constexpr int kMaxBlockRecords = 255;
inline constexpr int kRecordEntry = 58;   // record line and '|' in the text
inline constexpr int kPacketFailuresInARow = 4;

// Payload builders (payloads618.cpp).
Status noPayload(const Request&, Frame&);
// Each builder appends to a frame that already holds address, marker, LEN and code, so its first
// byte lands at f[4]; a status other than kSuccess makes command return before connecting.
Status newAddress(const Request&, Frame&);
Status hexDatetime(const Request&, Frame&);
Status byteOfThreeDigits(const Request&, Frame&);
Status icSector(const Request&, Frame&);
Status word16(const Request&, Frame&);
Status cardNumber(const Request&, Frame&);
Status menuPrice(const Request&, Frame&);
Status timeSlot(const Request&, Frame&);
Status rate(const Request&, Frame&);
Status cardKey(const Request&, Frame&);
Status adminPassword(const Request&, Frame&);
Status typeValue(const Request&, Frame&);
Status ration(const Request&, Frame&);
Status amount32(const Request&, Frame&);

namespace rows {
// clang-format off
//                                 command                       payload            second reply        check      LEN
inline constexpr Command kResetCtrl            {cmd::kResetCtrl,             noPayload,         Second::Zero};
// Second::NewAddress makes command judge the second reply against f[4], the first payload byte, so
// that reply must come from the address newAddress wrote; Second::Zero, as for kResetCtrl, judges
// it against address 0.
inline constexpr Command kSetCtrlID            {cmd::kSetCtrlID,             newAddress,        Second::NewAddress};
// Any second-reply value other than Zero, NewAddress and LongWait makes command judge the second
// reply against the request's own address.
inline constexpr Command kSetCtrlDatetime      {cmd::kSetCtrlDatetime,       hexDatetime};
inline constexpr Command kSetInterval          {cmd::kSetInterval,           byteOfThreeDigits};
inline constexpr Command kSetICSector          {cmd::kSetICSector,           icSector};
inline constexpr Command kSetUploadCount       {cmd::kSetUploadCount,        word16};
inline constexpr Command kResetPointer         {cmd::kResetPointer,          word16};
inline constexpr Command kResetPointerBlackList{cmd::kResetPointerBlackList, word16};
// LongWait replaces the second reply read with the long erase read bounded by kEraseAttempts.
inline constexpr Command kDelAllRecord         {cmd::kDelAllRecord,          noPayload,         Second::LongWait};

inline constexpr Command kDownloadBlackList    {cmd::kDownloadBlackList,     cardNumber};
inline constexpr Command kDownloadBlackList1   {cmd::kDownloadBlackList1,    cardNumber};
inline constexpr Command kDelBlackList         {cmd::kDelBlackList,          cardNumber};
inline constexpr Command kDelAllBlackList      {cmd::kDelAllBlackList,       noPayload};
inline constexpr Command kDownloadMenuPrice    {cmd::kDownloadMenuPrice,     menuPrice};
inline constexpr Command kDownloadTime         {cmd::kDownloadTime,          timeSlot};
inline constexpr Command kSetRate              {cmd::kSetRate,               rate};
inline constexpr Command kDownloadPwd          {cmd::kDownloadPwd,           cardKey};
inline constexpr Command kSetAdminPwd          {cmd::kSetAdminPwd,           adminPassword};
inline constexpr Command kSetType              {cmd::kSetType,               typeValue};
inline constexpr Command kSetRation            {cmd::kSetRation,             ration};
// A nonzero LEN column is written as is by seal in place of the frame size minus 3, and kSumCheck
// replaces the default check.
inline constexpr Command kSetUpperlimit        {cmd::kSetUpperlimit,         amount32,          Second::Station,    kSumCheck, 8};
inline constexpr Command kSetUpperlimitOfDay   {cmd::kSetUpperlimitOfDay,    amount32,          Second::Station,    kSumCheck, 8};

//                                 command                     packet  text              answered only when good
inline constexpr Query kGetNewRecordCount    {cmd::kGetNewRecordCount,   7,  QueryText::Word5, true};
// With the last column false, every packet is answered, with a reject for a bad one, and the text
// is cleared on failure; true answers only good packets and leaves the text.
inline constexpr Query kGetUploadCount       {cmd::kGetUploadCount,      7,  QueryText::Word5, false};
inline constexpr Query kGetPointer           {cmd::kGetPointer,          7,  QueryText::Word5, false};
inline constexpr Query kGetPointerBlackList  {cmd::kGetPointerBlackList, 7,  QueryText::Word5, false};
// Byte3 prints byte 4 alone as three digits, 0x0F giving "015;".
inline constexpr Query kGetInterval          {cmd::kGetInterval,         6,  QueryText::Byte3, false};
// clang-format on
}  // namespace rows

}  // namespace orvi::pos618
