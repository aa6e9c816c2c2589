/*
 * Simulates a bus of line-2600 controllers for a host driver. onBytes splits the incoming bytes
 * into address bytes and data bytes: an address byte selects or releases a station through
 * onAddress, and data bytes build up a frame in onData until it is complete. onFrame checks the
 * frame, logs it and builds a Call whose reply starts as the acknowledgement. It then dispatches
 * on the command byte through kCommands, or just completes the command, and the handler changes
 * the selected Station and sends its reply through sink_. Every public entry point locks mutex_,
 * so the handlers run under the lock taken in onBytes.
 */
#include "sim/line2600/model2600.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvi::sim {

namespace {

constexpr uint8_t kRelease = 0xFB;

// XOR of n bytes; for example {0x01, 0x02, 0x03} gives 0x00. It serves both for checking a frame
// over all bytes but its last and for building the check byte of each message.
uint8_t xorOf(const uint8_t* b, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= b[i];
    return x;
}

// Builds Options from the key=value map. The shared switches come from parseSwitches with station
// addresses limited to 0..250, and each line-specific value is read with its default and the
// bounds given here.
Line2600Model::Options fromOptions(const ModelOptions& m) {
    Line2600Model::Options o;
    static_cast<Switches&>(o) = parseSwitches(m, {0, 250});
    o.area2Records = static_cast<size_t>(optionIn(m, "area2-records", 0, 0, 1000000));
    o.block = static_cast<int>(optionIn(m, "block", 28, 1, 255));
    o.noEcho = optionInt(m, "no-echo", 0) != 0;
    o.muteFrames = optionInt(m, "mute-frames", 0) != 0;
    if (optionInt(m, "device-state", 0)) o.flags |= 0x80;
    // Only the low byte is kept, so ack-type=0x1C4 gives 0xC4. A second-type of -1, the default,
    // means each reply keeps its own type.
    o.ackType = static_cast<int>(optionInt(m, "ack-type", 0xC4) & 0xFF);
    o.secondType = static_cast<int>(optionInt(m, "second-type", -1));
    o.refuseRecords = optionInt(m, "refuse-records", 0) != 0;
    o.deleteFail = optionInt(m, "delete-fail", 0) != 0;
    o.testResult = static_cast<uint16_t>(optionInt(m, "test-result", 0x05A0));
    if (m.count("card")) {
        o.cardPresented = true;
        // strtoul with base 0 takes decimal, 0x-prefixed hex or 0-prefixed octal.
        o.card = static_cast<uint32_t>(std::strtoul(m.at("card").c_str(), nullptr, 0));
    }
    o.cardDelayMs = static_cast<uint32_t>(optionIn(m, "card-delay-ms", 200, 0, 600000));
    return o;
}

constexpr SwitchDoc kSwitches[] = {
    {"stations=A,B,...", "station addresses on the bus, 0..250 (1)"},
    {"records=N", "records in the first area of every station (0)"},
    {"reply-delay-ms=N", "delay of every reply (0)"},
    {"silent=1", "nothing is answered, not even a selection"},
    {"drop-reply=N", "the N-th reply (from 1: echoes and messages) is not sent"},
    {"bad-check=N", "the N-th record sent (from 1) carries a wrong check byte"},
    {"partial=N", "only the first half of the N-th reply is sent"},
    {"refuse=CODE", "every acknowledgement carries CODE in its flags byte: 1 (bit 0) and 2 (bit 1) refuse "
                    "the command"},
    {"wrong-station=1", "selections are echoed with another byte"},
    {"stall-after=N", "the controller stops answering once N records are sent"},
    {"cut-after=N", "over TCP: the connection is closed right after the N-th reply (partial=N: in its middle)"},
    {"area2-records=N", "records in the second area (0)"},
    {"block=N", "records per block (28; more announces a block larger than the host's buffer)"},
    {"no-echo=1", "selections are not echoed (frames are still answered)"},
    {"mute-frames=1", "frames get no reply (selections are still echoed)"},
    {"device-state=1", "flags bit 7 set: the state GetDeviceState reports"},
    {"ack-type=N", "type byte of the first reply instead of C4"},
    {"second-type=N", "type byte of the second reply (completion, result, card message) instead of its own"},
    {"refuse-records=1", "block requests are answered with the refusal C3"},
    {"delete-fail=1", "deletions report failure (result byte 0x01)"},
    {"test-result=0xHHLL", "the two result bytes of the device test (0x05A0)"},
    {"card=N", "card number presented after a card request (none)"},
    {"card-delay-ms=N", "time until the card is presented (200)"},
};

}  // namespace

