/*
 * Simulates line-2201 controllers (types 2201, 2700 and 100) whose frames carry address, family
 * letter, LEN, command, payload and an XOR check. onBytes appends raw bytes to one buffer and
 * drops bytes until a frame with the right letter and check lines up. It then logs that frame and
 * passes it to onFrame, which finds the station by byte 0 and dispatches through kCommands. Record
 * and registration read-outs go out through longReply and move the station's pointers only on a
 * later FF acknowledgement; other commands answer with a five-byte shortReply. Every public entry
 * takes mutex_.
 */
#include "sim/line2201/model2201.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvi::sim {

namespace {

// Short-reply codes: DF for a command carried out, DE for the FE search, E1 when a card to remove
// is not listed.
constexpr uint8_t kAccepted = 0xDF;
constexpr uint8_t kSearchAccepted = 0xDE;
constexpr uint8_t kNotFound = 0xE1;

// XOR of n bytes; frames and 11-byte record items end with this over the bytes before it.
uint8_t xorOf(const uint8_t* b, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= b[i];
    return x;
}

// Big-endian card number from four bytes; callers make sure four bytes are there.
uint32_t cardOf(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// The family letter that byte 1 of every frame must carry: V for 2700, T for 100, U otherwise.
uint8_t letterOf(int type) { return type == 2700 ? 'V' : type == 100 ? 'T' : 'U'; }

// ninth-bit and wrong-letter are on for any non-zero value; head-delay-ms is read through optionIn
// with the bounds 0 and 600000.
Line2201Model::Options fromOptions(const ModelOptions& m) {
    Line2201Model::Options o;
    static_cast<Switches&>(o) = parseSwitches(m, {0, 255});
    o.wrongLetter = optionInt(m, "wrong-letter", 0) != 0;
    o.headDelayMs = static_cast<uint32_t>(optionIn(m, "head-delay-ms", 0, 0, 600000));
    o.ninthBit = optionInt(m, "ninth-bit", 0) != 0;
    return o;
}

constexpr SwitchDoc kSwitches[] = {
    {"stations=A,B,...", "station addresses on the bus (1)"},
    {"records=N", "records stored in every station (0)"},
    {"silent=1", "no frame is answered"},
    {"drop-reply=N", "the N-th reply is not sent"},
    {"bad-check=N", "the N-th record or registration sent carries a wrong check byte"},
    {"partial=N", "only the first half of the N-th reply is sent"},
    {"reply-delay-ms=N", "every reply comes N ms late"},
    {"head-delay-ms=N", "record and registration read-outs come N ms late"},
    {"refuse=CODE", "commands are refused with this code (0: off)"},
    {"wrong-station=1", "replies name another station"},
    {"wrong-letter=1", "replies carry another family letter"},
    {"stall-after=N", "a read-out stops after N records"},
    {"cut-after=N", "over TCP: the connection is closed right after the N-th reply (partial=N: in its middle)"},
    {"ninth-bit=1", "a frame starts only on a byte with the ninth bit (mark parity)"},
};

}  // namespace

Line2201Model::Line2201Model(int type, const ModelOptions& options) : Line2201Model(type, fromOptions(options)) {}

// letter_ is set here from the type and does not change with the options.
Line2201Model::Line2201Model(int type, const Options& options) : type_(type), letter_(letterOf(type)) {
    setOptions(options);
}

std::span<const SwitchDoc> Line2201Model::switches() const { return kSwitches; }

// Rebuilds every station from the address list with identical preloaded records, which loses
// registrations, pointers and counters. itemsSent_ is zeroed, so bad-check and stall-after count
// from the start again.
void Line2201Model::setOptions(const Options& o) {
    std::lock_guard<std::mutex> lock(mutex_);
    o_ = o;
    stations_.reset(o.stations, [&](uint8_t a) {
        Station s;
        s.address = a;
        for (size_t i = 0; i < o.records; ++i) s.records.push_back(recordAt(i));
        return s;
    });
    frame_.clear();
    sink_.restart();
    lastParity_ = Parity::None;
    itemsSent_ = 0;
}

// Type 100 records are 8 bytes: card, packed date and packed time. Their seconds field 1 + i%29
// wraps, so the times repeat every 29 records. Other types get ten derived bytes and their XOR;
// for i = 0 the bytes are 00, 11, ..., 99 and the check is 0x11.
std::vector<uint8_t> Line2201Model::recordAt(size_t i) const {
    if (type_ == 100) {
        // Card 12 34 ab cd + i; 2006-03-13 14:25:02 + i seconds in steps of two.
        const uint32_t card = 0x1234ABCDu + static_cast<uint32_t>(i);
        const unsigned date = (6u << 9) | (3u << 5) | 13u;
        const unsigned time = (14u << 11) | (25u << 5) | static_cast<unsigned>(1 + i % 29);
        return {static_cast<uint8_t>(card >> 24), static_cast<uint8_t>(card >> 16), static_cast<uint8_t>(card >> 8),
                static_cast<uint8_t>(card),       static_cast<uint8_t>(date >> 8),  static_cast<uint8_t>(date),
                static_cast<uint8_t>(time >> 8),  static_cast<uint8_t>(time)};
    }
    std::vector<uint8_t> r(11);
    // Bytes wrap modulo 256. Since i*7 repeats every 256 records, the i >> 8 term is what makes
    // records 256 apart differ.
    for (size_t k = 0; k < 10; ++k) r[k] = static_cast<uint8_t>(i * 7 + k * 0x11 + (i >> 8));
    r[10] = xorOf(r.data(), 10);
    return r;
}

Line2201Model::Station Line2201Model::station(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stations_.copyOf(address);
}

std::vector<std::vector<uint8_t>> Line2201Model::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

void Line2201Model::addRegistration(uint8_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys the registration by its first four bytes as a card number, replacing any entry for the
    // same card; an unknown address or fewer than four bytes is ignored.
    if (Station* s = stations_.find(address); s && bytes.size() >= 4) s->registrations[cardOf(bytes.data())] = bytes;
}

// Only the buffered bytes and the parity history are dropped; stations, pointers and the item
// count carry over to the next connection.
void Line2201Model::onConnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_.clear();
    lastParity_ = Parity::None;
}

