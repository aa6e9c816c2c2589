/*
 * Simulates a line of controllers of types 2000, 2100, 30 or 60. Incoming bytes are gathered into
 * 16-byte frames; each frame for a known station with a valid check is dispatched through a
 * command table to a handler that updates that station's state and queues its replies. Every reply
 * goes through a FaultSink, which applies the misbehaviour switches and counts replies; bad-check
 * is aimed at byte 15. The public entry points take mutex_, and the handlers run under the lock
 * taken by onBytes. The readers return copies.
 */
#include "sim/line2000/model2000.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orvi::sim {

namespace {

// Rows returned by switches(): the syntax, then its meaning with the default in parentheses.
constexpr SwitchDoc kSwitches[] = {
    {"stations=N|A,B,...", "station addresses: 1..N, or the list (1)"},
    {"records=N", "records stored in every station at start (0)"},
    {"reply-delay-ms=D", "delay of each reply after the one before it (0)"},
    {"record-delay-ms=D", "delay between the records of a collection (reply-delay-ms)"},
    {"reset-ms=D", "time a reset takes before its second reply (200)"},
    {"erase-ms=D", "time a full record erase takes (500)"},
    {"silent=1", "the controllers answer nothing"},
    {"drop-reply=N", "the N-th reply (from 1, records included) is not sent"},
    {"bad-check=N", "the N-th reply carries a wrong check byte"},
    {"partial=N", "only the first 8 bytes of the N-th reply are sent"},
    {"refuse=CODE", "every command is refused: 1 with the controller's own refusal (99, F0 for a reset), "
                    "another CODE as the first byte of the reply"},
    {"wrong-station=1", "replies name the next station address instead of their own"},
    {"stall-after=N", "collections stop after N records, without the end reply"},
    {"cut-after=N", "over TCP: the connection is closed right after the N-th reply (partial=N: in its middle)"},
};

// Reply kinds (byte 0).
constexpr uint8_t kAccept = 0xF8, kDone = 0xFA, kRefuse = 0x99, kRecord = 0x91, kEnd = 0x92;
// A reset is refused with F0, every other command with 99.
constexpr uint8_t kResetRefusal = 0xF0;

// Check byte: the low 8 bits of the sum of bytes 0..14; bytes summing to 0x1A3 give 0xA3.
uint8_t sum15(const uint8_t* b) {
    unsigned s = 0;
    for (int i = 0; i < 15; ++i) s += b[i];
    return static_cast<uint8_t>(s);
}

// Any other type makes makeLine2000 return null.
bool isLine(int type) { return type == 2000 || type == 2100 || type == 30 || type == 60; }

// Passes fallback as the default and 0..600000 ms as the allowed range to optionIn.
uint32_t delayOption(const ModelOptions& o, const char* key, long fallback) {
    return static_cast<uint32_t>(optionIn(o, key, fallback, 0, 600000));
}

}  // namespace

// Deterministic: index 1000 gives t = 25200 + 97000 = 122200, so day 1 (byte 3 = 2) and sec 35800,
// which is 09:56:40. The day wraps after 31.
Line2000Model::Frame Line2000Model::makeRecord(uint8_t station, size_t index) {
    // One record every 97 seconds from 1 December 2026, 07:00:00.
    const size_t t = 7 * 3600 + index * 97;
    const size_t day = t / 86400, sec = t % 86400;
    Frame r{};
    r[0] = kRecord;
    r[1] = 26;
    r[2] = 12;
    r[3] = static_cast<uint8_t>(1 + day % 31);
    r[4] = static_cast<uint8_t>(sec / 3600);
    r[5] = static_cast<uint8_t>(sec / 60 % 60);
    r[6] = static_cast<uint8_t>(sec % 60);
    // Readers cycle 1..4, offset by the station so that neighbours differ.
    r[7] = static_cast<uint8_t>(1 + (index + station) % 4);  // reader
    // Card number digits; not part of the record line.
    uint32_t card = 10000000u + static_cast<uint32_t>(station) * 100000u + static_cast<uint32_t>(index % 100000);
    for (int i = 7; i >= 0; --i, card /= 10) r[8 + i] = static_cast<uint8_t>(card % 10);
    return r;
}

