/*
 * Simulates a type 401 card reader with one card of 16 sectors, each of four 16-byte blocks,
 * talking to a host over a byte stream. onBytes syncs on FF and cuts frames to a length fixed by
 * the command code, then hands each one to onFrame. onFrame logs the frame, checks its sum,
 * applies the silent and refuse switches and dispatches through kCommands. Handlers check the
 * card, the loaded key and the block, then answer with a status and, for reads, a summed data
 * reply through the fault sink. One mutex guards the card, the loaded keys, the frame buffer and
 * the log, which the inspection methods read.
 */
#include "sim/reader401/model401.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvi::sim {

namespace {

constexpr SwitchDoc kSwitches[] = {
    {"uid=0xAABBCCDD", "the card's serial number"},
    {"no-card=1", "no card in the field"},
    {"key-a=HEX12", "key A of every sector (FFFFFFFFFFFF)"},
    {"key-b=HEX12", "key B of every sector (FFFFFFFFFFFF)"},
    {"balance=N", "balance of the 618 value block in value-sector"},
    {"value-sector=S", "sector of the 618 value block (1)"},
    {"card-type=N", "card type byte of the 618 value block (0x01)"},
    {"silent=1", "frames get no reply"},
    {"drop-reply=N", "the N-th reply (status and data count apart) is not sent"},
    {"bad-check=N", "the N-th data reply carries a wrong sum"},
    {"partial=N", "only the first half of the N-th reply is sent"},
    {"reply-delay-ms=N", "every reply comes N ms late (default 0)"},
    {"refuse=CODE", "every command is answered with status CODE (0: off)"},
    {"cut-after=N", "over TCP: the connection is closed right after the N-th reply (partial=N: in its middle)"},
};

// Sum of the bytes modulo 256; it serves both to check incoming frames and to close data replies.
uint8_t sum(const uint8_t* b, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + b[i]);
    return s;
}

// Takes exactly 12 hex digits, two per key byte. On a bad pair it returns false, but the bytes
// already parsed stay written into key.
bool parseKey(const std::string& text, Reader401Model::Key& key) {
    if (text.size() != 12) return false;
    for (size_t i = 0; i < 6; ++i) {
        char* end = nullptr;
        const std::string pair = text.substr(2 * i, 2);
        const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2) return false;
        key[i] = static_cast<uint8_t>(v);
    }
    return true;
}

// A key that fails to parse is ignored, so the default key (or its partly overwritten copy) stays
// in use. The uid is read with base 0, so a 0x prefix works.
Reader401Model::Options fromOptions(const ModelOptions& m) {
    Reader401Model::Options o;
    static_cast<Switches&>(o) = parseSwitches(m);
    if (auto it = m.find("uid"); it != m.end()) o.uid = static_cast<uint32_t>(std::strtoul(it->second.c_str(), nullptr, 0));
    o.card = optionInt(m, "no-card", 0) == 0;
    if (auto it = m.find("key-a"); it != m.end()) parseKey(it->second, o.keyA);
    if (auto it = m.find("key-b"); it != m.end()) parseKey(it->second, o.keyB);
    // Clamped so the balance fits in a non-negative signed 32-bit value.
    o.balance = static_cast<uint32_t>(std::clamp(optionInt(m, "balance", 0), 0L, 0x7FFFFFFFL));
    o.valueSector = static_cast<uint8_t>(optionIn(m, "value-sector", 1, 0, 15));
    o.cardType = static_cast<uint8_t>(optionInt(m, "card-type", 0x01));
    return o;
}

// Reads bytes 0 to 3 as a little-endian signed value, the order that valueBlock writes.
int32_t valueOf(const Reader401Model::Block& b) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// Checks the value layout. Bytes 4 to 7 must be the inverse of bytes 0 to 3, and bytes 8 to 11 a
// copy of them. Bytes 12 and 14 must be equal, and each must be the inverse of bytes 13 and 15.
bool isValueBlock(const Reader401Model::Block& b) {
    for (int i = 0; i < 4; ++i)
        if (b[static_cast<size_t>(i)] != static_cast<uint8_t>(~b[static_cast<size_t>(4 + i)]) ||
            b[static_cast<size_t>(i)] != b[static_cast<size_t>(8 + i)])
            return false;
    return b[12] == b[14] && b[13] == b[15] && b[12] == static_cast<uint8_t>(~b[13]);
}

}  // namespace