std::span<const SwitchDoc> Line2600Model::switches() const { return kSwitches; }

Line2600Model::Line2600Model(int type, const ModelOptions& options) : Line2600Model(type, fromOptions(options)) {}

// The constructor does its setup through setOptions, so building the model and reconfiguring it
// later produce the same state.
Line2600Model::Line2600Model(int type, const Options& options) : type_(type) { setOptions(options); }

void Line2600Model::setOptions(const Options& o) {
    std::lock_guard<std::mutex> lock(mutex_);
    o_ = o;
    // Every station is rebuilt from scratch, with its two areas filled from recordAt, so pointers,
    // cards and messages set by earlier frames are lost. frames_ and recordsSent_ are not touched
    // here.
    stations_.reset(o.stations, [&](uint8_t a) {
        Station s;
        s.address = a;
        for (size_t i = 0; i < o.records; ++i) s.area[0].records.push_back(recordAt(0, i));
        for (size_t i = 0; i < o.area2Records; ++i) s.area[1].records.push_back(recordAt(1, i));
        return s;
    });
    // The selection is an index into stations_, which has just been rebuilt, so it and any
    // half-read frame are dropped.
    selected_ = -1;
    frame_.clear();
}

Line2600Model::Options Line2600Model::options() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return o_;
}

Line2600Model::Record Line2600Model::recordAt(int area, size_t i) {
    // Area 0 numbers its records from 1 and area 1 from 5001; for area 1 at i=0, 5001 = 0x1389
    // gives the bytes 13 89. The other bytes depend only on i: for i=30 they are 1A 43 07 06 1E
    // 02.
    const uint32_t id = static_cast<uint32_t>(1 + i + 5000 * static_cast<size_t>(area));
    return {static_cast<uint8_t>(id >> 8),      static_cast<uint8_t>(id),
            static_cast<uint8_t>(26),           static_cast<uint8_t>(((i % 7) << 5) | (1 + i % 28)),
            static_cast<uint8_t>(1 + i % 12),   static_cast<uint8_t>(i % 24),
            static_cast<uint8_t>((i * 7) % 60), static_cast<uint8_t>(i % 4)};
}

Line2600Model::Station Line2600Model::station(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stations_.copyOf(address);
}

int Line2600Model::selected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Turns the stored index back into the station's current address, or -1 when nothing is
    // selected.
    return selected_ < 0 ? -1 : stations_[static_cast<size_t>(selected_)].address;
}

std::vector<std::vector<uint8_t>> Line2600Model::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

void Line2600Model::onConnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    selected_ = -1;
    frame_.clear();
}

void Line2600Model::onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < n; ++i) {
        bool address;
        // Mark parity means the ninth bit is set, so the byte is an address; Space means it is
        // data.
        if (parity == Parity::Mark)
            address = true;
        else if (parity == Parity::Space)
            address = false;
        else
            // No ninth bit to see (pseudo-terminal): with nobody selected
            // every byte is an address; a selected controller takes a byte
            // written alone, before any frame, as an address, and the
            // release byte before any frame always (no frame starts with it:
            // a frame starts with a station address, at most 250), so that
            // a release read together with the next selection still counts.
            address = selected_ < 0 || (frame_.empty() && (n == 1 || bytes[i] == kRelease));
        if (address)
            onAddress(bytes[i], out);
        else
            onData(bytes[i], out);
    }
    // A frame that left out optional bytes ends early: taken when the
    // write ends on a matching check byte.
    if (frame_.size() >= 4 && xorOf(frame_.data(), frame_.size() - 1) == frame_.back()) {
        // The frame is copied and frame_ is cleared before onFrame, so a handler starts from an
        // empty frame buffer.
        auto f = frame_;
        frame_.clear();
        onFrame(f, out);
    }
}

// Every reply, echoes included, goes through sink_, which was built on o_.
void Line2600Model::send(ReplySink& out, std::vector<uint8_t> bytes, uint32_t extraDelay) {
    sink_.send(out, std::move(bytes), extraDelay);
}

