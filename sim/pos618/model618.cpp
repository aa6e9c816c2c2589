/*
 * Simulates type-618 POS terminals on a bus with one or more stations. onBytes finds frames by
 * marker, length and check (XOR, or an additive sum for codes FA and F9). It uses the ninth bit
 * when the line has one and can recover a frame whose address byte was lost. onFrame routes each
 * frame for a known station to command, or for CC, EE and C1 to the transfer in progress. Commands
 * reply accepted then done, or start a query, a packet-by-packet transfer or a block that the
 * host's acknowledgements advance, and all output goes through emit and FaultSink under the mutex.
 */
#include "sim/pos618/model618.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvi::sim {

namespace {

// BB is accepted and CC serves both as the done reply and as the host's acknowledgement. EE is a
// rejection, C1 a block acknowledgement, and 5A the code that foreign-code puts in a packet; no
// frame may exceed 64 bytes.
constexpr uint8_t kMarker = 0x12;
constexpr uint8_t kAccepted = 0xBB;
constexpr uint8_t kDone = 0xCC;
constexpr uint8_t kAck = 0xCC;
constexpr uint8_t kReject = 0xEE;
constexpr uint8_t kBlockAck = 0xC1;
constexpr uint8_t kForeign = 0x5A;
constexpr size_t kMaxFrame = 64;

uint8_t xorOf(const uint8_t* b, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= b[i];
    return x;
}

// Sum modulo 256: 0xF0 + 0x20 gives 0x10.
uint8_t sumOf(const uint8_t* b, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x = static_cast<uint8_t>(x + b[i]);
    return x;
}

// Only these two codes, used by setUpperLimit and setUpperLimitOfDay, carry a sum check instead of
// XOR.
bool sumChecked(uint8_t code) { return code == 0xFA || code == 0xF9; }

// block is 12 within 1..255 because the block head carries the count as a one-byte code. erase-ms
// is 300 within 0..600000, and foreign-code is 0 unless given.
Pos618Model::Options fromOptions(const ModelOptions& m) {
    Pos618Model::Options o;
    static_cast<Switches&>(o) = parseSwitches(m, {0, 255});
    o.blacklist = static_cast<size_t>(optionIn(m, "blacklist", 0, 0, 65535));
    o.block = static_cast<int>(optionIn(m, "block", 12, 1, 255));
    o.expenditure = static_cast<int32_t>(optionInt(m, "expenditure", 0));
    o.eraseMs = static_cast<uint32_t>(optionIn(m, "erase-ms", 300, 0, 600000));
    o.foreignCode = optionInt(m, "foreign-code", 0);
    return o;
}

constexpr SwitchDoc kSwitches[] = {
    {"stations=A,B,...", "station addresses on the bus (default 1)"},
    {"records=N", "records in the transaction store (0)"},
    {"blacklist=N", "blocked cards in the list (0)"},
    {"block=N", "records per block of UploadRecord10 (12, at most 255)"},
    {"expenditure=N", "the expenditure value (0)"},
    {"erase-ms=N", "time a full erase takes (300)"},
    {"silent=1", "the terminal answers nothing"},
    {"drop-reply=N", "the N-th message (reply, packet, head, block) is not sent"},
    {"bad-check=N", "the N-th message carries a wrong check byte"},
    {"partial=N", "only the first half of the N-th message is sent"},
    {"reply-delay-ms=N", "every message comes N ms late"},
    {"refuse=CODE", "commands are refused with this code (0: off)"},
    {"wrong-station=1", "replies name the next station address"},
    {"stall-after=N", "the terminal stops handing out records after N records"},
    {"cut-after=N", "over TCP: the connection is closed right after the N-th message (partial=N: in its middle)"},
    {"foreign-code=N", "the N-th message, when a data packet, carries the code 5A"},
};

}  // namespace

Pos618Model::Pos618Model(const ModelOptions& options) : Pos618Model(fromOptions(options)) {}

// All set-up goes through setOptions, which takes the lock itself.
Pos618Model::Pos618Model(const Options& options) { setOptions(options); }

std::span<const SwitchDoc> Pos618Model::switches() const { return kSwitches; }