Reader401Model::Reader401Model(const ModelOptions& options) : Reader401Model(fromOptions(options)) {}

Reader401Model::Reader401Model(const Options& options) : o_(options) {
    // Every sector trailer (blocks 3, 7, …, 63) starts with key A in bytes 0 to 5, then four fixed
    // bytes, then key B in bytes 10 to 15. authorise compares keys against these bytes.
    for (int s = 0; s < 16; ++s) {
        Block& t = card_[static_cast<size_t>(4 * s + 3)];
        std::copy(o_.keyA.begin(), o_.keyA.end(), t.begin());
        t[6] = 0xFF;
        t[7] = 0x07;
        t[8] = 0x80;
        t[9] = 0x69;
        std::copy(o_.keyB.begin(), o_.keyB.end(), t.begin() + 10);
    }
    // Block 0: serial number, its XOR, maker bytes.
    Block& b0 = card_[0];
    // The serial number is stored big-endian. For uid 0xAABBCCDD, bytes 0 to 3 are AA BB CC DD,
    // and byte 4 is AA^BB^CC^DD = 00.
    for (int i = 0; i < 4; ++i) b0[static_cast<size_t>(i)] = static_cast<uint8_t>(o_.uid >> (24 - 8 * i));
    b0[4] = static_cast<uint8_t>(b0[0] ^ b0[1] ^ b0[2] ^ b0[3]);
    b0[5] = 0x08;
    b0[6] = 0x04;
    // Value sector 0 leaves the card without the 618 block.
    if (o_.valueSector > 0)
        card_[static_cast<size_t>(4 * o_.valueSector)] = valueBlock618(o_.balance, o_.cardType, {0x26, 0x12, 0x31});
}

std::span<const SwitchDoc> Reader401Model::switches() const { return kSwitches; }

// The balance is big-endian, followed by the XOR of its four bytes, the card type and the three
// period bytes. Byte 15 is the XOR of bytes 5 to 14. Bytes 12 to 15 are never a byte and its
// inverse, so isValueBlock always rejects this layout: B1, B4 and B5 answer kNotWritable on it
// until B2 rewrites the block.
Reader401Model::Block Reader401Model::valueBlock618(uint32_t balance, uint8_t cardType, std::array<uint8_t, 3> period) {
    Block b{};
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(balance >> (24 - 8 * i));
    b[4] = static_cast<uint8_t>(b[0] ^ b[1] ^ b[2] ^ b[3]);
    b[5] = cardType;
    std::copy(period.begin(), period.end(), b.begin() + 6);
    uint8_t x = 0;
    for (size_t i = 5; i <= 14; ++i) x ^= b[i];
    b[15] = x;
    return b;
}

// Example: value 100 in block 5 gives 64 00 00 00 9B FF FF FF 64 00 00 00 05 FA 05 FA.
Reader401Model::Block Reader401Model::valueBlock(int32_t value, uint8_t block) {
    Block b{};
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = static_cast<uint8_t>(v >> (8 * i));
        b[static_cast<size_t>(i)] = byte;
        b[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(~byte);
        b[static_cast<size_t>(8 + i)] = byte;
    }
    b[12] = b[14] = block;
    b[13] = b[15] = static_cast<uint8_t>(~block);
    return b;
}

Reader401Model::Block Reader401Model::block(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // at() checks the index, so a bad index throws instead of touching memory outside the card.
    return card_.at(static_cast<size_t>(index));
}

void Reader401Model::setBlock(int index, const Block& b) {
    std::lock_guard<std::mutex> lock(mutex_);
    card_.at(static_cast<size_t>(index)) = b;
}

// The key out-parameter may be null when the caller only asks whether a key is loaded.
bool Reader401Model::keyLoaded(int sector, uint8_t keyType, Key* key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = loaded_.find({sector, keyType});
    if (it == loaded_.end()) return false;
    if (key) *key = it->second;
    return true;
}

std::vector<std::vector<uint8_t>> Reader401Model::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

int Reader401Model::framesWithCommand(uint8_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (auto& f : frames_) n += f.size() > 1 && f[1] == code;
    return n;
}

void Reader401Model::onConnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops a half-received frame so that a new connection starts in sync. Loaded keys and the
    // card are kept.
    frame_.clear();
}