// Any address byte ends the frame being read and the current selection. FB only releases, and an
// address not on the bus leaves nothing selected.
void Line2600Model::onAddress(uint8_t b, ReplySink& out) {
    frame_.clear();
    selected_ = -1;
    if (b == kRelease) return;
    selected_ = stations_.indexOf(b);
    if (selected_ < 0 || o_.noEcho || o_.silent) return;
    // With wrong-station set the echo is b^0x5A, so address 0x01 is echoed as 0x5B.
    send(out, {static_cast<uint8_t>(o_.wrongStation ? b ^ 0x5A : b)});
}

void Line2600Model::onData(uint8_t b, ReplySink& out) {
    // Data bytes are ignored while no station is selected.
    if (selected_ < 0) return;
    frame_.push_back(b);
    // A frame is the address, the length L, L bytes starting with the command, then the check
    // byte, so it ends after L+3 bytes; L=5 gives 8 bytes.
    if (frame_.size() >= 2 && frame_.size() >= static_cast<size_t>(frame_[1]) + 3) {
        auto f = frame_;
        frame_.clear();
        onFrame(f, out);
    }
}

// Layout: a count of the type plus data bytes, the type, the data, then the XOR of everything
// before it. message(0xC2, {0x00}) gives 02 C2 00 C0.
std::vector<uint8_t> Line2600Model::message(uint8_t type, std::initializer_list<uint8_t> data) const {
    std::vector<uint8_t> m;
    m.push_back(static_cast<uint8_t>(data.size() + 1));
    m.push_back(type);
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(xorOf(m.data(), m.size()));
    return m;
}

std::vector<uint8_t> Line2600Model::ack(bool& refused) const {
    // The command counts as refused when bit 0 or bit 1 of the flags is set, which is what
    // refuse=1 or refuse=2 does. Bit 7 from device-state does not refuse.
    refused = (flags() & 0x03) != 0;
    return message(static_cast<uint8_t>(o_.ackType), {0x00, flags()});
}

uint8_t Line2600Model::secondType(uint8_t normal) const {
    return o_.secondType >= 0 ? static_cast<uint8_t>(o_.secondType) : normal;
}

void Line2600Model::blockReply(Station& s, int areaIndex, ReplySink& out) {
    bool refused = false;
    std::vector<uint8_t> reply = ack(refused);
    // A refused request gets the acknowledgement alone, and no record is sent.
    if (refused) return send(out, reply);
    Area& a = s.area[areaIndex];
    if (o_.refuseRecords) {
        reply.insert(reply.end(), {0x01, 0xC3});
        return send(out, reply);
    }
    // Once everything is read the reply is ack + 01 C1. Pending is cleared so that a later
    // confirmation moves the pointer by nothing.
    if (a.readPointer >= a.records.size()) {
        reply.insert(reply.end(), {0x01, 0xC1});
        a.pending = 0;
        return send(out, reply);
    }
    // Reading does not move readPointer; only confirmBlock does. With 30 records and block=28 the
    // first read sends 28 records, a confirmation moves to 28, the next read sends 2, and the one
    // after that gets C1.
    size_t n = std::min(a.records.size() - a.readPointer, static_cast<size_t>(o_.block));
    // Under stall-after the block is also cut to the records still allowed before the stall.
    if (o_.stallAfter >= 0) n = std::min(n, static_cast<size_t>(o_.stallAfter - recordsSent_));
    a.pending = n;
    size_t start = reply.size();
    reply.push_back(static_cast<uint8_t>(n));
    reply.push_back(0xC0);
    for (size_t k = 0; k < n; ++k) {
        const Record& r = a.records[a.readPointer + k];
        size_t at = reply.size();
        reply.insert(reply.end(), r.begin(), r.end());
        // The first record's check covers 10 bytes: the count, C0 and its own 8 bytes. Each later
        // record's check covers only its own 8 bytes.
        uint8_t check = k == 0 ? xorOf(reply.data() + start, 10) : xorOf(reply.data() + at, 8);
        if (FaultSink::countNth(recordsSent_, o_.badCheck)) check ^= 0xFF;
        reply.push_back(check);
    }
    send(out, reply);
}

