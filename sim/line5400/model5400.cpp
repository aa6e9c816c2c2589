/*
 * Simulates a type-5400 terminal behind a byte stream. onBytes buffers the input, cuts out frames
 * by marker, length byte and XOR check, and passes those for the terminal's station to onFrame.
 * onFrame dispatches on the command code through two tables: queries build their own reply, and
 * settings change the State and get a status reply. Collection and blacklist blocks leave a
 * Pending entry, and only a receipt that matches its code and sequence advances released or
 * blacklistRead, so a block without a receipt is handed out again. Every reply goes through
 * FaultSink, and every public entry point takes the mutex.
 */
#include "sim/line5400/model5400.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvi::sim {

namespace {

// kMarker is the second byte of every frame in both directions; kStatus is the code of status
// replies and, on incoming frames, marks a receipt.
constexpr uint8_t kMarker = 0x0B;
constexpr uint8_t kStatus = 0x99;

// Exclusive-or of the first n bytes, the check byte of every frame. Example: 01 0B 01 99 gives
// 01^0B=0A, 0A^01=0B, 0B^99=92.
uint8_t xorOf(const uint8_t* b, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= b[i];
    return x;
}

// Big-endian writers: put16 keeps only the low 16 bits of x, and put32 writes all four bytes high
// first.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x >> 16);
    put16(v, x);
}
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
// Packed BCD to binary: 0x59 becomes 5*10+9 = 59; nibbles above 9 are not checked.
uint8_t fromBcd(uint8_t b) { return static_cast<uint8_t>((b >> 4) * 10 + (b & 15)); }

// The switch help returned by switches(); the values themselves are read in fromOptions.
constexpr SwitchDoc kSwitches[] = {
    {"stations=A", "the terminal's address (default 1)"},
    {"records=N", "records in the store at start"},
    {"cards=N", "registered cards at start"},
    {"blacklist=N", "blacklist numbers at start"},
    {"block=N", "records per collection block (52; above 52 announces more than the host's buffer)"},
    {"silent=1", "nothing is answered"},
    {"drop-reply=N", "the N-th reply is not sent"},
    {"bad-check=N", "the N-th reply carries a wrong check byte"},
    {"partial=N", "only the first half of the N-th reply is sent"},
    {"reply-delay-ms=N", "every reply comes N ms late"},
    {"refuse=CODE", "status replies carry this status byte; the command is not carried out"},
    {"stall-after=N", "no block is answered once N records have been sent"},
    {"cut-after=N", "over TCP: the connection is closed right after the N-th reply (partial=N: in its middle)"},
    {"short-continuation=N", "block replies lose their last N bytes"},
    {"no-receipt=1", "receipts are ignored: nothing is released"},
};

// Shared switches come from parseSwitches. The line's own are read with defaults and bounds: cards
// and blacklist 0 within 0..100000, block 52 within 1..3000, short-continuation 0 within 0..2000,
// and no-receipt on for any nonzero value.
Terminal5400Model::Options fromOptions(const ModelOptions& m) {
    Terminal5400Model::Options o;
    static_cast<Switches&>(o) = parseSwitches(m, {0, 255});
    o.cards = static_cast<size_t>(optionIn(m, "cards", 0, 0, 100000));
    o.blacklist = static_cast<size_t>(optionIn(m, "blacklist", 0, 0, 100000));
    o.block = static_cast<int>(optionIn(m, "block", 52, 1, 3000));
    o.noReceipt = optionInt(m, "no-receipt", 0) != 0;
    o.shortContinuation = static_cast<int>(optionIn(m, "short-continuation", 0, 0, 2000));
    return o;
}

}  // namespace

Terminal5400Model::Terminal5400Model(const ModelOptions& options) : Terminal5400Model(fromOptions(options)) {}