// Total frame length, counting the FF start byte, the code and the trailing sum. A result of 0
// marks a code the reader does not know.
size_t Reader401Model::frameSize(uint8_t code) {
    switch (code) {
        case 0xB3:
        case 0xBA:
            return 3;
        case 0xB1:
        case 0xB6:
            return 5;
        case 0xB2:
            return 9;
        case 0xB4:
        case 0xB5:
            return 10;
        case 0xB7:
            return 21;
        case 0xB8:
            return 11;
        default:
            return 0;
    }
}

void Reader401Model::onBytes(const uint8_t* bytes, size_t n, Parity, ReplySink& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < n; ++i) {
        // Bytes before an FF start are skipped. Frames may span several calls, because frame_
        // keeps the partial frame between them.
        if (frame_.empty() && bytes[i] != 0xFF) continue;
        frame_.push_back(bytes[i]);
        if (frame_.size() < 2) continue;
        const size_t size = frameSize(frame_[1]);
        // An unknown code drops the frame, and the search for the next FF starts over. A second FF
        // right after the first is taken as the code and dropped along with it.
        if (size == 0) {
            frame_.clear();
            continue;
        }
        if (frame_.size() == size) {
            auto f = frame_;
            frame_.clear();
            onFrame(f, out);
        }
    }
}

void Reader401Model::send(ReplySink& out, std::vector<uint8_t> bytes) { sink_.send(out, std::move(bytes)); }

// A data reply is the bare bytes plus their sum. dataReplies_ counts these replies for the
// bad-check switch, which flips bits of the sum on the N-th one.
void Reader401Model::data(ReplySink& out, const uint8_t* bytes, size_t n) {
    std::vector<uint8_t> d(bytes, bytes + n);
    uint8_t s = sum(bytes, n);
    if (FaultSink::countNth(dataReplies_, o_.badCheck)) s ^= 0x5A;
    d.push_back(s);
    send(out, d);
}

// Block 9, for example, lies in sector 2. It needs a key loaded for sector 2 with the same key
// type, equal to bytes 0 to 5 (type 60) or bytes 10 to 15 (type 61) of trailer block 11. The
// comparison uses the current trailer, so writing a trailer changes the keys that later accesses
// need.
uint8_t Reader401Model::authorise(int block, uint8_t keyType) const {
    if (!o_.card) return kNoCard;
    if (block < 0 || block > 63 || (keyType != 0x60 && keyType != 0x61)) return kBadParam;
    const int sector = block / 4;
    auto it = loaded_.find({sector, keyType});
    if (it == loaded_.end()) return kAuth;
    const Block& t = card_[static_cast<size_t>(4 * sector + 3)];
    const size_t at = keyType == 0x60 ? 0 : 10;
    return std::equal(it->second.begin(), it->second.end(), t.begin() + static_cast<long>(at)) ? kDone : kAuth;
}

struct Reader401Model::Call {
    const std::vector<uint8_t>& f;
    uint8_t code;
    ReplySink& out;
};

const CommandRow<Reader401Model::Handler> Reader401Model::kCommands[] = {
    {0xBA, &Reader401Model::findCard},   {0xB3, &Reader401Model::readSerial}, {0xB8, &Reader401Model::loadKey},
    {0xB6, &Reader401Model::readBlock},  {0xB1, &Reader401Model::readBlock},  {0xB7, &Reader401Model::writeBlock},
    {0xB2, &Reader401Model::initValue},  {0xB4, &Reader401Model::changeValue}, {0xB5, &Reader401Model::changeValue},
};

// Every complete frame is logged, even when silent or wrongly summed.
void Reader401Model::onFrame(const std::vector<uint8_t>& f, ReplySink& out) {
    frames_.push_back(f);
    if (o_.silent) return;
    const uint8_t code = f[1];
    // The sum covers the code through the byte before the sum, without the FF. So FF BA BA is a
    // valid find-card frame. A bad sum takes precedence over refuse.
    if (sum(f.data() + 1, f.size() - 2) != f.back()) return status(out, code, kFrameSum);
    if (o_.refuse) return status(out, code, o_.refuse);
    Call c{f, code, out};
    // A code missing from the table gets no reply.
    if (const Handler* h = findCommand(kCommands, code)) (this->**h)(c);
}

void Reader401Model::findCard(Call& c) { status(c.out, c.code, o_.card ? kDone : kNoCard); }

void Reader401Model::readSerial(Call& c) {
    if (!o_.card) return status(c.out, c.code, kNoCard);
    status(c.out, c.code, kDone);
    data(c.out, card_[0].data(), 4);
}