// Rebuilds each station from scratch, so every address gets the same generated records, blacklist
// and expenditure. The input buffer, the parity tracking and any transfer are dropped.
void Pos618Model::setOptions(const Options& o) {
    std::lock_guard<std::mutex> lock(mutex_);
    o_ = o;
    stations_.reset(o.stations, [&](uint8_t a) {
        Station s;
        s.address = a;
        for (size_t i = 0; i < o.records; ++i) s.records.push_back(recordAt(i));
        for (size_t i = 0; i < o.blacklist; ++i) s.blacklist.push_back(cardAt(i));
        s.expenditure = o.expenditure;
        return s;
    });
    pending_.clear();
    lastParity_ = Parity::None;
    xfer_ = Xfer::None;
}

// A 19-byte record body: serial i+1 (4 bytes), 1+i mod 200, 12 34, i (2 bytes), amount 1000+37i (4
// bytes), a date word, a time word and i again. For i = 0 the date is 26<<9 | 1<<5 | 1 = 0x3421,
// the time 0 and the amount 0x000003E8.
Pos618Model::Body Pos618Model::recordAt(size_t i) {
    const uint32_t serial = static_cast<uint32_t>(i + 1);
    const uint32_t amount = static_cast<uint32_t>(1000 + 37 * i);
    const unsigned year = 26 + i % 10, month = 1 + i % 12, day = 1 + i % 28;
    const unsigned date = year << 9 | month << 5 | day;
    const unsigned hour = i % 24, minute = (i * 7) % 60, half = (i * 3) % 30;
    const unsigned time = hour << 11 | minute << 5 | half;
    return {static_cast<uint8_t>(serial >> 24), static_cast<uint8_t>(serial >> 16), static_cast<uint8_t>(serial >> 8),
            static_cast<uint8_t>(serial),       static_cast<uint8_t>(1 + i % 200),   0x12,
            0x34,                               static_cast<uint8_t>(i >> 8),        static_cast<uint8_t>(i),
            static_cast<uint8_t>(amount >> 24), static_cast<uint8_t>(amount >> 16), static_cast<uint8_t>(amount >> 8),
            static_cast<uint8_t>(amount),       static_cast<uint8_t>(date >> 8),     static_cast<uint8_t>(date),
            static_cast<uint8_t>(time >> 8),    static_cast<uint8_t>(time),          static_cast<uint8_t>(i >> 8),
            static_cast<uint8_t>(i)};
}

// Card i is 0xA0000000 + 0x10101*(i+1), big-endian: i = 0 gives A0 01 01 01 and i = 1 gives A0 02
// 02 02.
Pos618Model::Card Pos618Model::cardAt(size_t i) {
    const uint32_t v = static_cast<uint32_t>(0xA0000000u + 0x10101u * (i + 1));
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

Pos618Model::Station Pos618Model::station(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stations_.copyOf(address);
}

std::vector<std::vector<uint8_t>> Pos618Model::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

long Pos618Model::messagesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sink_.sent();
}

// Station contents survive a reconnect; only the input, the parity tracking and the transfer are
// reset.
void Pos618Model::onConnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
    lastParity_ = Parity::None;
    xfer_ = Xfer::None;
}

// Bytes are taken one at a time so that the parity of each can mark a frame start.
void Pos618Model::onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < n; ++i) {
        // A byte with the ninth bit set starts a frame. Without a ninth bit
        // to see (pseudo-terminal, converter in another mode) frames are
        // found by their marker, length and check.
        if (parity == Parity::Mark && lastParity_ != Parity::Mark) pending_.clear();
        lastParity_ = parity;
        pending_.push_back(bytes[i]);
        while (pending_.size() >= 4) {
            // A frame needs the marker second and a length of 1..60. If that fails on a line
            // without parity, the buffer may hold a frame that lost its address; failing that too,
            // the first byte is dropped.
            if (pending_[1] != kMarker || pending_[2] == 0 || pending_[2] + 4u > kMaxFrame) {
                if (parity == Parity::None) {
                    const Take t = takeWithoutAddress(out);
                    if (t == Take::Taken) continue;
                    if (t == Take::NeedMore) break;
                }
                pending_.erase(pending_.begin());
                continue;
            }
            // The upper-limit frames carry LEN 8 over four payload bytes.
            const size_t size = sumChecked(pending_[3]) && pending_[2] == 8 ? 9 : pending_[2] + 4u;
            if (pending_.size() < size) break;
            std::vector<uint8_t> f(pending_.begin(), pending_.begin() + static_cast<long>(size));
            // Example check: 01 12 01 DA carries 01^12^01^DA = C8.
            const uint8_t check = sumChecked(f[3]) ? sumOf(f.data(), size - 1) : xorOf(f.data(), size - 1);
            if (check != f.back()) {
                pending_.erase(pending_.begin());
                continue;
            }
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
            onFrame(f, out);
        }
    }
}