Terminal5400Model::Terminal5400Model(const Options& options) : o_(options) {
    // The address is the first listed station, or 1 when none is given; later stations are not
    // used.
    s_.station = o_.stations.empty() ? 1 : o_.stations.front();
    // Start contents are generated from their index, so the same options always give the same
    // store, cards and blacklist.
    for (size_t i = 0; i < o_.records; ++i) s_.records.push_back(recordAt(i));
    for (size_t i = 0; i < o_.cards; ++i) {
        Card c = cardAt(i);
        s_.cards[c.number] = c;
    }
    // Blacklist numbers run 900000, 900001, and so on.
    for (size_t i = 0; i < o_.blacklist; ++i) s_.blacklist.push_back(static_cast<uint32_t>(900000 + i));
    // Each of the 16 rate rows starts with its own index, as setRate later stores it.
    for (uint8_t i = 0; i < 16; ++i) s_.rates[i][0] = i;
}

std::span<const SwitchDoc> Terminal5400Model::switches() const { return kSwitches; }

// Builds a 20-byte record from i alone. Byte 0 is i mod 256 and byte 1 packs i mod 8 and i mod 16.
// Then come four big-endian words: card 10000000+i, amount 125*i, a bit-packed word and balance
// 100000-i. Bytes 18..19 hold a 16-bit serial i+1. For i = 0 the packed word is 6<<25 | 1<<21 |
// 1<<16 = 0x0C210000, the amount 0 and the serial 1.
Terminal5400Model::Record Terminal5400Model::recordAt(size_t i) {
    Record r{};
    r[0] = static_cast<uint8_t>(i % 256);
    r[1] = static_cast<uint8_t>((i % 8) << 4 | (i % 16));
    const uint32_t card = static_cast<uint32_t>(10000000 + i);
    const uint32_t packed = static_cast<uint32_t>((6 + i % 20) << 25 | (1 + i % 12) << 21 | (1 + i % 28) << 16 |
                                                  (i % 24) << 11 | (i % 60) << 5 | (i % 30));
    const uint32_t amount = static_cast<uint32_t>(i * 125);
    const uint32_t balance = static_cast<uint32_t>(100000 - i);
    for (int k = 0; k < 4; ++k) {
        r[2 + k] = static_cast<uint8_t>(card >> (24 - 8 * k));
        r[6 + k] = static_cast<uint8_t>(amount >> (24 - 8 * k));
        r[10 + k] = static_cast<uint8_t>(packed >> (24 - 8 * k));
        r[14 + k] = static_cast<uint8_t>(balance >> (24 - 8 * k));
    }
    // The serial wraps after 65535 records.
    r[18] = static_cast<uint8_t>((i + 1) >> 8);
    r[19] = static_cast<uint8_t>(i + 1);
    return r;
}

// Start card i: number 20000000+i, attribute with the top bit set for odd i and i mod 100 below
// it, three bytes 06 12 and i's low byte, value 1000*i, extra i.
Terminal5400Model::Card Terminal5400Model::cardAt(size_t i) {
    Card c;
    c.number = static_cast<uint32_t>(20000000 + i);
    c.attribute = static_cast<uint8_t>((i % 2 ? 0x80 : 0x00) | (i % 100));
    const std::string name = "C" + std::to_string(i);
    // The name is "C" and the decimal index, a zero byte after it and spaces after that. For i = 7
    // it is 'C','7',0 and then five 0x20. Text longer than 8 bytes is cut.
    for (size_t k = 0; k < 8; ++k) c.name[k] = k < name.size() ? static_cast<uint8_t>(name[k]) : k == name.size() ? 0 : 0x20;
    c.three = {0x06, 0x12, static_cast<uint8_t>(i)};
    c.value = static_cast<uint32_t>(1000 * i);
    c.extra = static_cast<uint16_t>(i);
    return c;
}