void Line2600Model::storeMessage(Station& s, const std::vector<uint8_t>& f, std::map<int, Message>& table,
                                 bool textOnlyFrame0) {
    // f[3..4] is the table index and f[5] the frame number within the message. Frame 0 starts the
    // message over; every later frame appends the 16 bytes f[6..21].
    int index = f[3] << 8 | f[4];
    int number = f[5];
    Message& m = table[index];
    if (number == 0) {
        m.text.clear();
        if (textOnlyFrame0) {
            // For the day table, frame 0 carries text from f[8] on (14 bytes) and no header.
            m.text.assign(f.begin() + 8, f.begin() + 22);
        } else {
            std::copy(f.begin() + 6, f.begin() + 22, m.header.begin());
        }
    } else {
        m.text.insert(m.text.end(), f.begin() + 6, f.begin() + 22);
    }
    (void)s;
}

// Holds one frame's context for a handler. The u16 and u32 helpers read big-endian through at(),
// so a payload that is too short throws out_of_range, and onFrame then drops the frame with no
// reply. textOf pads a short text with zeros.
struct Line2600Model::Call {
    Station& s;
    const std::vector<uint8_t>& f;
    uint8_t code, len;
    const std::vector<uint8_t>& payload;
    ReplySink& out;
    bool is2010;
    bool refused;                // the acknowledgement's flags refuse the command
    std::vector<uint8_t> reply;  // the acknowledgement, then what follows it

    uint16_t u16(size_t i) const { return static_cast<uint16_t>(payload.at(i) << 8 | payload.at(i + 1)); }
    uint32_t u32(size_t i) const {
        return static_cast<uint32_t>(payload.at(i)) << 24 | static_cast<uint32_t>(payload.at(i + 1)) << 16 |
               static_cast<uint32_t>(payload.at(i + 2)) << 8 | payload.at(i + 3);
    }
    std::array<uint8_t, 10> textOf(size_t from) const {
        std::array<uint8_t, 10> t{};
        for (size_t i = 0; i < 10 && from + i < payload.size(); ++i) t[i] = payload[from + i];
        return t;
    }
};

// Commands not listed are acknowledged and completed.
const CommandRow<Line2600Model::Handler> Line2600Model::kCommands[] = {
    {0xB0, &Line2600Model::readBlock},       {0xB4, &Line2600Model::readBlock},
    {0xB1, &Line2600Model::confirmBlock},    {0xB5, &Line2600Model::confirmBlock},
    {0xB2, &Line2600Model::rewindArea},      {0xB6, &Line2600Model::rewindArea},
    {0xB3, &Line2600Model::deleteRead},      {0xB7, &Line2600Model::deleteRead},
    {0xBC, &Line2600Model::resetArea},       {0xBD, &Line2600Model::resetArea},
    {0xA2, &Line2600Model::clearArea},       {0xA1, &Line2600Model::setAddress},
    {0xA4, &Line2600Model::addCard},         {0xA5, &Line2600Model::cardDrOrRemove},
    {0xA6, &Line2600Model::removeCard},      {0xA7, &Line2600Model::removeCardDr},
    {0xAE, &Line2600Model::plainOrComplete}, {0xA9, &Line2600Model::plainOrComplete},
    {0xAF, &Line2600Model::deviceTest},      {0xAA, &Line2600Model::deviceTest},
    {0xBA, &Line2600Model::readCard},        {0x98, &Line2600Model::storePersonal},
    {0x9B, &Line2600Model::storeCommon},     {0x9E, &Line2600Model::storeDay},
    {0x99, &Line2600Model::removePersonal},  {0x9C, &Line2600Model::removeCommon},
    {0x9A, &Line2600Model::clearPersonal},   {0x9D, &Line2600Model::clearCommon},
    {0x9F, &Line2600Model::clearDay},        {0xB9, &Line2600Model::clearCommon2010},
};

void Line2600Model::onFrame(const std::vector<uint8_t>& f, ReplySink& out) {
    if (selected_ < 0) return;
    Station& s = stations_[static_cast<size_t>(selected_)];
    // A frame for another address or with a wrong check is neither logged nor answered.
    if (f[0] != s.address || xorOf(f.data(), f.size() - 1) != f.back()) return;  // not taken
    // Frames are logged before the silent, mute-frames and stall checks, so frames() also shows
    // frames that got no reply.
    frames_.push_back(f);
    if (o_.silent || o_.muteFrames || stalled()) return;
    const uint8_t code = f[2];
    // The payload is the frame without its address, length, command and check bytes. It is stored
    // per command even when the command is then refused.
    std::vector<uint8_t> payload(f.begin() + 3, f.end() - 1);
    s.lastPayload[code] = payload;
    Call c{s, f, code, f[1], payload, out, type_ == 2010, false, {}};
    c.reply = ack(c.refused);
    try {
        if (const Handler* h = findCommand(kCommands, code)) return (this->**h)(c);
        complete(c);
    } catch (const std::out_of_range&) {
        // A payload shorter than its command needs: not taken.
    }
}