Pos618Model::Take Pos618Model::takeWithoutAddress(ReplySink& out) {
    // On a pseudo-terminal the host's purge before a write can swallow the
    // address byte it wrote alone just before, when it was not read yet. A
    // frame that starts at its marker is taken when its check names one of
    // the stations as the missing address.
    if (pending_[0] != kMarker || pending_[1] == 0 || pending_[1] + 3u > kMaxFrame) return Take::No;
    // Sizes are one less than in onBytes because the address byte is missing; NeedMore keeps the
    // bytes until the rest arrives.
    const size_t size = sumChecked(pending_[2]) && pending_[1] == 8 ? 8 : pending_[1] + 3u;
    if (pending_.size() < size) return Take::NeedMore;
    std::vector<uint8_t> f(size + 1);
    std::copy_n(pending_.begin(), size, f.begin() + 1);
    const uint8_t* rest = f.data() + 1;  // marker .. the byte before the check
    // The address is the value that makes the check come out: check ^ xor(rest) for XOR, check -
    // sum(rest) for a sum. Example: 01 12 01 DA C8 that lost its 01 arrives as 12 01 DA C8. C8 ^
    // (12^01^DA) = C8 ^ C9 = 01, so it is taken as station 1's frame.
    f[0] = sumChecked(f[3]) ? static_cast<uint8_t>(f[size] - sumOf(rest, size - 1))
                            : static_cast<uint8_t>(f[size] ^ xorOf(rest, size - 1));
    // If no station owns the recovered address, the bytes are not taken and onBytes drops one
    // byte.
    if (!stations_.find(f[0])) return Take::No;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
    onFrame(f, out);
    return Take::Taken;
}

// foreign-code acts only on a data packet longer than 4 bytes that is about to go out as message
// number foreign-code, and not when silent. Its code becomes 5A and its XOR is recomputed, so only
// the code is wrong.
void Pos618Model::emit(ReplySink& out, std::vector<uint8_t> bytes, Kind kind, uint32_t extraDelay) {
    if (sink_.next() == o_.foreignCode && !o_.silent && kind == Kind::Packet && bytes.size() > 4) {
        bytes[3] = kForeign;
        bytes.back() = xorOf(bytes.data(), bytes.size() - 1);
    }
    // bad-check spoils the check of a block's first record, of an item
    // list's first item, or the last byte of anything else.
    const size_t at = kind == Kind::Block ? 19 : kind == Kind::Items ? 9 : FaultSink::kLast;
    sink_.send(out, std::move(bytes), extraDelay, FaultSink::Check{at, 0xFF});
}

// Outgoing packets always carry 00 as their length byte, and their check is XOR even for FA and
// F9.
std::vector<uint8_t> Pos618Model::packet(uint8_t address, uint8_t code, const uint8_t* data, size_t n) const {
    std::vector<uint8_t> p{address, kMarker, 0x00, code};
    p.insert(p.end(), data, data + n);
    p.push_back(xorOf(p.data(), p.size()));
    return p;
}

std::vector<uint8_t> Pos618Model::packet(uint8_t address, uint8_t code, std::initializer_list<uint8_t> data) const {
    return packet(address, code, data.begin(), data.size());
}

void Pos618Model::reply(ReplySink& out, uint8_t address, uint8_t code, uint32_t extraDelay) {
    emit(out, packet(address, code, nullptr, 0), Kind::Reply, extraDelay);
}