void Line2201Model::onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A byte with the ninth bit after bytes without it (an address byte)
    // starts a frame; a converter held in mark parity sets the bit on every
    // byte, and a controller that has taken its address reads on. Without a
    // ninth bit to see, the controller finds the next frame by its letter
    // and check.
    if (n > 0) {
        if (parity == Parity::Mark && lastParity_ != Parity::Mark) frame_.clear();
        lastParity_ = parity;
    }
    // In address mode bytes without the ninth bit are not heard until an
    // address byte has started a frame.
    if (o_.ninthBit && frame_.empty() && parity != Parity::Mark) return;
    // Bytes are appended as they come, so a frame may span several calls.
    frame_.insert(frame_.end(), bytes, bytes + n);
    // A buffer whose byte 1 is not the letter, or whose check fails, loses its first byte and is
    // tried again. Stray bytes before a frame are thus skipped one at a time.
    while (frame_.size() >= 3) {
        if (frame_[1] != letter_) {
            frame_.erase(frame_.begin());
            continue;
        }
        // Collect announces one byte more than it carries.
        const size_t want = frame_.size() >= 4 && frame_[3] == 0xFB ? 12 : static_cast<size_t>(frame_[2]) + 4;
        // Frame size is LEN + 4: address, letter, LEN, then LEN bytes of command and payload, then
        // the check. For U the search frame 01 55 01 FE ends in 01^55^01^FE = 0xAB.
        if (frame_.size() < want) break;
        if (frame_[want - 1] != xorOf(frame_.data(), want - 1)) {
            frame_.erase(frame_.begin());
            continue;
        }
        // The frame is logged before onFrame, so frames for stations not on the bus, or sent while
        // silent, are logged too.
        std::vector<uint8_t> f(frame_.begin(), frame_.begin() + static_cast<long>(want));
        frame_.erase(frame_.begin(), frame_.begin() + static_cast<long>(want));
        frames_.push_back(f);
        onFrame(f, out);
    }
}

void Line2201Model::send(ReplySink& out, std::vector<uint8_t> bytes, uint32_t extraDelay) {
    sink_.send(out, std::move(bytes), extraDelay);
}

void Line2201Model::shortReply(ReplySink& out, uint8_t address, uint8_t code) {
    // Five bytes: address, letter, LEN 1, code, XOR. wrong-station adds 1 to the address, and
    // wrong-letter flips the letter's low bit, so U (0x55) becomes T (0x54).
    std::vector<uint8_t> r{static_cast<uint8_t>(o_.wrongStation ? address + 1 : address),
                           static_cast<uint8_t>(o_.wrongLetter ? letter_ ^ 0x01 : letter_), 0x01, code};
    r.push_back(xorOf(r.data(), 4));
    send(out, r);
}

