/*
 * Simulates a bus of line-2200 controllers. onBytes splits the incoming stream into address bytes
 * and LEN-framed frames. onFrame checks each frame's sum against the selected station and
 * dispatches it by command byte through kCommands. Each handler changes that station's state and
 * answers through send, which passes the reply to the shared FaultSink. Every entry point takes
 * mutex_, so the stations, the selection, the partial frame and the frame log only change under
 * that one lock. Records handed out by collect stay in the store until a later validate releases
 * them.
 */
#include "sim/line2200/model2200.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace orvi::sim {

namespace {

// Reply types in byte 1: C1 ends a collection, C2 answers a command carried out, C4 and C6 answer
// search and count, and C0 opens each stored record message.
constexpr uint8_t kEnd = 0xC1, kDone = 0xC2, kSearch = 0xC4, kCount = 0xC6, kRecord = 0xC0;

constexpr SwitchDoc kSwitches[] = {
    {"stations=A,B,...", "station addresses on the bus (default 1)"},
    {"records=N", "records stored in every station at start"},
    {"silent=1", "frames get no reply"},
    {"drop-reply=N", "the N-th reply (a record message counts as one) is not sent"},
    {"partial=N", "only the first half of the N-th reply is sent"},
    {"reply-delay-ms=N", "every reply comes N ms late (default 0)"},
    {"record-delay-ms=N", "a collection's messages come N ms apart (default 0)"},
    {"refuse=CODE", "commands are answered with reply type CODE and not carried out"},
    {"wrong-station=1", "replies carry another station in byte 0"},
    {"stall-after=N", "collections stop after N records, without the end message"},
    {"cut-after=N", "over TCP: the connection is closed right after the N-th reply (partial=N: in its middle)"},
};

// The shared switches come from parseSwitches; record-delay-ms is the only option of this line,
// read through optionIn with the bounds 0 and 60000.
Line2200Model::Options fromOptions(const ModelOptions& m) {
    Line2200Model::Options o;
    static_cast<Switches&>(o) = parseSwitches(m, {1, 255});
    o.recordDelayMs = static_cast<uint32_t>(optionIn(m, "record-delay-ms", 0, 0, 60000));
    return o;
}

// Sum modulo 256, wrapping through the cast: 0x80 + 0x90 gives 0x10.
uint8_t sum(const uint8_t* b, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + b[i]);
    return s;
}

}  // namespace

Line2200Model::Line2200Model(int type, const ModelOptions& options) : Line2200Model(type, fromOptions(options)) {}

// Both constructors end in setOptions, so the stations and their preloaded records exist before
// the first byte arrives.
Line2200Model::Line2200Model(int type, const Options& options) : type_(type) { setOptions(options); }

std::span<const SwitchDoc> Line2200Model::switches() const { return kSwitches; }

// Replaces the options wholesale and rebuilds every station from the address list, which loses
// cards, pointers and counters. The selection and any half-read frame are dropped so that old
// bytes cannot complete a frame under the new settings.
void Line2200Model::setOptions(const Options& o) {
    std::lock_guard<std::mutex> lock(mutex_);
    o_ = o;
    stations_.reset(o.stations, [&](uint8_t a) {
        Station s;
        s.address = a;
        for (size_t i = 0; i < o.records; ++i) s.records.push_back(recordAt(a, i));
        return s;
    });
    selected_ = -1;
    frame_.clear();
    inFrame_ = false;
    sink_.restart();
}

Line2200Model::Message Line2200Model::recordAt(uint8_t station, size_t i) {
    const uint32_t card = static_cast<uint32_t>(1000 + i);
    return {station,
            kRecord,
            static_cast<uint8_t>(1 + i % 12),
            static_cast<uint8_t>(((i % 4) << 5) | (1 + i % 28)),
            static_cast<uint8_t>(card >> 24),
            static_cast<uint8_t>(card >> 16),
            static_cast<uint8_t>(card >> 8),
            static_cast<uint8_t>(card),
            static_cast<uint8_t>(i % 24),
            static_cast<uint8_t>((i * 7) % 60),
            static_cast<uint8_t>(i % 3)};
}

Line2200Model::Station Line2200Model::station(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stations_.copyOf(address);
}

std::vector<std::vector<uint8_t>> Line2200Model::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

// Byte 1 of a logged frame is its command, since byte 0 is LEN; the size test skips frames too
// short to have one.
int Line2200Model::framesWithCommand(uint8_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (auto& f : frames_) n += f.size() > 1 && f[1] == code;
    return n;
}

// A new connection drops only the selection and any half-read frame; stations, logged frames and
// the sink are left as they are.
void Line2200Model::onConnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    selected_ = -1;
    frame_.clear();
    inFrame_ = false;
}