// Frames for unknown addresses are neither logged nor answered, and a silent terminal logs frames
// but ignores even acknowledgements. Any C1 ends the transfer, but it releases records only in a
// block transfer, with a two-byte payload whose first byte is that block's command code. Every
// other command ends a transfer in progress, and refuse answers it with the refuse code alone.
void Pos618Model::onFrame(const std::vector<uint8_t>& f, ReplySink& out) {
    Station* s = stations_.find(f[0]);
    if (!s) return;
    frames_.push_back(f);
    if (o_.silent) return;
    const uint8_t code = f[3];
    const std::vector<uint8_t> payload(f.begin() + 4, f.end() - 1);
    if (code == kAck || code == kReject) return onAnswer(*s, code == kAck, out);
    if (code == kBlockAck) {
        // The readPointer of the station that sent C1 advances by blockCount_.
        if (xfer_ == Xfer::Block && payload.size() == 2 && payload[0] == xferCode_) s->readPointer += blockCount_;
        xfer_ = Xfer::None;
        return;
    }
    xfer_ = Xfer::None;
    if (o_.refuse) return reply(out, from(*s), o_.refuse);
    command(*s, code, payload, out);
}

// The readers use at(), so a payload too short throws std::out_of_range, which command turns into
// an E1 reply.
struct Pos618Model::Call {
    Station& s;
    uint8_t code;
    const std::vector<uint8_t>& p;  // the payload
    ReplySink& out;

    uint16_t u16(size_t i) const { return static_cast<uint16_t>(p.at(i) << 8 | p.at(i + 1)); }
    uint32_t u32(size_t i) const {
        return static_cast<uint32_t>(p.at(i)) << 24 | static_cast<uint32_t>(p.at(i + 1)) << 16 |
               static_cast<uint32_t>(p.at(i + 2)) << 8 | p.at(i + 3);
    }
    Card card() const { return {p.at(0), p.at(1), p.at(2), p.at(3)}; }
};

// Commands not listed are accepted and done.
const CommandRow<Pos618Model::Handler> Pos618Model::kCommands[] = {
    {0xDA, &Pos618Model::search},          {0xF1, &Pos618Model::reset},
    {0xFC, &Pos618Model::setAddress},      {0xFB, &Pos618Model::setClock},
    {0xDC, &Pos618Model::setInterval},     {0xDB, &Pos618Model::setIcSector},
    {0xD9, &Pos618Model::setUploadCount},  {0xD6, &Pos618Model::setReadPointer},
    {0xC5, &Pos618Model::setBlackPointer}, {0xFD, &Pos618Model::eraseAll},
    {0xE0, &Pos618Model::freshCount},      {0xD8, &Pos618Model::uploadCount},
    {0xD5, &Pos618Model::readPointer},     {0xC4, &Pos618Model::blackPointer},
    {0xD2, &Pos618Model::interval},        {0xEA, &Pos618Model::expenditure},
    {0xF6, &Pos618Model::addBlack},        {0xC7, &Pos618Model::addBlack},
    {0xF4, &Pos618Model::removeBlack},     {0xF3, &Pos618Model::clearBlack},
    {0xDF, &Pos618Model::setMenu},         {0xE5, &Pos618Model::setSlot},
    {0xEC, &Pos618Model::setRate},         {0xE9, &Pos618Model::setKey},
    {0xF2, &Pos618Model::setAdminPwd},     {0xF7, &Pos618Model::setType},
    {0xF8, &Pos618Model::setRation},       {0xFA, &Pos618Model::setUpperLimit},
    {0xF9, &Pos618Model::setUpperLimitOfDay}, {0xE4, &Pos618Model::fixedTransfer},
    {0xDE, &Pos618Model::fixedTransfer},   {0xEB, &Pos618Model::rateTransfer},
    {0xE7, &Pos618Model::blackTransfer},   {0xFE, &Pos618Model::recordTransfer},
    {0xD7, &Pos618Model::recordTransfer},  {0xC6, &Pos618Model::black25},
    {0xCB, &Pos618Model::recordBlock},     {0xCE, &Pos618Model::recordBlock},
};