// Record size depends only on kind. The identity block is 22 bytes: number, attribute, name,
// three, FFFFFFFF and 0000. The account block is 21 bytes: value, number mod 1000, attribute
// without its top bit, extra, then 11,22,33,44,55. Kind 0 is 22+10+21 = 53 bytes, kind 1 is 43,
// kind 2 is 22, kind 3 is 4+21 = 25 and kind 4 is 9. Any other kind gives an empty record.
std::vector<uint8_t> Terminal5400Model::cardRecord(const Card& c, int kind) {
    std::vector<uint8_t> r;
    auto identity = [&] {
        put32(r, c.number);
        r.push_back(c.attribute);
        r.insert(r.end(), c.name.begin(), c.name.end());
        r.insert(r.end(), c.three.begin(), c.three.end());
        put32(r, 0xFFFFFFFFu);
        put16(r, 0);
    };
    auto account = [&] {
        put32(r, c.value);
        put32(r, c.number % 1000);
        r.push_back(static_cast<uint8_t>(c.attribute & 0x7F));
        put16(r, c.extra);
        for (uint32_t k = 1; k <= 5; ++k) put16(r, k * 11);
    };
    switch (kind) {
        case 0:
            identity();
            r.insert(r.end(), 10, 0);
            account();
            break;
        case 1:
            identity();
            account();
            break;
        case 2:
            identity();
            break;
        case 3:
            put32(r, c.number);
            account();
            break;
        case 4:
            put32(r, c.number);
            r.push_back(c.attribute);
            put32(r, c.value);
            break;
        default:
            break;
    }
    return r;
}

Terminal5400Model::State Terminal5400Model::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return s_;
}

std::vector<std::vector<uint8_t>> Terminal5400Model::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

long Terminal5400Model::repliesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sink_.sent();
}

void Terminal5400Model::onConnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    input_.clear();
}

// The parity argument is ignored. A frame is station, 0B, L, then L bytes of code and payload,
// then an XOR over everything before it, so it spans L+4 bytes. Bytes that cannot start a valid
// frame are dropped one at a time, and an incomplete frame stays buffered for the next call.
void Terminal5400Model::onBytes(const uint8_t* bytes, size_t n, Parity, ReplySink& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    input_.insert(input_.end(), bytes, bytes + n);
    while (input_.size() >= 3) {
        if (input_[1] != kMarker) {
            input_.erase(input_.begin());
            continue;
        }
        // Example: L = 2 (code and one payload byte) needs 6 bytes before the frame can be
        // checked.
        const size_t need = static_cast<size_t>(input_[2]) + 4;
        if (input_.size() < need) break;
        std::vector<uint8_t> f(input_.begin(), input_.begin() + static_cast<long>(need));
        if (xorOf(f.data(), need - 1) != f.back()) {
            // Not a frame: resynchronise one byte further.
            input_.erase(input_.begin());
            continue;
        }
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(need));
        // Frames for other addresses are consumed silently and not logged in frames_.
        if (f[0] == s_.station) onFrame(f, out);
    }
}

// L counts the code and payload and is kept to 8 bits. Example: a status with payload 00 from
// station 1 is 01 0B 02 99 00 91.
std::vector<uint8_t> Terminal5400Model::frame(uint8_t code, const std::vector<uint8_t>& payload) const {
    std::vector<uint8_t> r;
    r.reserve(payload.size() + 5);
    for (uint8_t b : {s_.station, kMarker, static_cast<uint8_t>(payload.size() + 1), code}) r.push_back(b);
    for (uint8_t b : payload) r.push_back(b);
    r.push_back(xorOf(r.data(), r.size()));
    return r;
}

// bad-check spoils a reply's last byte, its check.
void Terminal5400Model::send(ReplySink& out, std::vector<uint8_t> reply) {
    sink_.send(out, std::move(reply), 0, FaultSink::Check{FaultSink::kLast, 0x5A});
}

// The payload is the refuse byte, so it is 00 when refusal is off.
void Terminal5400Model::status(ReplySink& out) { send(out, frame(kStatus, {o_.refuse})); }