void Line2201Model::longReply(ReplySink& out, uint8_t address, uint8_t command, const std::vector<uint8_t>& data,
                              size_t items, size_t itemSize) {
    // The header is address, letter, LEN = data size + 1 and the command echoed, then the items.
    // Per item, bad-check XORs that item's last byte with 0x5A when the running count in
    // itemsSent_ hits its N. Once the count passes stall-after, the reply is cut after the earlier
    // items and goes out with no check byte while LEN still announces the full data.
    std::vector<uint8_t> r{static_cast<uint8_t>(o_.wrongStation ? address + 1 : address),
                           static_cast<uint8_t>(o_.wrongLetter ? letter_ ^ 0x01 : letter_),
                           static_cast<uint8_t>(data.size() + 1), command};
    r.insert(r.end(), data.begin(), data.end());
    bool cut = false;
    for (size_t k = 0; k < items; ++k) {
        if (FaultSink::countNth(itemsSent_, o_.badCheck)) r[4 + k * itemSize + itemSize - 1] ^= 0x5A;
        if (o_.stallAfter >= 0 && itemsSent_ > o_.stallAfter) {
            r.resize(4 + k * itemSize);
            cut = true;
            break;
        }
    }
    if (!cut) r.push_back(xorOf(r.data(), r.size()));
    // Every long reply waits head-delay-ms beyond the usual reply delay.
    send(out, r, o_.headDelayMs);
}

struct Line2201Model::Call {
    Station& s;
    uint8_t address;  // the station's address when the frame came
    uint8_t command;
    const std::vector<uint8_t>& payload;
    ReplySink& out;

    // A payload with fewer than four bytes from the offset gives card 0 instead of failing.
    uint32_t u32(size_t at) const { return payload.size() >= at + 4 ? cardOf(payload.data() + at) : 0u; }
};

// Commands not listed are settings, bells, door times: kept in lastPayload
// and accepted.
const CommandRow<Line2201Model::Handler> Line2201Model::kCommands[] = {
    {0xFB, &Line2201Model::readRecords},
    {0xFD, &Line2201Model::readTwenty},
    {0xFC, &Line2201Model::readRecords},
    {0xB5, &Line2201Model::recordCount},
    {0xB8, &Line2201Model::registrations},
    {0xF1, &Line2201Model::eraseRead},
    {0xE5, &Line2201Model::rewind},
    {0xB6, &Line2201Model::rewindRegistrations},
    {0xFA, &Line2201Model::setAddress},
    {0xB4, &Line2201Model::setWorkMode},
    {0xBF, &Line2201Model::addRegistration},
    {0xBE, &Line2201Model::removeRegistration},
    {0xBD, &Line2201Model::clearRegistrations},
    {0xF3, &Line2201Model::addCardDr},
    {0xEC, &Line2201Model::removeCardDr},
    {0xEB, &Line2201Model::clearCardsDr},
    {0xF4, &Line2201Model::block},
    {0xF5, &Line2201Model::setCommon},
    {0xF0, &Line2201Model::removeCommon},
    {0xEF, &Line2201Model::clearCommon},
    {0xBC, &Line2201Model::setPersonal},
    {0xBB, &Line2201Model::removePersonal},
    {0xBA, &Line2201Model::clearPersonal},
};

void Line2201Model::onFrame(const std::vector<uint8_t>& f, ReplySink& out) {
    // With silent set, frames change no state at all; a frame whose byte 0 names no station is
    // ignored.
    if (o_.silent) return;
    Station* s = stations_.find(f[0]);
    if (!s || f[1] != letter_) return;
    const uint8_t address = s->address;
    const uint8_t command = f[3];
    const std::vector<uint8_t> payload(f.begin() + 4, f.end() - 1);
    s->lastPayload[command] = payload;

    if (command == 0xFF) {  // acknowledgement: releases what was handed out
        ++s->acks;
        // Reads never move the pointers themselves, so repeating a read without an FF re-sends the
        // same items.
        s->readPointer += s->pendingRecords;
        s->regPointer += s->pendingRegs;
        s->pendingRecords = s->pendingRegs = 0;
        return;
    }
    // Search is answered DE even with refuse set, and the acknowledgement above is honoured under
    // refuse too. Every other command is then refused and not carried out.
    if (command == 0xFE) return shortReply(out, address, kSearchAccepted);
    if (o_.refuse) return shortReply(out, address, o_.refuse);
    Call c{*s, address, command, payload, out};
    if (const Handler* h = findCommand(kCommands, command)) return (this->**h)(c);
    // Unlisted commands have only their payload stored in lastPayload above and are answered DF.
    shortReply(out, address, kAccepted);
}

void Line2201Model::records(Call& c, size_t most) {
    Station& s = c.s;
    const size_t size = recordSize();
    const size_t left = s.records.size() - std::min(s.readPointer, s.records.size());
    // At most `most` records from the read pointer, also capped at 254 / size so that LEN = data +
    // 1 fits in a byte. With 11-byte records 254/11 = 23, so FB and FC give 23 and FD gives 20.
    // The min clamps guard a read pointer past the end.
    const size_t n = std::min({left, most, 254 / size});
    std::vector<uint8_t> data;
    for (size_t k = 0; k < n; ++k) {
        const auto& r = s.records[s.readPointer + k];
        data.insert(data.end(), r.begin(), r.end());
    }
    s.pendingRecords = n;
    longReply(c.out, c.address, c.command, data, n, size);
}