// Listed codes run their handler; any other code gets accepted then done without changing state.
void Pos618Model::command(Station& s, uint8_t code, const std::vector<uint8_t>& p, ReplySink& out) {
    Call c{s, code, p, out};
    try {
        if (const Handler* h = findCommand(kCommands, code)) return (this->**h)(c);
        done(c);
    } catch (const std::out_of_range&) {
        // A payload shorter than the command needs: refused.
        reply(out, from(s), 0xE1);
    }
}

// Accepted, then done: the usual answer to a setting.
void Pos618Model::done(Call& c) {
    reply(c.out, from(c.s), kAccepted);
    reply(c.out, from(c.s), kDone);
}

// Accepted, then one data packet the host answers.
void Pos618Model::startQuery(Call& c, std::initializer_list<uint8_t> data) {
    // Any host answer to the packet, CC or EE, is then met with done (see onAnswer).
    reply(c.out, from(c.s), kAccepted);
    xfer_ = Xfer::Reply;
    emit(c.out, packet(from(c.s), c.code, data), Kind::Packet);
}

// Accepted, then packets one by one as the host acknowledges them.
void Pos618Model::startTransfer(Call& c, Xfer x) {
    // The station is kept as its index in stations_, found by pointer difference, so that only
    // answers from that station move the transfer.
    reply(c.out, from(c.s), kAccepted);
    xfer_ = x;
    xferCode_ = c.code;
    xferStation_ = static_cast<int>(&c.s - stations_.data());
    index_ = 0;
    endSent_ = false;
    if (nextPacket(c.s)) sendCurrent(c.out);
}

void Pos618Model::search(Call& c) {
    // Answers accepted, then a reply coded DA.
    reply(c.out, from(c.s), kAccepted);
    reply(c.out, from(c.s), 0xDA);
}

// The second reply comes from address 0.
void Pos618Model::reset(Call& c) {
    // Counts the reset; the done reply comes from address 0 with 50 ms of extra delay.
    ++c.s.resets;
    reply(c.out, from(c.s), kAccepted);
    reply(c.out, 0, kDone, 50);
}

void Pos618Model::setAddress(Call& c) {
    // Accepted still carries the old address and done carries the new one; nothing checks whether
    // another station already uses it.
    const uint8_t next = c.p.at(0);
    reply(c.out, from(c.s), kAccepted);
    c.s.address = next;
    reply(c.out, from(c.s), kDone);
}

void Pos618Model::setClock(Call& c) {
    // Copies up to 6 bytes; a shorter payload changes only the first bytes and is never refused.
    std::copy_n(c.p.begin(), std::min<size_t>(6, c.p.size()), c.s.clock.begin());
    done(c);
}

void Pos618Model::setInterval(Call& c) {
    c.s.interval = c.p.at(0);
    done(c);
}

void Pos618Model::setIcSector(Call& c) {
    c.s.icSector = c.p.at(0);
    done(c);
}

void Pos618Model::setUploadCount(Call& c) {
    c.s.uploadCount = c.u16(0);
    done(c);
}

void Pos618Model::setReadPointer(Call& c) {
    // Clamped to the store: with 5 records, a request of 9 sets 5.
    c.s.readPointer = std::min<size_t>(c.u16(0), c.s.records.size());
    done(c);
}

void Pos618Model::setBlackPointer(Call& c) {
    // The same clamp, against the blacklist size.
    c.s.blackPointer = std::min<size_t>(c.u16(0), c.s.blacklist.size());
    done(c);
}

void Pos618Model::eraseAll(Call& c) {
    // Erasing also resets the read pointer; done comes erase-ms (300 by default) later.
    c.s.records.clear();
    c.s.readPointer = 0;
    reply(c.out, from(c.s), kAccepted);
    reply(c.out, from(c.s), kDone, o_.eraseMs);
}

