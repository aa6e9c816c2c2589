// Reader 401: the request frame, the status and data replies, the
// single-command operations, the key change of a sector, the 3200 block
// layout and the value block of the 618 terminal's cards.
#include <cstdlib>
#include <string_view>

#include "drivers/reader401/reader401.h"
#include "kit/fields.h"

namespace orvi {

using namespace reader401;

namespace reader401 {

Status readerStatus(uint8_t byte, Request& rb) {
    if (byte == kSuccess || byte >= kRecordsBase) {
        rb.setHex(&byte, 1);
        return kRejected;
    }
    return static_cast<Status>(byte);
}

namespace {


// The character at pos of the text; NUL past its end (what the buffer
// holds after the text's NUL is not part of the request).
char charAt(const Request& rb, size_t pos) {
    const std::string_view t = rb.textString();
    return pos < t.size() ? t[pos] : '\0';
}

// count bytes from 2 * count hex characters at pos; false when one is
// missing or not hex (a short key or block would be written wrong).
bool hexBytes(const Request& rb, size_t pos, size_t count, uint8_t* out) {
    for (size_t i = 0; i < 2 * count; ++i)
        if (!fields::isHex(charAt(rb, pos + i))) return false;
    for (size_t i = 0; i < count; ++i) out[i] = fields::hexPair(rb, pos + 2 * i);
    return true;
}

// A block, sector or similar number: positions pos, pos+1 by the standard
// conversion, as an unsigned byte.
uint8_t number(const Request& rb, size_t pos) { return fields::twoDigits(rb.textString(), pos); }

// A whole number of up to len characters at pos by the standard conversion.
long wholeNumber(const Request& rb, size_t pos, size_t len) {
    const std::string_view t = rb.textString();
    const std::string_view f = pos < t.size() ? t.substr(pos, len) : std::string_view{};
    return boundedAtoi(f.data(), f.size());
}

// The key type byte of a character: A 60, B 61, anything else 00.
uint8_t keyType(char c) {
    if (c == 'A' || c == 'a') return kKeyA;
    if (c == 'B' || c == 'b') return kKeyB;
    return 0x00;
}

bool blockOf(const Request& rb, uint8_t& block) {
    block = number(rb, 0);
    return block <= kMaxBlock;
}

Status noParams(const Request&, Frame&) { return kSuccess; }

// block, key type
Status blockKey(const Request& rb, Frame& f) {
    uint8_t block = 0;
    if (!blockOf(rb, block)) return kInvalidRequest;
    f.put(block);
    f.put(keyType(charAt(rb, 3)));
    return kSuccess;
}

// [prefix,] block, 4 value bytes, key type
Status valueParams(const Request& rb, Frame& f, int prefix) {
    uint8_t block = 0, value[4];
    if (!blockOf(rb, block) || !hexBytes(rb, 5, 4, value)) return kInvalidRequest;
    if (prefix >= 0) f.put(static_cast<uint8_t>(prefix));
    f.put(block);
    for (uint8_t b : value) f.put(b);
    f.put(keyType(charAt(rb, 3)));
    return kSuccess;
}
Status writeValue(const Request& rb, Frame& f) { return valueParams(rb, f, -1); }
Status increment(const Request& rb, Frame& f) { return valueParams(rb, f, 0xC1); }
Status decrement(const Request& rb, Frame& f) { return valueParams(rb, f, 0xC0); }

// block, 16 data bytes, key type
Status writeBlockParams(const Request& rb, Frame& f) {
    uint8_t block = 0, data[kBlockSize];
    if (!blockOf(rb, block) || !hexBytes(rb, 5, kBlockSize, data)) return kInvalidRequest;
    f.put(block);
    for (uint8_t b : data) f.put(b);
    f.put(keyType(charAt(rb, 3)));
    return kSuccess;
}

// key type, sector, 6 key bytes; a key letter other than A or B is refused.
Status loadPassword(const Request& rb, Frame& f) {
    const uint8_t key = keyType(charAt(rb, 0));
    const uint8_t sector = number(rb, 2);
    uint8_t bytes[6];
    if (key == 0x00 || sector > kMaxSector || !hexBytes(rb, 5, 6, bytes)) return kInvalidRequest;
    f.put(key);
    f.put(sector);
    for (uint8_t b : bytes) f.put(b);
    return kSuccess;
}

// clang-format off
//                                   code  parameters        data  attempts pause wrong echo
constexpr Command kSearchCard       {0xBA, noParams,          0,    401,     2,   kNoEcho401};
constexpr Command kGetSerialNumber  {0xB3, noParams,          4,    201,     1,   kCommFailure};
constexpr Command kReadValue        {0xB1, blockKey,          4,    401,     2,   kCommFailure};
constexpr Command kWriteValue       {0xB2, writeValue,        0,    401,     2,   kCommFailure};
constexpr Command kIncrement        {0xB4, increment,         0,    401,     2,   kCommFailure};
constexpr Command kDecrement        {0xB5, decrement,         0,    401,     2,   kCommFailure};
constexpr Command kReadBlock        {0xB6, blockKey,         16,    401,     2,   kCommFailure};
constexpr Command kWriteBlock       {0xB7, writeBlockParams,  0,    401,     2,   kCommFailure};
constexpr Command kLoadPassword     {0xB8, loadPassword,      0,    401,     2,   kCommFailure};
// clang-format on

Frame frameOf(uint8_t code) {
    Frame f;
    f.put(kStart);
    f.put(code);
    return f;
}

// The sum from the command on: the FF start byte is not counted.
void seal(Frame& f) { f.seal(kCheck, 0, 1); }

// The 618 value block: balance (bytes 0..3, most significant first) and
// its XOR in byte 4; byte 15 the XOR of bytes 5..14.
constexpr uint32_t kMaxBalance = 999999;

uint32_t balanceOf(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           b[3];
}

uint8_t xorRange(const uint8_t* b, size_t from, size_t to) { return check::xorOf(b + from, to - from + 1); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

}  // namespace reader401

Status Driver401::exchange(Link& link, const Frame& f, const Command& c, reads::Budget& budget, uint8_t* data,
                           Request& rb) {
    if (f.overflowed()) return kInvalidRequest;
    if (!link.write(f.data(), f.count()).complete(f.count())) return kWriteIncomplete;
    uint8_t status[2] = {};
    if (!budget.whole(link, status, 2)) return kNoDeviceReply;
    if (status[0] != c.code) return c.wrongEcho;
    if (status[1] != 0) return readerStatus(status[1], rb);
    if (c.dataSize == 0) return kSuccess;
    uint8_t reply[kBlockSize + 1] = {};
    if (!budget.whole(link, reply, c.dataSize + 1)) return kNoDeviceReply;
    if (kCheck(reply, c.dataSize) != reply[c.dataSize]) return kCheckError;
    for (int i = 0; i < c.dataSize; ++i) data[i] = reply[i];
    return kSuccess;
}

Status Driver401::run(const Command& c, Request& rb, uint8_t* data) {
    auto [l, started] = start(rb, kOpening);
    if (started != kSuccess) return started;
    Frame f = frameOf(c.code);
    if (Status s = c.params(rb, f); s != kSuccess) return s;
    seal(f);
    reads::Budget budget(c.attempts, c.pauseMs);
    return exchange(l, f, c, budget, data, rb);
}

Status Driver401::readBlock(Link& link, uint8_t block, uint8_t key, reads::Budget& budget, Block& data, Request& rb) {
    Frame f = frameOf(kReadBlock.code);
    f.put(block);
    f.put(key);
    seal(f);
    return exchange(link, f, kReadBlock, budget, data.data(), rb);
}

Status Driver401::writeBlock(Link& link, uint8_t block, uint8_t key, const Block& data, reads::Budget& budget,
                             Request& rb) {
    Frame f = frameOf(kWriteBlock.code);
    f.put(block);
    for (uint8_t b : data) f.put(b);
    f.put(key);
    seal(f);
    return exchange(link, f, kWriteBlock, budget, nullptr, rb);
}

// --- single commands ------------------------------------------------------------

Status Driver401::SearchCard(Request& rb) { return run(kSearchCard, rb, nullptr); }
Status Driver401::RWWriteValue(Request& rb) { return run(kWriteValue, rb, nullptr); }
Status Driver401::RWIncrement(Request& rb) { return run(kIncrement, rb, nullptr); }
Status Driver401::RWDecrement(Request& rb) { return run(kDecrement, rb, nullptr); }
Status Driver401::RWWriteBlock(Request& rb) { return run(kWriteBlock, rb, nullptr); }
Status Driver401::RWLoadPassword(Request& rb) { return run(kLoadPassword, rb, nullptr); }

Status Driver401::RWGetSerialNumber(Request& rb) {
    uint8_t data[4];
    Status s = run(kGetSerialNumber, rb, data);
    if (s == kSuccess) rb.setHex(data, 4);
    return s;
}

Status Driver401::RWReadValue(Request& rb) {
    uint8_t data[4];
    Status s = run(kReadValue, rb, data);
    if (s == kSuccess) rb.setHex(data, 4);
    return s;
}

Status Driver401::RWReadBlock(Request& rb) {
    uint8_t data[kBlockSize];
    Status s = run(kReadBlock, rb, data);
    if (s == kSuccess) rb.setHex(data, kBlockSize);
    return s;
}

// --- the 3200 block layout ----------------------------------------------------------

// Bytes 0..3 from 8 hex digits at 5, byte 4 the character at 14, bytes
// 5..12 the characters from 16 up to ';' (at most 8, then spaces), byte 13
// the sum of bytes 0..12, bytes 14 and 15 zero.
Status Driver401::RWWriteBlock3200(Request& rb) {
    auto [l, started] = start(rb, kOpening);
    if (started != kSuccess) return started;
    uint8_t block = 0;
    Block data{};
    if (!blockOf(rb, block) || !hexBytes(rb, 5, 4, data.data())) return kInvalidRequest;
    data[4] = static_cast<uint8_t>(charAt(rb, 14));
    size_t n = 0;
    for (; n < 8; ++n) {
        const char c = charAt(rb, 16 + n);
        if (c == ';' || c == '\0') break;
        data[5 + n] = static_cast<uint8_t>(c);
    }
    for (; n < 8; ++n) data[5 + n] = 0x20;
    data[13] = kCheck(data.data(), 13);
    reads::Budget budget(kWriteBlock.attempts, kWriteBlock.pauseMs);
    return writeBlock(l, block, keyType(charAt(rb, 3)), data, budget, rb);
}

// Bytes 0..3 as hex, ';', byte 4, ';', bytes 5..12, ';'; byte 13 checked
// first. A 00 byte (not a character the layout writes) shows as a space so
// that the text is never cut.
Status Driver401::RWReadBlock3200(Request& rb) {
    uint8_t data[kBlockSize];
    if (Status s = run(kReadBlock, rb, data); s != kSuccess) return s;
    if (kCheck(data, 13) != data[13]) return kCheckError;
    rb.setHex(data, 4);
    char* t = rb.text();
    auto shown = [](uint8_t b) { return b == 0 ? ' ' : static_cast<char>(b); };
    t[8] = ';';
    t[9] = shown(data[4]);
    t[10] = ';';
    for (int i = 0; i < 8; ++i) t[11 + i] = shown(data[5 + i]);
    t[19] = ';';
    return kSuccess;
}

// --- the key of a sector ------------------------------------------------------------

Status Driver401::RWModifyPwd(Request& rb) {
    auto [l, started] = start(rb, kOpening);
    if (started != kSuccess) return started;
    const uint8_t sector = number(rb, 0);
    const uint8_t key = keyType(charAt(rb, 3));
    Block trailer{};
    if (sector > kMaxSector || !hexBytes(rb, 5, 6, trailer.data())) return kInvalidRequest;
    for (size_t i = 0; i < kTrailerAccess.size(); ++i) trailer[6 + i] = kTrailerAccess[i];
    for (size_t i = 0; i < kTrailerKeyB.size(); ++i) trailer[10 + i] = kTrailerKeyB[i];
    const uint8_t block = static_cast<uint8_t>(4 * sector + 3);

    // The read shows that the key opens the sector; what it read is not used.
    reads::Budget budget(kReadBlock.attempts, kReadBlock.pauseMs);
    Block current{};
    if (Status s = readBlock(l, block, key, budget, current, rb); s != kSuccess) return s;
    return writeBlock(l, block, key, trailer, budget, rb);
}

// --- the value block of the 618 terminal's cards ---------------------------------------

template <typename Change>
Status Driver401::updateValueBlock(Link& l, Request& rb, uint8_t sector, uint8_t key, Change change) {
    const uint8_t block = static_cast<uint8_t>(4 * sector);
    Block data{};
    reads::Budget readBudget(kReadBlock.attempts, kReadBlock.pauseMs);
    if (Status s = readBlock(l, block, key, readBudget, data, rb); s != kSuccess) return s;
    if (Status s = change(data); s != kSuccess) return s;
    reads::Budget writeBudget(kWriteBlock.attempts, kWriteBlock.pauseMs);
    return writeBlock(l, block, key, data, writeBudget, rb);
}

Status Driver401::RWWriteMoney618(Request& rb) {
    auto [l, started] = start(rb, kOpening);
    if (started != kSuccess) return started;
    const uint8_t sector = number(rb, 0);
    if (sector > kMaxSector) return kInvalidRequest;
    // Six digits at most: a seventh would be cut off the amount.
    const long amount = wholeNumber(rb, 5, 6);
    if (amount < 0 || amount > static_cast<long>(kMaxBalance) || isDigit(charAt(rb, 11))) return kAmountRange;
    return updateValueBlock(l, rb, sector, keyType(charAt(rb, 3)), [&](Block& b) -> Status {
        if (xorRange(b.data(), 0, 3) != b[4]) return kCheckError;
        const uint32_t balance = balanceOf(b.data());
        if (balance > kMaxBalance) return kAmountRange;
        const uint32_t sum = balance + static_cast<uint32_t>(amount);
        if (sum > kMaxBalance) return kAmountRange;
        for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (24 - 8 * i));
        b[4] = xorRange(b.data(), 0, 3);
        return kSuccess;
    });
}

Status Driver401::RWSetPeriod618(Request& rb) {
    auto [l, started] = start(rb, kOpening);
    if (started != kSuccess) return started;
    const uint8_t sector = number(rb, 0);
    uint8_t period[3];
    if (sector > kMaxSector || !hexBytes(rb, 5, 3, period)) return kInvalidRequest;
    return updateValueBlock(l, rb, sector, keyType(charAt(rb, 3)), [&](Block& b) -> Status {
        for (int i = 0; i < 3; ++i) b[static_cast<size_t>(6 + i)] = period[i];
        b[15] = xorRange(b.data(), 5, 14);
        return kSuccess;
    });
}

Status Driver401::RWSetCardType618(Request& rb) {
    auto [l, started] = start(rb, kOpening);
    if (started != kSuccess) return started;
    const uint8_t sector = number(rb, 0);
    const long type = wholeNumber(rb, 5, 2);
    // Two decimal digits fill the byte; 100 and above do not fit.
    if (sector > kMaxSector || type < 0 || type > 99 || isDigit(charAt(rb, 7))) return kInvalidRequest;
    const uint8_t stored = static_cast<uint8_t>((type / 10) << 4 | (type % 10));
    return updateValueBlock(l, rb, sector, keyType(charAt(rb, 3)), [&](Block& b) -> Status {
        // The check byte follows the change of byte 5 alone, so that a block
        // that did not check before does not check after.
        b[15] ^= b[5] ^ stored;
        b[5] = stored;
        return kSuccess;
    });
}

}  // namespace orvi