void Line2201Model::readRecords(Call& c) { records(c, 254); }
void Line2201Model::readTwenty(Call& c) { records(c, 20); }

void Line2201Model::recordCount(Call& c) {
    const size_t left = c.s.records.size() - std::min(c.s.readPointer, c.s.records.size());
    // Count of records past the read pointer, low byte first: 300 gives 2C 01.
    std::vector<uint8_t> r{c.address, letter_, 3, 0xB5, static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8)};
    r.push_back(xorOf(r.data(), r.size()));
    send(c.out, r);
}

void Line2201Model::registrations(Call& c) {
    Station& s = c.s;
    const size_t size = regSize();
    std::vector<uint8_t> data;
    size_t n = 0, index = 0;
    // Walks registrations in card-number order, skipping the regPointer entries already
    // acknowledged and stopping at 240 / size items. Each is padded with 0x20 or cut to size;
    // types other than 100 keep the last byte for the item's XOR.
    for (const auto& [card, reg] : s.registrations) {
        if (index++ < s.regPointer) continue;
        if (n == 240 / size) break;
        std::vector<uint8_t> item(reg);
        item.resize(size - (type_ == 100 ? 0 : 1), 0x20);
        if (type_ != 100) item.push_back(xorOf(item.data(), item.size()));
        data.insert(data.end(), item.begin(), item.end());
        ++n;
    }
    s.pendingRegs = n;
    longReply(c.out, c.address, c.command, data, n, size);
}

void Line2201Model::eraseRead(Call& c) {
    Station& s = c.s;
    // Erases only acknowledged records and moves the read pointer back to 0.
    s.records.erase(s.records.begin(), s.records.begin() + static_cast<long>(std::min(s.readPointer, s.records.size())));
    s.readPointer = 0;
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::rewind(Call& c) {
    // Acknowledged records are not erased, so rewinding makes them readable again from the first.
    c.s.readPointer = 0;
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::rewindRegistrations(Call& c) {
    c.s.regPointer = 0;
    shortReply(c.out, c.address, kAccepted);
}

// Answered from the old address; the new one holds from the next frame.
void Line2201Model::setAddress(Call& c) {
    // An empty payload keeps the current address.
    c.s.address = c.payload.empty() ? c.address : c.payload[0];
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::setWorkMode(Call& c) {
    // Type 100 keeps no work mode but still answers DF; on other types only 01 in payload byte 0
    // turns it on.
    if (type_ != 100) c.s.workMode = !c.payload.empty() && c.payload[0] == 0x01;
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::addRegistration(Call& c) {
    // Keyed by the first four payload bytes (card 0 if shorter). The whole payload is stored,
    // replacing any entry for the same card.
    c.s.registrations[c.u32(0)] = c.payload;
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::removeRegistration(Call& c) {
    // erase returns how many entries it removed, so a card not listed answers E1.
    shortReply(c.out, c.address, c.s.registrations.erase(c.u32(0)) ? kAccepted : kNotFound);
}

void Line2201Model::clearRegistrations(Call& c) {
    c.s.registrations.clear();
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::addCardDr(Call& c) {
    c.s.cardsDr.insert(c.u32(0));
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::removeCardDr(Call& c) {
    shortReply(c.out, c.address, c.s.cardsDr.erase(c.u32(0)) ? kAccepted : kNotFound);
}

void Line2201Model::clearCardsDr(Call& c) {
    c.s.cardsDr.clear();
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::block(Call& c) {
    // Cards only enter the blocked set; none of the commands listed here takes one out.
    c.s.blocked.insert(c.u32(0));
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::setCommon(Call& c) {
    // Common entries are keyed by payload byte 0, for both setting and removing.
    if (!c.payload.empty()) c.s.common[c.payload[0]] = c.payload;
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::removeCommon(Call& c) {
    if (!c.payload.empty()) c.s.common.erase(c.payload[0]);
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::clearCommon(Call& c) {
    c.s.common.clear();
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::setPersonal(Call& c) {
    // Personal entries are keyed by payload byte 4 when set, which needs at least five bytes, but
    // removePersonal looks them up by byte 0.
    if (c.payload.size() > 4) c.s.personal[c.payload[4]] = c.payload;
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::removePersonal(Call& c) {
    if (!c.payload.empty()) c.s.personal.erase(c.payload[0]);
    shortReply(c.out, c.address, kAccepted);
}

void Line2201Model::clearPersonal(Call& c) {
    c.s.personal.clear();
    shortReply(c.out, c.address, kAccepted);
}

std::shared_ptr<DeviceModel> makeLine2201Model(int type, const ModelOptions& options) {
    // Only types 2201, 2700 and 100 are built; any other type gets null.
    if (type != 2201 && type != 2700 && type != 100) return nullptr;
    return std::make_shared<Line2201Model>(type, options);
}

}  // namespace orvi::sim