// The acknowledgement and, unless refused, the completion.
void Line2600Model::complete(Call& c) {
    // A refused command gets the acknowledgement alone. Otherwise the completion follows it in the
    // same write, by default 02 C2 00 C0.
    if (!c.refused) {
        auto m = message(secondType(0xC2), {0x00});
        c.reply.insert(c.reply.end(), m.begin(), m.end());
    }
    send(c.out, c.reply);
}

// B0 reads area 0 and B4 reads area 1.
void Line2600Model::readBlock(Call& c) { blockReply(c.s, c.code == 0xB0 ? 0 : 1, c.out); }

void Line2600Model::confirmBlock(Call& c) {
    Area& a = c.s.area[c.code == 0xB1 ? 0 : 1];
    if (!c.refused) {
        // The pointer moves only by the block handed out last. A second confirmation adds 0
        // because pending was cleared.
        a.readPointer += a.pending;
        a.pending = 0;
    }
    complete(c);
}

void Line2600Model::rewindArea(Call& c) {
    Area& a = c.s.area[c.code == 0xB2 ? 0 : 1];
    // Records that were read and confirmed but not deleted are handed out again.
    if (!c.refused) a.readPointer = a.deletedUpTo;
    complete(c);
}

// B3/B7 delete what was read; B7 of length 0x14 on type 2010 is a common
// message instead.
void Line2600Model::deleteRead(Call& c) {
    if (c.is2010 && c.code == 0xB7 && c.len == 0x14) {
        if (!c.refused) storeMessage(c.s, c.f, c.s.common, false);
        return complete(c);
    }
    Area& a = c.s.area[c.code == 0xB3 ? 0 : 1];
    if (!c.refused) {
        // The result message takes the place of the completion. Its first data byte is 0x10 on
        // success and 0x01 under delete-fail, and a failed delete leaves deletedUpTo where it was.
        if (!o_.deleteFail) a.deletedUpTo = a.readPointer;
        auto r = message(secondType(0xC6), {static_cast<uint8_t>(o_.deleteFail ? 0x01 : 0x10), 0x00});
        c.reply.insert(c.reply.end(), r.begin(), r.end());
    }
    send(c.out, c.reply);
}

void Line2600Model::resetArea(Call& c) {
    Area& a = c.s.area[c.code == 0xBC ? 0 : 1];
    // Both pointers go back to 0, so every record in the area can be read again.
    if (!c.refused) a.deletedUpTo = a.readPointer = 0;
    complete(c);
}

void Line2600Model::clearArea(Call& c) {
    // Only area 0 is emptied, with all of its records and pointers.
    if (!c.refused) c.s.area[0] = Area{};
    complete(c);
}

void Line2600Model::setAddress(Call& c) {
    complete(c);
    if (!c.refused) {
        c.s.address = c.payload.at(0);
        // The station is deselected, so the next frame needs a selection made with the new
        // address.
        selected_ = -1;
    }
}

void Line2600Model::addCard(Call& c) {
    if (!c.refused) {
        Card card;
        // On type 2010 cards are keyed by the number in payload bytes 2..5. On type 2600 they are
        // keyed by the index in payload bytes 1..2.
        if (c.is2010) {
            card.flag = c.payload.at(1);
            card.number = c.u32(2);
            card.text = c.textOf(6);
            c.s.cardsByNumber[card.number] = card;
        } else {
            const uint16_t index = c.u16(1);
            card.flag = c.payload.at(3);
            card.number = c.u32(4);
            card.text = c.textOf(8);
            // An index above 4999 gets only an acknowledgement with flags 01, the refusal bit, and
            // no card is stored.
            if (index > 4999) return send(c.out, message(static_cast<uint8_t>(o_.ackType), {0x00, 0x01}));
            c.s.cards[index] = card;
        }
    }
    complete(c);
}