// The record delay defaults to the reply delay. Each station starts with o_.records generated
// records.
Line2000Model::Line2000Model(int type, const ModelOptions& o)
    : type_(type), o_(parseSwitches(o, {1, 255, true})) {
    delays_.reply = o_.replyDelayMs;
    delays_.record = delayOption(o, "record-delay-ms", delays_.reply);
    delays_.reset = delayOption(o, "reset-ms", 200);
    delays_.erase = delayOption(o, "erase-ms", 500);
    stations_.reset(o_.stations, [&](uint8_t a) {
        Station s;
        s.address = a;
        for (size_t i = 0; i < o_.records; ++i) s.records.push_back(makeRecord(a, i));
        return s;
    });
}

std::span<const SwitchDoc> Line2000Model::switches() const { return kSwitches; }

// Drops a partial frame left by the previous connection, so the new stream starts aligned.
void Line2000Model::onConnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
}

// Bytes accumulate across calls, so a frame split over several TCP chunks waits in pending_ until
// all 16 bytes are there.
void Line2000Model::onBytes(const uint8_t* bytes, size_t n, Parity, ReplySink& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.insert(pending_.end(), bytes, bytes + n);
    size_t at = 0;
    while (pending_.size() - at >= 16) {
        Frame f;
        std::memcpy(f.data(), pending_.data() + at, 16);
        const bool known = stations_.find(f[0]) != nullptr;
        const uint8_t sum = sum15(f.data());
        // Out of step (not a station, no plausible check byte): drop a byte.
        if (!known && f[15] != sum && f[15] != static_cast<uint8_t>(sum + 1)) {
            ++at;
            continue;
        }
        at += 16;
        received_.push_back(f);
        if (known) handle(f, out);
    }
    // Only the consumed bytes are removed; a tail shorter than 16 waits for the next call.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
}

// Decides which command rows this type answers: collect (F4), for example, is Line2000 only, so
// type 30 refuses it.
bool Line2000Model::offers(Offered by) const {
    switch (by) {
        case Offered::All: return true;
        case Offered::Line2000: return type_ == 2000 || type_ == 2100;
        case Offered::Line30: return type_ == 30 || type_ == 60;
        case Offered::Display: return type_ == 2100 || type_ == 60;
    }
    return false;
}

// The check is computed after wrong-station changes byte 1, so the wrong address still carries a
// valid check. Station 255 wraps to 0. At most 12 data bytes fill bytes 3..14.
Line2000Model::Frame Line2000Model::replyFrame(uint8_t kind, uint8_t station, uint8_t code, const uint8_t* data,
                                               size_t n) const {
    Frame r{};
    r[0] = kind;
    r[1] = o_.wrongStation ? static_cast<uint8_t>(station + 1) : station;
    r[2] = code;
    if (data) std::memcpy(r.data() + 3, data, std::min<size_t>(n, 12));
    r[15] = sum15(r.data());
    return r;
}

// bad-check spoils byte 15, the check.
void Line2000Model::send(ReplySink& out, Frame reply, uint32_t extraMs) {
    // On the bad-check reply, FaultSink XORs byte 15 with 0x5A.
    sink_.send(out, std::vector<uint8_t>(reply.begin(), reply.end()), extraMs, FaultSink::Check{15, 0x5A});
}

// The accept names f[0], the address the command was sent to. The done reply names station, which
// differs only for setAddress, and echoes payload bytes 2..13 after doneMs.
void Line2000Model::acceptAndDo(ReplySink& out, const Frame& f, uint32_t doneMs, uint8_t station) {
    send(out, replyFrame(kAccept, f[0], f[1]));
    send(out, replyFrame(kDone, station, f[1], f.data() + 2, 12), doneMs);
}

// Bundles what a handler needs: the station found, the frame, its payload and the reply sink.
struct Line2000Model::Call {
    Station& s;
    const Frame& f;
    const uint8_t* p;  // the payload, f[2..14]
    ReplySink& out;

    // Each byte is taken mod 10, so bytes 0x0C, 0x03 give "23".
    std::string digits(int from, int n) const {
        std::string d;
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + p[from + i] % 10);
        return d;
    }
};