// Appends the XOR check over the whole block. short-continuation then cuts up to N bytes from the
// end, but never below 7 bytes, the header of a collection block. Example: one record makes 7+20+1
// = 28 bytes, and with N = 3 it goes out as 25 bytes, without its check and the last two record
// bytes. Each caller builds at least 7 bytes before the check, so size-7 does not wrap.
void Terminal5400Model::sealBlock(std::vector<uint8_t>& r) const {
    r.push_back(xorOf(r.data(), r.size()));
    const size_t cut = std::min(r.size() - 7, static_cast<size_t>(o_.shortContinuation));
    r.resize(r.size() - cut);
}

// Block layout: station, 0B, a two-byte length m, code, 16-bit sequence, k records of 20 bytes,
// check. m = 3+20k counts the code, the sequence and the records, so block=52 gives m = 1043.
// Records are taken from released on, and only a receipt moves released, so without a receipt the
// same records are sent again.
void Terminal5400Model::collect(uint8_t code, uint8_t flag, ReplySink& out) {
    // Flag 0 hands out the store again from its first record.
    if (flag == 0) s_.released = 0;
    // When stall-after is set and reached, the request gets no reply at all; recordsSent_ counts
    // every record sent, repeats included.
    if (o_.stallAfter >= 0 && recordsSent_ >= o_.stallAfter) return;
    const size_t left = s_.records.size() - std::min(s_.released, s_.records.size());
    const size_t k = std::min(left, static_cast<size_t>(o_.block));
    const uint32_t m = static_cast<uint32_t>(3 + 20 * k);
    // The sequence grows by one per block and wraps at 16 bits; the receipt must echo it.
    ++sequence_;
    std::vector<uint8_t> r{s_.station, kMarker, static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m), code};
    put16(r, sequence_);
    for (size_t i = 0; i < k; ++i) {
        const Record& rec = s_.records[s_.released + i];
        r.insert(r.end(), rec.begin(), rec.end());
    }
    recordsSent_ += static_cast<long>(k);
    sealBlock(r);
    // Replaces any earlier pending block, so only the receipt for the latest block counts.
    pending_ = {code, sequence_, k, true};
    send(out, r);
}

// Uses the same receipt scheme as collect, with at most 25 numbers per block. The length byte 4+4k
// counts C7, 00, the sequence and the numbers. Example: with 30 numbers the first block holds 25;
// a receipt moves blacklistRead to 25, the next nonzero-flag request sends 5, and later blocks are
// empty.
void Terminal5400Model::uploadBlacklist(uint8_t flag, ReplySink& out) {
    if (flag == 0) s_.blacklistRead = 0;
    const size_t from = std::min(s_.blacklistRead, s_.blacklist.size());
    const size_t k = std::min<size_t>(s_.blacklist.size() - from, 25);
    ++sequence_;
    std::vector<uint8_t> r{s_.station, kMarker, static_cast<uint8_t>(4 + 4 * k), 0xC7, 0x00};
    put16(r, sequence_);
    for (size_t i = 0; i < k; ++i) put32(r, s_.blacklist[from + i]);
    sealBlock(r);
    pending_ = {0xC7, sequence_, k, true};
    send(out, r);
}

// The page size is 1045 divided by the record size of the kind: kind 0 (53 bytes) gives 19 cards
// per page and kind 4 (9 bytes) gives 116. Cards go in ascending number order, as the map holds
// them. Pages need no receipt and set no pending block.
void Terminal5400Model::regInfoX(uint8_t selector, uint8_t kind, ReplySink& out) {
    // The selector picks a page of the card list.
    const int size = kind < 5 ? static_cast<int>(cardRecord(Card{}, kind).size()) : 0;
    const size_t perPage = size ? static_cast<size_t>(1045 / size) : 0;
    const size_t from = perPage * selector;
    // An unknown kind or a page past the last card gets AA with just two zero bytes.
    if (!size || from >= s_.cards.size()) return send(out, frame(0xAA, {0x00, 0x00}));
    const size_t k = std::min(perPage, s_.cards.size() - from);
    // A two-byte length: k records plus the code AA, 00, the selector and the two-byte count.
    const uint32_t m = static_cast<uint32_t>(k * static_cast<size_t>(size) + 5);
    std::vector<uint8_t> r{s_.station, kMarker, static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m), 0xAA, 0x00,
                           selector};
    put16(r, static_cast<uint32_t>(k));
    auto it = s_.cards.begin();
    std::advance(it, static_cast<long>(from));
    for (size_t i = 0; i < k; ++i, ++it) {
        auto rec = cardRecord(it->second, kind);
        r.insert(r.end(), rec.begin(), rec.end());
    }
    sealBlock(r);
    send(out, r);
}

