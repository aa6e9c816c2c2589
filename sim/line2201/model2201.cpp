#include "sim/line2201/model2201.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvi::sim {

namespace {

constexpr uint8_t kAccepted = 0xDF;
constexpr uint8_t kSearchAccepted = 0xDE;
constexpr uint8_t kNotFound = 0xE1;

uint8_t xorOf(const uint8_t* b, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= b[i];
    return x;
}

uint32_t cardOf(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

uint8_t letterOf(int type) { return type == 2700 ? 'V' : type == 100 ? 'T' : 'U'; }

Line2201Model::Options fromOptions(const ModelOptions& m) {
    Line2201Model::Options o;
    if (auto v = optionStations(m, 0, 255); !v.empty()) o.stations = v;
    o.records = static_cast<size_t>(std::clamp(optionInt(m, "records", 0), 0L, 1000000L));
    o.silent = optionInt(m, "silent", 0) != 0;
    o.wrongStation = optionInt(m, "wrong-station", 0) != 0;
    o.wrongLetter = optionInt(m, "wrong-letter", 0) != 0;
    o.dropReply = optionInt(m, "drop-reply", 0);
    o.badCheck = optionInt(m, "bad-check", 0);
    o.partial = optionInt(m, "partial", 0);
    o.stallAfter = optionInt(m, "stall-after", -1);
    o.replyDelayMs = static_cast<uint32_t>(std::max(0L, optionInt(m, "reply-delay-ms", 0)));
    o.headDelayMs = static_cast<uint32_t>(std::max(0L, optionInt(m, "head-delay-ms", 0)));
    o.refuse = static_cast<uint8_t>(optionInt(m, "refuse", 0));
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
    {"ninth-bit=1", "a frame starts only on a byte with the ninth bit (mark parity)"},
};

}  // namespace

Line2201Model::Line2201Model(int type, const ModelOptions& options) : Line2201Model(type, fromOptions(options)) {}

Line2201Model::Line2201Model(int type, const Options& options) : type_(type), letter_(letterOf(type)) {
    setOptions(options);
}

std::span<const SwitchDoc> Line2201Model::switches() const { return kSwitches; }

void Line2201Model::setOptions(const Options& o) {
    std::lock_guard<std::mutex> lock(mutex_);
    o_ = o;
    stations_.clear();
    for (uint8_t a : o.stations) {
        Station s;
        s.address = a;
        for (size_t i = 0; i < o.records; ++i) s.records.push_back(recordAt(i));
        stations_.push_back(std::move(s));
    }
    frame_.clear();
    lastParity_ = Parity::None;
    replies_ = itemsSent_ = 0;
}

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
    for (size_t k = 0; k < 10; ++k) r[k] = static_cast<uint8_t>(i * 7 + k * 0x11 + (i >> 8));
    r[10] = xorOf(r.data(), 10);
    return r;
}

Line2201Model::Station Line2201Model::station(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : stations_)
        if (s.address == address) return s;
    return {};
}

std::vector<std::vector<uint8_t>> Line2201Model::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

void Line2201Model::addRegistration(uint8_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Station* s = find(address); s && bytes.size() >= 4) s->registrations[cardOf(bytes.data())] = bytes;
}

Line2201Model::Station* Line2201Model::find(uint8_t address) {
    for (auto& s : stations_)
        if (s.address == address) return &s;
    return nullptr;
}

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
    frame_.insert(frame_.end(), bytes, bytes + n);
    while (frame_.size() >= 3) {
        if (frame_[1] != letter_) {
            frame_.erase(frame_.begin());
            continue;
        }
        // Collect announces one byte more than it carries.
        const size_t want = frame_.size() >= 4 && frame_[3] == 0xFB ? 12 : static_cast<size_t>(frame_[2]) + 4;
        if (frame_.size() < want) break;
        if (frame_[want - 1] != xorOf(frame_.data(), want - 1)) {
            frame_.erase(frame_.begin());
            continue;
        }
        std::vector<uint8_t> f(frame_.begin(), frame_.begin() + static_cast<long>(want));
        frame_.erase(frame_.begin(), frame_.begin() + static_cast<long>(want));
        frames_.push_back(f);
        onFrame(f, out);
    }
}

void Line2201Model::send(ReplySink& out, std::vector<uint8_t> bytes, uint32_t extraDelay) {
    ++replies_;
    if (o_.dropReply == replies_) return;
    if (o_.partial == replies_) bytes.resize(bytes.size() / 2);
    out.reply(bytes, o_.replyDelayMs + extraDelay);
}

void Line2201Model::shortReply(ReplySink& out, uint8_t address, uint8_t code) {
    std::vector<uint8_t> r{static_cast<uint8_t>(o_.wrongStation ? address + 1 : address),
                           static_cast<uint8_t>(o_.wrongLetter ? letter_ ^ 0x01 : letter_), 0x01, code};
    r.push_back(xorOf(r.data(), 4));
    send(out, r);
}