const CommandRow<Line2000Model::Handler> Line2000Model::kCommands[] = {
    {0xF0, {&Line2000Model::setClock, Offered::All}},
    {0xF1, {&Line2000Model::setAddress, Offered::All}},
    {0xF2, {&Line2000Model::setCard, Offered::All}},
    {0xF8, {&Line2000Model::setCard, Offered::All}},
    {0xF3, {&Line2000Model::removeCard, Offered::All}},
    {0xF9, {&Line2000Model::setInterval, Offered::All}},
    {0xF6, {&Line2000Model::done, Offered::All}},
    {0xF4, {&Line2000Model::collect, Offered::Line2000}},
    {0xF5, {&Line2000Model::deleteDelivered, Offered::Line2000}},
    {0xF7, {&Line2000Model::reset, Offered::Line2000}},
    {0xC5, {&Line2000Model::reset, Offered::Line30}},
    {0xD1, {&Line2000Model::collect, Offered::Line30}},
    {0xD2, {&Line2000Model::erase, Offered::Line30}},
    {0xE0, {&Line2000Model::setMasterCard, Offered::Display}},
    {0xE1, {&Line2000Model::setBellFlags, Offered::Display}},
    {0xE2, {&Line2000Model::setBellTimes, Offered::Display}},
    {0xE4, {&Line2000Model::setDigits, Offered::Display}},
    {0xFA, {&Line2000Model::setHzCount, Offered::Display}},
    {0xFB, {&Line2000Model::setBlock, Offered::Display}},
};

// handle is called only for known stations, so find is non-null here.
void Line2000Model::handle(const Frame& f, ReplySink& out) {
    Station& s = *stations_.find(f[0]);
    const uint8_t code = f[1];
    const Handler* h = findCommand(kCommands, code);
    // A frame it cannot trust (the search frame on purpose) or a command
    // its type does not know: refused, with its address.
    if (f[15] != sum15(f.data()) || !h || !offers(h->by)) {
        send(out, replyFrame(kRefuse, s.address, 0));
        return;
    }
    const bool reset = code == 0xF7 || code == 0xC5;
    if (o_.refuse) {
        const uint8_t own = reset ? kResetRefusal : kRefuse;
        // refuse=1 gives F0 for a reset and 99 otherwise; any other value is sent as byte 0.
        send(out, replyFrame(o_.refuse == 1 ? own : o_.refuse, s.address, 0));
        return;
    }
    Call c{s, f, f.data() + 2, out};
    (this->*h->run)(c);
}

// Accepted, and done after the reply delay.
void Line2000Model::done(Call& c) { acceptAndDo(c.out, c.f, delays_.reply, c.s.address); }

void Line2000Model::setClock(Call& c) {
    std::copy(c.p, c.p + 7, c.s.clock.begin());
    done(c);
}

// Refused when the new address is 0 or another station's; done from the
// new address.
void Line2000Model::setAddress(Call& c) {
    const uint8_t next = c.p[0];
    const bool taken = std::any_of(stations_.begin(), stations_.end(),
                                   [&](const Station& o) { return o.address == next && &o != &c.s; });
    // The taken test skips the station itself, so setting its own address again is accepted.
    if (next == 0 || taken) return send(c.out, replyFrame(kRefuse, c.s.address, 0));
    // The station is changed in place, and both replies follow the change: the accept names the
    // old address and the done names the new one.
    c.s.address = next;
    acceptAndDo(c.out, c.f, delays_.reply, next);
}

void Line2000Model::setCard(Call& c) {
    // Key: 8 digits from payload bytes 0..7; value: 4 digits from bytes 8..11. Setting the same
    // card again overwrites its value.
    c.s.cards[c.digits(0, 8)] = c.digits(8, 4);
    done(c);
}

void Line2000Model::removeCard(Call& c) {
    // Removing an absent card is still answered as done.
    c.s.cards.erase(c.digits(0, 8));
    done(c);
}

void Line2000Model::setInterval(Call& c) {
    std::copy(c.p, c.p + 3, c.s.interval.begin());
    done(c);
}

void Line2000Model::deleteDelivered(Call& c) {
    Station& s = c.s;
    // The min guards against the records having shrunk since the collection. With delivered reset
    // to 0, a second delete removes nothing until the next collect.
    const size_t n = std::min(s.delivered, s.records.size());
    s.records.erase(s.records.begin(), s.records.begin() + static_cast<long>(n));
    s.delivered = 0;
    done(c);
}