// Reply A9 echoes the kind and, for a known card and a kind below 5, appends its record; otherwise
// the kind goes alone.
void Terminal5400Model::regInfoEx(uint8_t kind, uint32_t number, ReplySink& out) {
    std::vector<uint8_t> payload{kind};
    auto it = s_.cards.find(number);
    if (it != s_.cards.end() && kind < 5) {
        auto rec = cardRecord(it->second, kind);
        payload.insert(payload.end(), rec.begin(), rec.end());
    }
    send(out, frame(0xA9, payload));
}

// Passed to every handler. need(n) lets a handler skip a payload shorter than it reads, so a short
// setting does nothing but still gets its status reply.
struct Terminal5400Model::Call {
    uint8_t code;
    const std::vector<uint8_t>& p;  // the payload
    ReplySink& out;

    bool need(size_t n) const { return p.size() >= n; }
};

// Query handlers send their own reply and run even when refuse is set. A6, A7, A8 and CC share
// collectBlock and differ only in the code echoed in the block and its receipt.
const CommandRow<Terminal5400Model::Handler> Terminal5400Model::kQueries[] = {
    {0xAE, &Terminal5400Model::searchCtrl},   {0xC5, &Terminal5400Model::searchServer},
    {0xC8, &Terminal5400Model::getClock},     {0xCB, &Terminal5400Model::recordCount},
    {0xAC, &Terminal5400Model::getParams},    {0xC3, &Terminal5400Model::uploadRates},
    {0xA6, &Terminal5400Model::collectBlock}, {0xA7, &Terminal5400Model::collectBlock},
    {0xA8, &Terminal5400Model::collectBlock}, {0xCC, &Terminal5400Model::collectBlock},
    {0xC7, &Terminal5400Model::blacklistBlock}, {0xAA, &Terminal5400Model::cardPage},
    {0xA9, &Terminal5400Model::cardInfo},
};

// Commands in neither table are answered by a status reply alone.
const CommandRow<Terminal5400Model::Handler> Terminal5400Model::kSettings[] = {
    {0xAF, &Terminal5400Model::reset},          {0xB1, &Terminal5400Model::setCtrlId},
    {0xA1, &Terminal5400Model::setClock},       {0xB2, &Terminal5400Model::setParams},
    {0xA5, &Terminal5400Model::setValue1},      {0xAB, &Terminal5400Model::setMaxDeviceNo},
    {0xC4, &Terminal5400Model::setTimePoint},   {0xB3, &Terminal5400Model::setTypes},
    {0xC2, &Terminal5400Model::setRate},        {0xC6, &Terminal5400Model::clearRecords},
    {0xA0, &Terminal5400Model::registerCard},   {0xA2, &Terminal5400Model::registerCard},
    {0xC0, &Terminal5400Model::registerCard},   {0xC1, &Terminal5400Model::removeCard},
    {0xA3, &Terminal5400Model::addBlacklist},   {0xA4, &Terminal5400Model::removeBlacklist},
};