void Line2201Model::longReply(ReplySink& out, uint8_t address, uint8_t command, const std::vector<uint8_t>& data,
                              size_t items, size_t itemSize) {
    std::vector<uint8_t> r{static_cast<uint8_t>(o_.wrongStation ? address + 1 : address),
                           static_cast<uint8_t>(o_.wrongLetter ? letter_ ^ 0x01 : letter_),
                           static_cast<uint8_t>(data.size() + 1), command};
    r.insert(r.end(), data.begin(), data.end());
    bool cut = false;
    for (size_t k = 0; k < items; ++k) {
        ++itemsSent_;
        if (o_.badCheck == itemsSent_) r[4 + k * itemSize + itemSize - 1] ^= 0x5A;
        if (o_.stallAfter >= 0 && itemsSent_ > o_.stallAfter) {
            r.resize(4 + k * itemSize);
            cut = true;
            break;
        }
    }
    if (!cut) r.push_back(xorOf(r.data(), r.size()));
    send(out, r, o_.headDelayMs);
}

void Line2201Model::onFrame(const std::vector<uint8_t>& f, ReplySink& out) {
    if (o_.silent) return;
    Station* s = find(f[0]);
    if (!s || f[1] != letter_) return;
    const uint8_t address = s->address;
    const uint8_t command = f[3];
    const std::vector<uint8_t> payload(f.begin() + 4, f.end() - 1);
    s->lastPayload[command] = payload;

    if (command == 0xFF) {  // acknowledgement: releases what was handed out
        ++s->acks;
        s->readPointer += s->pendingRecords;
        s->regPointer += s->pendingRegs;
        s->pendingRecords = s->pendingRegs = 0;
        return;
    }
    if (command == 0xFE) return shortReply(out, address, kSearchAccepted);
    if (o_.refuse) return shortReply(out, address, o_.refuse);

    auto records = [&](size_t most) {
        const size_t size = recordSize();
        const size_t left = s->records.size() - std::min(s->readPointer, s->records.size());
        const size_t n = std::min({left, most, 254 / size});
        std::vector<uint8_t> data;
        for (size_t k = 0; k < n; ++k) {
            const auto& r = s->records[s->readPointer + k];
            data.insert(data.end(), r.begin(), r.end());
        }
        s->pendingRecords = n;
        longReply(out, address, command, data, n, size);
    };
    auto u32 = [&](size_t at) { return payload.size() >= at + 4 ? cardOf(payload.data() + at) : 0u; };

    switch (command) {
        case 0xFB: return records(254);
        case 0xFD: return records(20);
        case 0xFC: return records(254);
        case 0xB5: {
            const size_t left = s->records.size() - std::min(s->readPointer, s->records.size());
            std::vector<uint8_t> r{address, letter_, 3, 0xB5, static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8)};
            r.push_back(xorOf(r.data(), r.size()));
            return send(out, r);
        }
        case 0xB8: {
            const size_t size = regSize();
            std::vector<uint8_t> data;
            size_t n = 0, index = 0;
            for (const auto& [card, reg] : s->registrations) {
                if (index++ < s->regPointer) continue;
                if (n == 240 / size) break;
                std::vector<uint8_t> item(reg);
                item.resize(size - (type_ == 100 ? 0 : 1), 0x20);
                if (type_ != 100) item.push_back(xorOf(item.data(), item.size()));
                data.insert(data.end(), item.begin(), item.end());
                ++n;
            }
            s->pendingRegs = n;
            return longReply(out, address, command, data, n, size);
        }
        case 0xF1:
            s->records.erase(s->records.begin(), s->records.begin() + static_cast<long>(std::min(s->readPointer, s->records.size())));
            s->readPointer = 0;
            break;
        case 0xE5: s->readPointer = 0; break;
        case 0xB6: s->regPointer = 0; break;
        case 0xFA: s->address = payload.empty() ? address : payload[0]; break;
        case 0xB4:
            if (type_ != 100) s->workMode = !payload.empty() && payload[0] == 0x01;
            break;
        case 0xBF: s->registrations[u32(0)] = payload; break;
        case 0xBE:
            if (!s->registrations.erase(u32(0))) return shortReply(out, address, kNotFound);
            break;
        case 0xBD: s->registrations.clear(); break;
        case 0xF3: s->cardsDr.insert(u32(0)); break;
        case 0xEC:
            if (!s->cardsDr.erase(u32(0))) return shortReply(out, address, kNotFound);
            break;
        case 0xEB: s->cardsDr.clear(); break;
        case 0xF4: s->blocked.insert(u32(0)); break;
        case 0xF5:
            if (!payload.empty()) s->common[payload[0]] = payload;
            break;
        case 0xF0:
            if (!payload.empty()) s->common.erase(payload[0]);
            break;
        case 0xEF: s->common.clear(); break;
        case 0xBC:
            if (payload.size() > 4) s->personal[payload[4]] = payload;
            break;
        case 0xBB:
            if (!payload.empty()) s->personal.erase(payload[0]);
            break;
        case 0xBA: s->personal.clear(); break;
        default: break;  // settings, bells, door times: kept in lastPayload
    }
    shortReply(out, address, kAccepted);
}

std::shared_ptr<DeviceModel> makeLine2201Model(int type, const ModelOptions& options) {
    if (type != 2201 && type != 2700 && type != 100) return nullptr;
    return std::make_shared<Line2201Model>(type, options);
}

}  // namespace orvi::sim