// FE FF FF or C1 C2 C3 erases every record (taking erase-ms); anything
// else what the last collection delivered.
void Line2000Model::erase(Call& c) {
    const uint8_t* p = c.p;
    const bool all = (p[0] == 0xFE && p[1] == 0xFF && p[2] == 0xFF) || (p[0] == 0xC1 && p[1] == 0xC2 && p[2] == 0xC3);
    // Anything but the two erase-all patterns deletes only what was delivered, with the ordinary
    // reply delay.
    if (!all) return deleteDelivered(c);
    c.s.records.clear();
    c.s.delivered = 0;
    acceptAndDo(c.out, c.f, delays_.erase, c.s.address);
}

// Records, cards and address survive a reset; only the display state (blocks, hz count, digits) is
// cleared. Done comes after reset-ms.
void Line2000Model::reset(Call& c) {
    Station& s = c.s;
    ++s.resets;
    s.blocks.clear();
    s.hzCount = {};
    s.displayDigits = {};
    acceptAndDo(c.out, c.f, delays_.reset, s.address);
}

void Line2000Model::setMasterCard(Call& c) {
    c.s.masterCard = c.digits(0, 13);
    done(c);
}

void Line2000Model::setBellFlags(Call& c) {
    c.s.bellFlags.clear();
    // Stops at the first byte that is neither 00 nor FF: 00 FF 07 keeps two flags.
    for (int i = 0; i < 3 && (c.p[i] == 0x00 || c.p[i] == 0xFF); ++i) c.s.bellFlags.push_back(c.p[i]);
    done(c);
}

void Line2000Model::setBellTimes(Call& c) {
    std::copy(c.p, c.p + 8, c.s.bellTimes.begin());
    done(c);
}

void Line2000Model::setDigits(Call& c) {
    std::copy(c.p, c.p + 11, c.s.displayDigits.begin());
    done(c);
}

void Line2000Model::setHzCount(Call& c) {
    std::copy(c.p, c.p + 5, c.s.hzCount.begin());
    // A new count invalidates every stored block.
    c.s.blocks.clear();
    done(c);
}

void Line2000Model::setBlock(Call& c) {
    std::array<uint8_t, 8> data{};
    std::copy(c.p + 5, c.p + 13, data.begin());
    // Payload byte 4 selects the block and bytes 5..12 are its data; the same index replaces the
    // block it held before.
    c.s.blocks[c.p[4]] = data;
    done(c);
}

// Accepted, then the records record-delay-ms apart and the end reply that
// counts them (none after a stall).
void Line2000Model::collect(Call& c) {
    Station& s = c.s;
    const Frame& f = c.f;
    // The collect parameters (payload bytes 0..12) are kept for inspection.
    std::copy(f.begin() + 2, f.begin() + 15, s.lastCollect.begin());
    send(c.out, replyFrame(kAccept, s.address, f[1]));
    size_t n = s.records.size();
    // A negative stallAfter disables the stall, and a stallAfter of at least the record count does
    // not stall.
    const bool stall = o_.stallAfter >= 0 && static_cast<size_t>(o_.stallAfter) < n;
    if (stall) n = static_cast<size_t>(o_.stallAfter);
    uint32_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        // Delays accumulate: with 3 records and record-delay 100 the records go at +100, +200 and
        // +300 and the end at +400, with count 00 03.
        at += delays_.record;
        send(c.out, s.records[i], at);
    }
    // Only the records actually sent count as delivered, so a later delete removes just those.
    s.delivered = n;
    if (stall) return;
    at += delays_.record;
    // The count is big-endian; above 65535 it wraps.
    const uint8_t count[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    send(c.out, replyFrame(kEnd, s.address, f[1], count, 2), at);
}

bool Line2000Model::hasStation(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stations_.indexOf(address) >= 0;
}

// A copy taken under the lock, so callers never share the model's live state.
Line2000Model::Station Line2000Model::station(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stations_.copyOf(address);
}

std::vector<uint8_t> Line2000Model::stations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stations_.addresses();
}

std::vector<Line2000Model::Frame> Line2000Model::framesReceived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

long Line2000Model::repliesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sink_.sent();
}

// Null for a type isLine rejects.
std::shared_ptr<Line2000Model> makeLine2000(int type, const ModelOptions& options) {
    if (!isLine(type)) return nullptr;
    return std::make_shared<Line2000Model>(type, options);
}

// The same model, returned as a DeviceModel.
std::shared_ptr<DeviceModel> makeLine2000Model(int type, const ModelOptions& options) {
    return makeLine2000(type, options);
}

}  // namespace orvi::sim