void Line2200Model::onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        // With the ninth bit to see, mark parity is an address. Without it
        // (pseudo-terminal) every exchange is an address byte and then one
        // frame whose LEN gives its size, so the byte outside a frame is
        // the address, however the bytes arrive in pieces.
        const bool address = parity == Parity::Mark || (parity == Parity::None && !inFrame_);
        if (address) {
            frame_.clear();
            // A negative index means no station has that address. The frame that follows is still
            // collected, so its LEN keeps the framing in step, but it is not handled.
            selected_ = stations_.indexOf(b);
            // Only without parity does the model track being inside a frame; with mark parity
            // every later mark byte is an address anyway.
            inFrame_ = parity == Parity::None;
            continue;
        }
        frame_.push_back(b);
        // A frame is complete at LEN + 2 bytes: the LEN byte, LEN bytes of command and payload,
        // and the check byte. LEN = 3 gives LEN, command, two payload bytes and check; LEN = 0
        // gives a 2-byte frame that onFrame rejects.
        if (frame_.size() == static_cast<size_t>(frame_[0]) + 2) {
            auto f = frame_;
            frame_.clear();
            // Cleared before onFrame, so on a pseudo-terminal the next byte is read as an address
            // again.
            inFrame_ = false;
            // Frames for another station pass by.
            if (selected_ >= 0) onFrame(f, out);
        }
    }
}

// A reply: wrong-station names the next address in byte 0.
void Line2200Model::send(ReplySink& out, std::vector<uint8_t> bytes, uint32_t extraDelayMs) {
    // The cast wraps, so station 255 is answered as 0.
    if (o_.wrongStation && !bytes.empty()) bytes[0] = static_cast<uint8_t>(bytes[0] + 1);
    sink_.send(out, std::move(bytes), extraDelayMs);
}

// Context of one dispatched frame. u32 reads four payload bytes big-endian through at(), so a
// payload too short for its command throws out_of_range; onFrame catches it and the rest of the
// handler is skipped.
struct Line2200Model::Call {
    Station& s;
    const std::vector<uint8_t>& payload;
    ReplySink& out;
    bool refused;  // refuse=CODE: answered with CODE, not carried out

    uint32_t u32(size_t i) const {
        return static_cast<uint32_t>(payload.at(i)) << 24 | static_cast<uint32_t>(payload.at(i + 1)) << 16 |
               static_cast<uint32_t>(payload.at(i + 2)) << 8 | payload.at(i + 3);
    }
};

// findCommand looks these up by command byte. Codes mapped to accept change no state and only
// answer C2; A8 and A9 both collect.
const CommandRow<Line2200Model::Handler> Line2200Model::kCommands[] = {
    {0xAF, &Line2200Model::search},     {0xB1, &Line2200Model::count},        {0xA0, &Line2200Model::reset},
    {0xA1, &Line2200Model::setAddress}, {0xA3, &Line2200Model::accept},       {0xAB, &Line2200Model::accept},
    {0xAC, &Line2200Model::accept},     {0xAD, &Line2200Model::accept},       {0xAE, &Line2200Model::accept},
    {0xB0, &Line2200Model::accept},     {0xA4, &Line2200Model::addCard},      {0xA6, &Line2200Model::removeCard},
    {0xA5, &Line2200Model::addCardDr},  {0xA7, &Line2200Model::removeCardDr}, {0xA8, &Line2200Model::collect},
    {0xA9, &Line2200Model::collect},    {0xAA, &Line2200Model::validate},     {0xA2, &Line2200Model::clear},
};

void Line2200Model::onFrame(const std::vector<uint8_t>& f, ReplySink& out) {
    Station& s = stations_[static_cast<size_t>(selected_)];
    // The check byte must equal the sum of every other frame byte plus the selected station's
    // address, modulo 256. For station 1, frame 01 AF ends in 0x01 + 0xAF + 0x01 = 0xB1. A frame
    // failing this is neither logged nor answered.
    if (f.size() < 3 || static_cast<uint8_t>(sum(f.data(), f.size() - 1) + s.address) != f.back()) return;
    // Logged before the silent test, so silent frames still show up in frames().
    frames_.push_back(f);
    if (o_.silent) return;
    const uint8_t code = f[1];
    const std::vector<uint8_t> payload(f.begin() + 2, f.end() - 1);
    // Stored before the lookup, so a command without a handler still leaves its payload behind,
    // though it gets no reply.
    s.lastPayload[code] = payload;
    const Handler* h = findCommand(kCommands, code);
    if (!h) return;
    Call c{s, payload, out, o_.refuse != 0};
    try {
        (this->**h)(c);
    } catch (const std::out_of_range&) {
        // A frame too short for its command: not taken.
    }
}

// Fixed-size replies: address, then type (the refuse code when refusing), then zero bytes. reply5
// carries two data bytes before its trailing zero.
void Line2200Model::reply3(Call& c, uint8_t type) { send(c.out, {c.s.address, c.refused ? o_.refuse : type, 0x00}); }