// The key is stored without checking for a card or comparing it to the trailer; that comparison
// happens in authorise. Loading again for the same sector and type replaces the earlier key.
void Reader401Model::loadKey(Call& c) {
    const uint8_t key = c.f[2], sector = c.f[3];
    if ((key != 0x60 && key != 0x61) || sector > 15) return status(c.out, c.code, kBadParam);
    Key k;
    std::copy(c.f.begin() + 4, c.f.begin() + 10, k.begin());
    loaded_[{sector, key}] = k;
    status(c.out, c.code, kDone);
}

// B6 reads a block's 16 bytes, B1 a value block's value.
void Reader401Model::readBlock(Call& c) {
    const int block = c.f[2];
    if (uint8_t st = authorise(block, c.f[3]); st != kDone) return status(c.out, c.code, st);
    Block b = card_[static_cast<size_t>(block)];
    // Blanks key A in the copy only, not on the card.
    if (block % 4 == 3) std::fill(b.begin(), b.begin() + 6, 0x00);  // key A never reads back
    if (c.code == 0xB1 && !isValueBlock(b)) return status(c.out, c.code, kNotWritable);
    status(c.out, c.code, kDone);
    // For B1 this is the first four bytes, the little-endian value.
    data(c.out, b.data(), c.code == 0xB6 ? 16 : 4);
}

void Reader401Model::writeBlock(Call& c) {
    const int block = c.f[2];
    // The key type follows the 16 data bytes in the frame FF B7 block data keytype sum.
    if (uint8_t st = authorise(block, c.f[19]); st != kDone) return status(c.out, c.code, st);
    // Block 0 is refused only after authorisation succeeds, so a wrong key still reports kAuth.
    // Trailers may be written.
    if (block == 0) return status(c.out, c.code, kNotWritable);
    std::copy(c.f.begin() + 3, c.f.begin() + 19, card_[static_cast<size_t>(block)].begin());
    status(c.out, c.code, kDone);
}

void Reader401Model::initValue(Call& c) {
    const auto& f = c.f;
    const int block = f[2];
    if (uint8_t st = authorise(block, f[7]); st != kDone) return status(c.out, c.code, st);
    if (block == 0 || block % 4 == 3) return status(c.out, c.code, kNotWritable);
    // The frame is FF B2 block v0 v1 v2 v3 keytype sum, and the value is little-endian.
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(f[3]) | static_cast<uint32_t>(f[4]) << 8 |
                                           static_cast<uint32_t>(f[5]) << 16 | static_cast<uint32_t>(f[6]) << 24);
    card_[static_cast<size_t>(block)] = valueBlock(v, static_cast<uint8_t>(block));
    status(c.out, c.code, kDone);
}

// B4 adds to a value block (mode C1), B5 takes from it (mode C0).
void Reader401Model::changeValue(Call& c) {
    const auto& f = c.f;
    const int block = f[3];
    if (uint8_t st = authorise(block, f[8]); st != kDone) return status(c.out, c.code, st);
    Block& b = card_[static_cast<size_t>(block)];
    // The mode byte must match the command (C1 with B4, C0 with B5). A mismatch, a non-value
    // block, block 0 or a trailer answers kNotWritable.
    if (block == 0 || block % 4 == 3 || !isValueBlock(b) || f[2] != (c.code == 0xB4 ? 0xC1 : 0xC0))
        return status(c.out, c.code, kNotWritable);
    const uint32_t delta = static_cast<uint32_t>(f[4]) | static_cast<uint32_t>(f[5]) << 8 |
                           static_cast<uint32_t>(f[6]) << 16 | static_cast<uint32_t>(f[7]) << 24;
    const uint32_t v = static_cast<uint32_t>(valueOf(b));
    // The unsigned arithmetic wraps, so taking 10 from 5 stores -5. The block is rebuilt with its
    // own address in bytes 12 to 15.
    b = valueBlock(static_cast<int32_t>(c.code == 0xB4 ? v + delta : v - delta), static_cast<uint8_t>(block));
    status(c.out, c.code, kDone);
}

std::shared_ptr<DeviceModel> makeReader401Model(int type, const ModelOptions& options) {
    // Returns null for any other type number.
    if (type != 401) return nullptr;
    return std::make_shared<Reader401Model>(options);
}

}  // namespace orvi::sim
