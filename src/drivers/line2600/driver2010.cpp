// Type 2010: nine operations with their own command bytes and payloads
// (rows of rows.h); everything else is line 2600's.
#include "drivers/line2600/rows.h"

namespace orvi {

using namespace line2600;

namespace line2600 {

namespace {

// Appends count bytes, one for each two-character hex pair starting at text offset from. For
// example, hexPairs(r, 0, 7, f) reads offsets 0, 2, …, 12, which covers fourteen characters.
void hexPairs(const Request& rb, size_t from, int count, Frame& f) {
    for (int i = 0; i < count; ++i) f.put(fields::hexPair(rb, from + 2 * static_cast<size_t>(i)));
}

// Field 0: the card number, its first eight characters in decimal.
bool cardNumber2010(std::string_view field, uint32_t& card) {
    // An empty field makes each caller return kInvalidRequest. Only the first eight characters are
    // passed on, so "123456789" contributes "12345678".
    if (field.empty()) return false;
    std::string_view digits = field.substr(0, 8);
    card = static_cast<uint32_t>(boundedAtoi(digits.data(), digits.size()) & 0xFFFFFFFF);
    return true;
}

}  // namespace

Status hexDatetime2010(const Request& r, uint8_t, Frame& f) {
    hexPairs(r, 0, 7, f);
    return kSuccess;
}

Status resetCtrl2010(const Request& r, uint8_t, Frame& f) {
    hexPairs(r, 0, 7, f);
    // Eleven bytes in all: seven pairs from characters 0 to 13, the two-digit value at 15, then
    // three pairs from 18 to 23. Characters 14 and 17 are not read.
    f.put(fields::twoDigits(r, 15));
    hexPairs(r, 18, 3, f);
    return kSuccess;
}

Status registerCard2010(const Request& r, uint8_t address, Frame& f) {
    fields::Cursor c(r.textString());
    uint32_t card = 0;
    if (!cardNumber2010(c.next(), card)) return kInvalidRequest;
    std::string_view flag = c.next();
    if (flag.empty()) return kInvalidRequest;
    std::string_view text = c.next().substr(0, 10);
    f.put(address);
    // A flag of "0" gives 0x00, and any other non-empty flag gives 0x01. The third field is cut or
    // space-padded to exactly ten bytes, so a missing text becomes ten spaces after the address,
    // flag and card.
    f.put(flag == "0" ? 0x00 : 0x01);
    f.put32(card);
    for (size_t i = 0; i < 10; ++i) f.put(i < text.size() ? static_cast<uint8_t>(text[i]) : 0x20);
    return kSuccess;
}

Status unRegisterCard2010(const Request& r, uint8_t address, Frame& f) {
    uint32_t card = 0;
    // Only the first field is read; anything after it is ignored.
    if (!cardNumber2010(fields::Cursor(r.textString()).next(), card)) return kInvalidRequest;
    f.put(address);
    f.put32(card);
    return kSuccess;
}

}  // namespace line2600

Status Driver2010::SetCtrlDatetime(Request& rb) { return run(rows::kSetCtrlDatetime2010, rb); }
Status Driver2010::SetInterval(Request& rb) { return run(rows::kSetInterval2010, rb); }
Status Driver2010::ResetCtrl(Request& rb) { return run(rows::kResetCtrl2010, rb); }
Status Driver2010::RegisterCard(Request& rb) { return run(rows::kRegisterCard2010, rb); }
Status Driver2010::UnRegisterCard(Request& rb) { return run(rows::kUnRegisterCard2010, rb); }
Status Driver2010::TestDevice(Request& rb) { return testDevice(rb, cmd::kTestDevice2010); }
Status Driver2010::GetDeviceState(Request& rb) { return getDeviceState(rb, cmd::kGetDeviceState2010); }
Status Driver2010::DeleteAllCommMsgEx(Request& rb) { return run(rows::kDeleteAllCommMsg2010, rb); }
Status Driver2010::DownLoadCommMsgEx(Request& rb) {
    return downloadMessage(rb, MessageTable::Common, cmd::kDownLoadCommMsg2010);
}

}  // namespace orvi