void Line2200Model::reply5(Call& c, uint8_t type, uint8_t d1, uint8_t d2) {
    send(c.out, {c.s.address, c.refused ? o_.refuse : type, d1, d2, 0x00});
}

void Line2200Model::search(Call& c) { reply5(c, kSearch, 0x00, 0x00); }

void Line2200Model::count(Call& c) {
    // Counts records past the read pointer, so records collected but not yet validated are still
    // counted. The count goes out big-endian, low 16 bits only: 300 gives 01 2C.
    const size_t n = c.s.records.size() - c.s.readPointer;
    reply5(c, kCount, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n));
}

void Line2200Model::reset(Call& c) {
    if (!c.refused) ++c.s.resets;
    reply3(c, kDone);
}

void Line2200Model::setAddress(Call& c) {
    // The reply goes out before the change, so it still carries the old address. With the
    // selection dropped, later bytes are ignored until a new address byte, and their check must
    // then use the new address.
    reply3(c, kDone);
    if (!c.refused) {
        c.s.address = c.payload.at(0);
        selected_ = -1;
    }
}

void Line2200Model::accept(Call& c) { reply3(c, kDone); }

void Line2200Model::addCard(Call& c) {
    if (!c.refused) {
        Card card;
        // Card number from payload bytes 1-4, index from two bytes as hundreds and units (12, 34
        // gives 1234), name from bytes 8-18, extra from 19-26; a number already listed is
        // overwritten.
        card.number = c.u32(1);
        card.index = static_cast<uint16_t>(c.payload.at(5) * 100 + c.payload.at(6));
        card.name.assign(c.payload.begin() + 8, c.payload.begin() + 19);
        card.extra.assign(c.payload.begin() + 19, c.payload.begin() + 27);
        c.s.cards[card.number] = card;
    }
    reply3(c, kDone);
}

void Line2200Model::removeCard(Call& c) {
    if (!c.refused) c.s.cards.erase(c.u32(1));
    reply3(c, kDone);
}

void Line2200Model::addCardDr(Call& c) {
    // This list holds card numbers only, so a duplicate insert or an erase of a missing card
    // changes nothing and still answers C2.
    if (!c.refused) c.s.cardsDr.insert(c.u32(1));
    reply3(c, kDone);
}

void Line2200Model::removeCardDr(Call& c) {
    if (!c.refused) c.s.cardsDr.erase(c.u32(1));
    reply3(c, kDone);
}

// The records from the read pointer, one message each, then the end
// message; they stay pending until Validate.
void Line2200Model::collect(Call& c) {
    Station& s = c.s;
    size_t n = c.refused ? 0 : s.records.size() - s.readPointer;
    // With stall-after set and at least that many records, only that many go out and no end
    // message follows: 10 records with stall-after=4 send 4 and leave pending at 4. A refused
    // collection with stall-after=0 sends nothing at all.
    const bool stall = o_.stallAfter >= 0 && n >= static_cast<size_t>(o_.stallAfter);
    if (stall) n = static_cast<size_t>(o_.stallAfter);
    for (size_t k = 0; k < n; ++k) {
        // Messages go out as stored, so byte 0 keeps the address the station had when its records
        // were made.
        const Message& m = s.records[s.readPointer + k];
        // Each message waits k times the record delay beyond the sink's own; with 50 ms the
        // records go at 0, 50 and 100 and the end at 150.
        send(c.out, std::vector<uint8_t>(m.begin(), m.end()), static_cast<uint32_t>(k) * o_.recordDelayMs);
    }
    // A second collect before validate re-sends the same records and overwrites pending instead of
    // adding to it.
    s.pending = n;
    if (!stall) {
        // The end message is C1 followed by nine zero bytes, also when refusing.
        std::vector<uint8_t> end(11, 0x00);
        end[0] = s.address;
        end[1] = kEnd;
        send(c.out, end, static_cast<uint32_t>(n) * o_.recordDelayMs);
    }
}

void Line2200Model::validate(Call& c) {
    if (!c.refused) {
        // Moves the pointer by the last collection's count; a repeated validate adds nothing
        // because pending was zeroed.
        c.s.readPointer += c.s.pending;
        c.s.pending = 0;
        ++c.s.validations;
    }
    reply3(c, kDone);
}

void Line2200Model::clear(Call& c) {
    Station& s = c.s;
    if (!c.refused) {
        // Erases only records already released by validate and puts the pointer back to 0. Records
        // sent but not yet validated stay stored, and the next collect sends them again.
        s.records.erase(s.records.begin(), s.records.begin() + static_cast<long>(s.readPointer));
        s.readPointer = 0;
        s.pending = 0;
    }
    reply3(c, kDone);
}

std::shared_ptr<DeviceModel> makeLine2200Model(int type, const ModelOptions& options) {
    // Only types 2200 and 2300 are built; any other type gets null.
    if (type != 2200 && type != 2300) return nullptr;
    return std::make_shared<Line2200Model>(type, options);
}

}  // namespace orvi::sim