void Pos618Model::freshCount(Call& c) {
    // Unread records, capped at 0xFFFF for the 16-bit reply.
    const size_t fresh = c.s.records.size() - std::min(c.s.readPointer, c.s.records.size());
    const uint16_t v = static_cast<uint16_t>(std::min<size_t>(fresh, 0xFFFF));
    startQuery(c, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

void Pos618Model::uploadCount(Call& c) {
    startQuery(c, {static_cast<uint8_t>(c.s.uploadCount >> 8), static_cast<uint8_t>(c.s.uploadCount)});
}

void Pos618Model::readPointer(Call& c) {
    // The pointer is truncated to 16 bits.
    const uint16_t v = static_cast<uint16_t>(c.s.readPointer);
    startQuery(c, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

void Pos618Model::blackPointer(Call& c) {
    const uint16_t v = static_cast<uint16_t>(c.s.blackPointer);
    startQuery(c, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

void Pos618Model::interval(Call& c) { startQuery(c, {c.s.interval}); }

void Pos618Model::expenditure(Call& c) {
    // Two's complement, big-endian: -1 gives FF FF FF FF.
    const uint32_t v = static_cast<uint32_t>(c.s.expenditure);
    startQuery(c, {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                   static_cast<uint8_t>(v)});
}

void Pos618Model::addBlack(Call& c) {
    // Duplicates are not added; F6 and C7 behave alike.
    const Card card = c.card();
    if (std::find(c.s.blacklist.begin(), c.s.blacklist.end(), card) == c.s.blacklist.end())
        c.s.blacklist.push_back(card);
    done(c);
}

void Pos618Model::removeBlack(Call& c) {
    std::erase(c.s.blacklist, c.card());
    // The pointer is pulled back if the list shrank below it.
    c.s.blackPointer = std::min(c.s.blackPointer, c.s.blacklist.size());
    done(c);
}

void Pos618Model::clearBlack(Call& c) {
    c.s.blacklist.clear();
    c.s.blackPointer = 0;
    done(c);
}

void Pos618Model::setMenu(Call& c) {
    // Stores the price for menu number p[0] from bytes 1..4; a DE transfer sends menus 1..9 from
    // this map.
    c.s.menu[c.p.at(0)] = c.u32(1);
    done(c);
}

void Pos618Model::setSlot(Call& c) {
    const auto& p = c.p;
    // Only slots 1..4 are stored; other slot numbers are accepted without change.
    if (p.at(0) >= 1 && p.at(0) <= 4) std::copy_n(p.begin() + 1, 4, c.s.slots[p.at(0) - 1].begin());
    (void)p.at(4);
    done(c);
}

void Pos618Model::setRate(Call& c) {
    std::array<uint8_t, 16> r{};
    // The row keeps all 16 bytes, its key included, zero-padded when shorter; rows are keyed by
    // the first byte, which must exist.
    std::copy_n(c.p.begin(), std::min<size_t>(16, c.p.size()), r.begin());
    c.s.rates[c.p.at(0)] = r;
    done(c);
}

void Pos618Model::setKey(Call& c) {
    c.s.keyType = c.p.at(0);
    // Key type, then six key bytes.
    for (size_t i = 0; i < 6; ++i) c.s.key[i] = c.p.at(1 + i);
    done(c);
}

void Pos618Model::setAdminPwd(Call& c) {
    for (size_t i = 0; i < 6; ++i) c.s.adminPwd[i] = c.p.at(i);
    done(c);
}

void Pos618Model::setType(Call& c) {
    c.s.type = c.p.at(0);
    done(c);
}

void Pos618Model::setRation(Call& c) {
    c.s.rationKind = c.p.at(0);
    // Kind byte, then a 32-bit ration.
    c.s.ration = c.u32(1);
    done(c);
}

void Pos618Model::setUpperLimit(Call& c) {
    // Arrives in an FA frame, the one checked by sum.
    c.s.upperLimit = c.u32(0);
    done(c);
}

void Pos618Model::setUpperLimitOfDay(Call& c) {
    c.s.upperLimitOfDay = c.u32(0);
    done(c);
}

// E4 sends four slot packets and DE nine menu packets, one per acknowledgement; see nextPacket.
void Pos618Model::fixedTransfer(Call& c) { startTransfer(c, Xfer::Fixed); }
void Pos618Model::rateTransfer(Call& c) { startTransfer(c, Xfer::Rate); }
void Pos618Model::blackTransfer(Call& c) { startTransfer(c, Xfer::AllBlack); }
void Pos618Model::recordTransfer(Call& c) { startTransfer(c, Xfer::Records); }

// Up to 25 blocked cards after a head that counts them; released when
// the host acknowledges.
void Pos618Model::black25(Call& c) {
    // The head packet's code is the count n, and each item is 4 card bytes and their 8-bit sum.
    // blackPointer moves by n only on CC; EE keeps it, and both get done. With no cards left only
    // the head goes out. Example: with 30 cards and pointer 0 the head says 25; after CC the
    // pointer is 25 and the next head says 5.
    Station& s = c.s;
    reply(c.out, from(s), kAccepted);
    const size_t left = s.blacklist.size() - std::min(s.blackPointer, s.blacklist.size());
    const size_t n = std::min<size_t>(25, left);
    emit(c.out, packet(from(s), static_cast<uint8_t>(n), nullptr, 0), Kind::Head);
    std::vector<uint8_t> items;
    for (size_t k = 0; k < n; ++k) {
        const Card& card = s.blacklist[s.blackPointer + k];
        items.insert(items.end(), card.begin(), card.end());
        items.push_back(sumOf(card.data(), 4));
    }
    xfer_ = Xfer::Black25;
    xferStation_ = static_cast<int>(&s - stations_.data());
    blockCount_ = n;
    if (n) emit(c.out, items, Kind::Items);
}

// A head that counts the records, then the block; released by C1.
void Pos618Model::recordBlock(Call& c) {
    // Each record is 19 bytes plus its XOR, followed at the end by a tag and 00, so 12 records
    // make 12*20+2 = 242 bytes. The head's code is n. Only a C1 naming this command moves
    // readPointer by n; otherwise the same records come again.
    Station& s = c.s;
    reply(c.out, from(s), kAccepted);
    const size_t left = s.records.size() - std::min(s.readPointer, s.records.size());
    size_t n = std::min<size_t>(static_cast<size_t>(o_.block), left);
    // With stall-after, the block is cut to the records still allowed. Once none are allowed while
    // records remain, only accepted goes out.
    if (o_.stallAfter >= 0) {
        const size_t room = o_.stallAfter > recordsSent_ ? static_cast<size_t>(o_.stallAfter - recordsSent_) : 0;
        if (room == 0 && n > 0) return;
        n = std::min(n, room);
    }
    emit(c.out, packet(from(s), static_cast<uint8_t>(n), nullptr, 0), Kind::Head);
    std::vector<uint8_t> block;
    for (size_t k = 0; k < n; ++k) {
        const Body& b = s.records[s.readPointer + k];
        block.insert(block.end(), b.begin(), b.end());
        block.push_back(xorOf(b.data(), b.size()));
    }
    recordsSent_ += static_cast<long>(n);
    // The tag is 5 + readPointer + n in 8 bits: from pointer 0 with 12 records it is 0x11.
    blockTag_ = static_cast<uint8_t>(0x05 + s.readPointer + n);
    block.push_back(blockTag_);
    block.push_back(0x00);
    xfer_ = Xfer::Block;
    xferCode_ = c.code;
    blockCount_ = n;
    emit(c.out, block, Kind::Block);
}

// Builds current_ for the transfer's present position and returns whether there is a packet to
// send.
bool Pos618Model::nextPacket(Station& s) {
    const uint8_t a = from(s);
    switch (xfer_) {
        case Xfer::Fixed:
            if (xferCode_ == 0xE4) {
                // E4 sends packets numbered 01..04, each with its four slot bytes.
                if (index_ >= 4) return false;
                const auto& t = s.slots[index_];
                current_ = packet(a, 0xE4, {static_cast<uint8_t>(index_ + 1), t[0], t[1], t[2], t[3]});
            } else {
                if (index_ >= 9) return false;
                const uint8_t menu = static_cast<uint8_t>(index_ + 1);
                // DE sends menus 1..9, with price 0 when unset; fixed transfers have no end
                // packet.
                const uint32_t price = s.menu.count(menu) ? s.menu[menu] : 0;
                current_ = packet(a, 0xDE, {menu, static_cast<uint8_t>(price >> 24), static_cast<uint8_t>(price >> 16),
                                            static_cast<uint8_t>(price >> 8), static_cast<uint8_t>(price)});
            }
            return true;
        case Xfer::Rate: {
            // Rows go in key order. When fewer than 16 exist, a 00-coded packet of 16 zeros ends
            // the list; with 16 rows there is none.
            if (index_ >= 16 || endSent_) return false;
            if (index_ >= s.rates.size()) {
                endSent_ = true;
                uint8_t zeros[16] = {};
                current_ = packet(a, 0x00, zeros, sizeof zeros);
                return true;
            }
            auto it = std::next(s.rates.begin(), static_cast<long>(index_));
            current_ = packet(a, 0xEB, it->second.data(), it->second.size());
            return true;
        }
        case Xfer::AllBlack:
            if (endSent_) return false;
            // Sends each card as an E7 packet, then E7 with four zeros, even for an empty list.
            if (index_ >= s.blacklist.size()) {
                endSent_ = true;
                current_ = packet(a, 0xE7, {0, 0, 0, 0});
            } else {
                current_ = packet(a, 0xE7, s.blacklist[index_].data(), 4);
            }
            return true;
        case Xfer::Records: {
            if (endSent_) return false;
            // Records are read at readPointer, which each CC advances, so each acknowledged packet
            // releases one record. When none are left, a packet of 19 zeros with the command code
            // ends the transfer.
            const size_t at = s.readPointer;
            if (at >= s.records.size()) {
                endSent_ = true;
                uint8_t zeros[19] = {};
                current_ = packet(a, xferCode_, zeros, sizeof zeros);
                return true;
            }
            if (o_.stallAfter >= 0 && recordsSent_ >= o_.stallAfter) {
                current_.clear();  // stalled: nothing more, not even again
                return false;
            }
            // Counted when built, so a resend after EE does not count again.
            ++recordsSent_;
            current_ = packet(a, xferCode_, s.records[at].data(), s.records[at].size());
            return true;
        }
        default:
            return false;
    }
}

void Pos618Model::sendCurrent(ReplySink& out) { emit(out, current_, Kind::Packet); }

// Once a transfer has a station, answers from other stations are ignored except for a query reply,
// which gets done for either answer. A fixed transfer ends silently on EE. For the other transfers
// EE gets done and the same packet again. CC after the end packet closes the transfer; otherwise
// CC advances and sends the next packet.
void Pos618Model::onAnswer(Station& s, bool accept, ReplySink& out) {
    if (xferStation_ >= 0 && &s != &stations_[static_cast<size_t>(xferStation_)] && xfer_ != Xfer::Reply) return;
    switch (xfer_) {
        case Xfer::Reply:
            xfer_ = Xfer::None;
            return reply(out, from(s), kDone);
        case Xfer::Black25:
            if (accept) s.blackPointer += blockCount_;
            xfer_ = Xfer::None;
            return reply(out, from(s), kDone);
        case Xfer::Fixed:
            if (!accept) {
                xfer_ = Xfer::None;
                return;
            }
            ++index_;
            if (nextPacket(s)) return sendCurrent(out);
            xfer_ = Xfer::None;
            return;
        case Xfer::Rate:
        case Xfer::AllBlack:
        case Xfer::Records:
            if (!accept) {
                // Kept: the same entry comes again.
                if (current_.empty()) return;
                reply(out, from(s), kDone);
                return sendCurrent(out);
            }
            if (endSent_) {
                xfer_ = Xfer::None;
                return;
            }
            if (xfer_ == Xfer::Records)
                ++s.readPointer;
            else
                ++index_;
            if (nextPacket(s)) return sendCurrent(out);
            // A record transfer that stalled stays open, so later rejections find current_ empty
            // and get no reply.
            if (xfer_ != Xfer::Records || endSent_) xfer_ = Xfer::None;
            return;
        default:
            return;
    }
}

std::shared_ptr<DeviceModel> makePos618Model(int type, const ModelOptions& options) {
    // Serves only type 618; any other type gets null.
    if (type != 618) return nullptr;
    return std::make_shared<Pos618Model>(options);
}

}  // namespace orvi::sim