void Line2600Model::cardDrOrRemove(Call& c) {
    if (!c.refused) {
        // A length of 6 means the command plus five payload bytes. On type 2010 that removes a
        // card by its number; any other A5 adds the index to the second list.
        if (c.is2010 && c.len == 6)
            c.s.cardsByNumber.erase(c.u32(1));
        else
            c.s.cardsDr.insert(c.u16(1));
    }
    complete(c);
}

void Line2600Model::removeCard(Call& c) {
    // On type 2010 nothing is removed, but the command is still completed.
    if (!c.refused && !c.is2010) c.s.cards.erase(c.u16(1));
    complete(c);
}

void Line2600Model::removeCardDr(Call& c) {
    if (!c.refused) c.s.cardsDr.erase(c.u16(1));
    complete(c);
}

// AE on type 2600, A9 on type 2010: the acknowledgement alone.
void Line2600Model::plainOrComplete(Call& c) {
    // AE on type 2600 or A9 on type 2010 gets the acknowledgement alone. The crossed pairs are
    // completed normally.
    if ((c.code == 0xAE) != c.is2010) return send(c.out, c.reply);
    complete(c);
}

// AF on type 2600, AA on type 2010: the device test, its result 50 ms later.
void Line2600Model::deviceTest(Call& c) {
    // AF on type 2010 or AA on type 2600 is completed like a plain command.
    if ((c.code == 0xAF) == c.is2010) return complete(c);
    if (c.refused) return send(c.out, c.reply);
    // The result bytes are the high byte then the low byte of test-result, so 0x05A0 gives 05 A0.
    // They follow in a second send, 50 ms later.
    auto r = message(secondType(0xC6), {static_cast<uint8_t>(o_.testResult >> 8), static_cast<uint8_t>(o_.testResult)});
    send(c.out, c.reply);
    send(c.out, r, 50);
}

void Line2600Model::readCard(Call& c) {
    // Without card=, a card request gets no reply at all, not even the acknowledgement.
    if (!o_.cardPresented) return;
    if (!c.refused) {
        auto m = message(secondType(0xC5),
                         {0x00, static_cast<uint8_t>(o_.card >> 24), static_cast<uint8_t>(o_.card >> 16),
                          static_cast<uint8_t>(o_.card >> 8), static_cast<uint8_t>(o_.card)});
        c.reply.insert(c.reply.end(), m.begin(), m.end());
    }
    // The card number goes big-endian after a 00 byte. The whole reply, including a bare refusal,
    // waits card-delay-ms.
    send(c.out, c.reply, o_.cardDelayMs);
}

void Line2600Model::storePersonal(Call& c) {
    if (!c.refused) storeMessage(c.s, c.f, c.s.personal, false);
    complete(c);
}

void Line2600Model::storeCommon(Call& c) {
    if (!c.refused) storeMessage(c.s, c.f, c.s.common, false);
    complete(c);
}

void Line2600Model::storeDay(Call& c) {
    // The day table keeps text from frame 0 instead of a header.
    if (!c.refused) storeMessage(c.s, c.f, c.s.day, true);
    complete(c);
}

void Line2600Model::removePersonal(Call& c) {
    // Payload bytes 0..1 are the same index that storeMessage reads from f[3..4].
    if (!c.refused) c.s.personal.erase(c.u16(0));
    complete(c);
}

void Line2600Model::removeCommon(Call& c) {
    if (!c.refused) c.s.common.erase(c.u16(0));
    complete(c);
}

void Line2600Model::clearPersonal(Call& c) {
    if (!c.refused) c.s.personal.clear();
    complete(c);
}

void Line2600Model::clearCommon(Call& c) {
    if (!c.refused) c.s.common.clear();
    complete(c);
}

void Line2600Model::clearDay(Call& c) {
    if (!c.refused) c.s.day.clear();
    complete(c);
}

void Line2600Model::clearCommon2010(Call& c) {
    // B9 clears the common messages only on type 2010 with length 1, which is the command byte
    // alone. Otherwise it is just completed.
    if (c.is2010 && c.len == 1 && !c.refused) c.s.common.clear();
    complete(c);
}

std::shared_ptr<DeviceModel> makeLine2600Model(int type, const ModelOptions& options) {
    // Only types 2600 and 2010 get a model; any other type gets nullptr.
    if (type != 2600 && type != 2010) return nullptr;
    return std::make_shared<Line2600Model>(type, options);
}

}  // namespace orvi::sim