// Every frame for this station is logged, receipts included, and receipts are processed even when
// silent. A query returns straight after its handler. Anything else runs its settings handler
// unless refused and then always gets the status reply, unknown codes included.
void Terminal5400Model::onFrame(const std::vector<uint8_t>& f, ReplySink& out) {
    frames_.push_back(f);
    const uint8_t code = f[3];
    // The payload is what lies between the code and the check byte.
    const std::vector<uint8_t> p(f.begin() + 4, f.end() - 1);
    if (code == kStatus) return receipt(p);
    if (o_.silent) return;
    Call c{code, p, out};
    if (const Handler* h = findCommand(kQueries, code)) return (this->**h)(c);
    // Refusal only stops settings, since queries have already replied above.
    const bool refused = o_.refuse != 0;
    if (const Handler* h = findCommand(kSettings, code); h && !refused) (this->**h)(c);
    status(out);
    // The new address holds from the next frame on.
    if (code == 0xB1 && !refused && c.need(1)) s_.station = p[0];
}

// A receipt: releases the block it names.
void Terminal5400Model::receipt(const std::vector<uint8_t>& p) {
    // A receipt is a status-code frame with exactly three payload bytes: the block's code and its
    // 16-bit sequence. Example: after an A6 block with sequence 5 holding 52 records, a receipt
    // with payload A6 00 05 moves released by 52. Repeating it does nothing, because pending is
    // then inactive.
    if (o_.noReceipt || p.size() != 3 || !pending_.active) return;
    if (p[0] != pending_.code || (p[1] << 8 | p[2]) != pending_.sequence) return;
    ++s_.receipts;
    if (pending_.code == 0xC7)
        s_.blacklistRead += pending_.count;
    else
        s_.released += pending_.count;
    pending_.active = false;
}

void Terminal5400Model::searchCtrl(Call& c) { send(c.out, frame(c.code, {0x54, 0x00})); }

void Terminal5400Model::searchServer(Call& c) { send(c.out, frame(c.code, {0x00})); }

// setClock stores the clock in binary after converting it from BCD, so it is sent back in binary.
void Terminal5400Model::getClock(Call& c) { send(c.out, frame(c.code, {s_.clock.begin(), s_.clock.end()})); }

// Total records, then those not yet released, each as 32 bits.
void Terminal5400Model::recordCount(Call& c) {
    std::vector<uint8_t> r;
    put32(r, static_cast<uint32_t>(s_.records.size()));
    put32(r, static_cast<uint32_t>(s_.records.size() - std::min(s_.released, s_.records.size())));
    send(c.out, frame(c.code, r));
}

// 129 parameter bytes, the record count, the card count and 16 zero bytes make a 151-byte payload,
// so L = 152 still fits a byte.
void Terminal5400Model::getParams(Call& c) {
    std::vector<uint8_t> r(s_.params.begin(), s_.params.end());
    put32(r, static_cast<uint32_t>(s_.records.size()));
    put16(r, static_cast<uint32_t>(s_.cards.size()));
    r.insert(r.end(), 16, 0);
    send(c.out, frame(c.code, r));
}

// UploadRateEx: a two-byte length, then the table.
void Terminal5400Model::uploadRates(Call& c) {
    // Built without frame(). After the marker come 01 02, the 256 rate bytes row by row, a zero
    // byte and the XOR check, 262 bytes in all. It skips sealBlock, so short-continuation leaves
    // it whole.
    std::vector<uint8_t> r{s_.station, kMarker, 0x01, 0x02};
    for (auto& e : s_.rates) r.insert(r.end(), e.begin(), e.end());
    r.push_back(0x00);
    r.push_back(xorOf(r.data(), r.size()));
    send(c.out, r);
}

void Terminal5400Model::collectBlock(Call& c) {
    // A query whose payload is too short gets no reply at all, because queries skip the status
    // reply.
    if (c.need(1)) collect(c.code, c.p[0], c.out);
}

void Terminal5400Model::blacklistBlock(Call& c) {
    if (c.need(1)) uploadBlacklist(c.p[0], c.out);
}

void Terminal5400Model::cardPage(Call& c) {
    if (c.need(2)) regInfoX(c.p[0], c.p[1], c.out);
}

void Terminal5400Model::cardInfo(Call& c) {
    // Payload: kind, then the card number big-endian.
    if (c.need(5)) regInfoEx(c.p[0], get32(c.p.data() + 1), c.out);
}

// Only counts; no state is reset.
void Terminal5400Model::reset(Call&) { ++s_.resets; }

void Terminal5400Model::setCtrlId(Call& c) {
    if (c.need(2)) s_.ctrlId = {c.p[0], c.p[1]};
}

void Terminal5400Model::setClock(Call& c) {
    // Needs 6 BCD bytes; 0x26 is stored as 26.
    if (c.need(6))
        for (size_t i = 0; i < 6; ++i) s_.clock[i] = fromBcd(c.p[i]);
}

void Terminal5400Model::setParams(Call& c) {
    // Takes the first 129 bytes; a shorter payload changes nothing.
    if (c.need(129)) std::copy(c.p.begin(), c.p.begin() + 129, s_.params.begin());
}

void Terminal5400Model::setValue1(Call& c) {
    if (c.need(8)) s_.value1 = {get32(c.p.data()), get32(c.p.data() + 4)};
}

void Terminal5400Model::setMaxDeviceNo(Call& c) {
    if (c.need(1)) s_.maxDeviceNo = c.p[0];
}

void Terminal5400Model::setTimePoint(Call& c) {
    if (c.need(3)) s_.timePoint = {c.p[0], c.p[1], c.p[2]};
}

void Terminal5400Model::setTypes(Call& c) {
    if (c.need(2)) s_.types = {c.p[0], c.p[1]};
}

void Terminal5400Model::setRate(Call& c) {
    // The first byte picks the row and is stored as the row's first byte; indexes 16 and up are
    // ignored.
    if (c.need(16) && c.p[0] < 16) std::copy(c.p.begin(), c.p.begin() + 16, s_.rates[c.p[0]].begin());
}

void Terminal5400Model::clearRecords(Call&) {
    // released returns to 0 with the store emptied, so the next block starts at the first new
    // record.
    s_.records.clear();
    s_.released = 0;
}

// A0, A2 and C0 register a card; C0 keeps the numbers of a card it replaces.
void Terminal5400Model::registerCard(Call& c) {
    // Layout: number at 0..3, attribute at 4, name at 5..12, three at 13..15; bytes 16..19 are not
    // read. Value at 20..23 and extra at 24..25 are taken only when present, and are otherwise 0.
    if (!c.need(20)) return;
    const std::vector<uint8_t>& p = c.p;
    Card card;
    card.number = get32(p.data());
    card.attribute = p[4];
    std::copy(p.begin() + 5, p.begin() + 13, card.name.begin());
    std::copy(p.begin() + 13, p.begin() + 16, card.three.begin());
    if (p.size() >= 24) card.value = get32(p.data() + 20);
    if (p.size() >= 26) card.extra = static_cast<uint16_t>(p[24] << 8 | p[25]);
    // C0 replacing an existing card keeps its value and extra, while A0 and A2 overwrite them.
    if (c.code == 0xC0 && s_.cards.count(card.number)) {
        card.value = s_.cards[card.number].value;
        card.extra = s_.cards[card.number].extra;
    }
    s_.cards[card.number] = card;
}

void Terminal5400Model::removeCard(Call& c) {
    if (c.need(4)) s_.cards.erase(get32(c.p.data()));
}

void Terminal5400Model::addBlacklist(Call& c) {
    // A number already listed is not added twice.
    if (c.need(4) && std::find(s_.blacklist.begin(), s_.blacklist.end(), get32(c.p.data())) == s_.blacklist.end())
        s_.blacklist.push_back(get32(c.p.data()));
}

void Terminal5400Model::removeBlacklist(Call& c) {
    // Removes every copy of the number; an unknown number changes nothing.
    if (c.need(4)) std::erase(s_.blacklist, get32(c.p.data()));
}

std::shared_ptr<DeviceModel> makeLine5400Model(int type, const ModelOptions& options) {
    // Serves only type 5400; any other type gets null.
    if (type != 5400) return nullptr;
    return std::make_shared<Terminal5400Model>(options);
}

}  // namespace orvi::sim
