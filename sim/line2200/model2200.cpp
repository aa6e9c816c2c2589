#include "sim/line2200/model2200.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace orvi::sim {

namespace {

constexpr uint8_t kEnd = 0xC1, kDone = 0xC2, kSearch = 0xC4, kCount = 0xC6, kRecord = 0xC0;

constexpr SwitchDoc kSwitches[] = {
    {"stations=A,B,...", "station addresses on the bus (default 1)"},
    {"records=N", "records stored in every station at start"},
    {"silent=1", "frames get no reply"},
    {"drop-reply=N", "the N-th reply (a record message counts as one) is not sent"},
    {"partial=N", "only the first half of the N-th reply is sent"},
    {"reply-delay-ms=N", "every reply comes N ms late (default 1)"},
    {"record-delay-ms=N", "a collection's messages come N ms apart (default 0)"},
    {"refuse=CODE", "commands are answered with reply type CODE and not carried out"},
    {"wrong-station=1", "replies carry another station in byte 0"},
    {"stall-after=N", "collections stop after N records, without the end message"},
};

Line2200Model::Options fromOptions(const ModelOptions& m) {
    Line2200Model::Options o;
    if (auto v = optionStations(m, 1, 255); !v.empty()) o.stations = v;
    o.records = static_cast<size_t>(std::clamp(optionInt(m, "records", 0), 0L, 1000000L));
    o.silent = optionInt(m, "silent", 0) != 0;
    o.wrongStation = optionInt(m, "wrong-station", 0) != 0;
    o.dropReply = optionInt(m, "drop-reply", 0);
    o.partial = optionInt(m, "partial", 0);
    o.stallAfter = optionInt(m, "stall-after", -1);
    o.replyDelayMs = static_cast<uint32_t>(std::clamp(optionInt(m, "reply-delay-ms", 1), 0L, 60000L));
    o.recordDelayMs = static_cast<uint32_t>(std::clamp(optionInt(m, "record-delay-ms", 0), 0L, 60000L));
    o.refuse = static_cast<uint8_t>(optionInt(m, "refuse", 0));
    return o;
}

uint8_t sum(const uint8_t* b, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + b[i]);
    return s;
}

}  // namespace

Line2200Model::Line2200Model(int type, const ModelOptions& options) : Line2200Model(type, fromOptions(options)) {}

Line2200Model::Line2200Model(int type, const Options& options) : type_(type) { setOptions(options); }

std::span<const SwitchDoc> Line2200Model::switches() const { return kSwitches; }

void Line2200Model::setOptions(const Options& o) {
    std::lock_guard<std::mutex> lock(mutex_);
    o_ = o;
    stations_.clear();
    for (uint8_t a : o.stations) {
        Station s;
        s.address = a;
        for (size_t i = 0; i < o.records; ++i) s.records.push_back(recordAt(a, i));
        stations_.push_back(std::move(s));
    }
    selected_ = -1;
    frame_.clear();
    inFrame_ = false;
    replies_ = 0;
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
    for (auto& s : stations_)
        if (s.address == address) return s;
    return {};
}

std::vector<std::vector<uint8_t>> Line2200Model::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

int Line2200Model::framesWithCommand(uint8_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (auto& f : frames_) n += f.size() > 1 && f[1] == code;
    return n;
}

Line2200Model::Station* Line2200Model::find(uint8_t address) {
    for (auto& s : stations_)
        if (s.address == address) return &s;
    return nullptr;
}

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
            selected_ = -1;
            for (size_t k = 0; k < stations_.size(); ++k)
                if (stations_[k].address == b) selected_ = static_cast<int>(k);
            inFrame_ = parity == Parity::None;
            continue;
        }
        frame_.push_back(b);
        if (frame_.size() == static_cast<size_t>(frame_[0]) + 2) {
            auto f = frame_;
            frame_.clear();
            inFrame_ = false;
            // Frames for another station pass by.
            if (selected_ >= 0) onFrame(f, out);
        }
    }
}

void Line2200Model::send(ReplySink& out, std::vector<uint8_t> bytes, uint32_t extraDelayMs) {
    ++replies_;
    if (replies_ == o_.dropReply) return;
    if (replies_ == o_.partial) bytes.resize(bytes.size() / 2);
    if (o_.wrongStation && !bytes.empty()) bytes[0] = static_cast<uint8_t>(bytes[0] + 1);
    out.reply(bytes.data(), bytes.size(), o_.replyDelayMs + extraDelayMs);
}

void Line2200Model::onFrame(const std::vector<uint8_t>& f, ReplySink& out) {
    Station& s = stations_[static_cast<size_t>(selected_)];
    if (f.size() < 3 || static_cast<uint8_t>(sum(f.data(), f.size() - 1) + s.address) != f.back()) return;
    frames_.push_back(f);
    if (o_.silent) return;
    const uint8_t code = f[1];
    const std::vector<uint8_t> payload(f.begin() + 2, f.end() - 1);
    s.lastPayload[code] = payload;
    const uint8_t a = s.address;
    const bool refused = o_.refuse != 0;
    auto reply3 = [&](uint8_t type) { send(out, {a, refused ? o_.refuse : type, 0x00}); };
    auto reply5 = [&](uint8_t type, uint8_t d1, uint8_t d2) {
        send(out, {a, refused ? o_.refuse : type, d1, d2, 0x00});
    };
    auto u32 = [&](size_t i) {
        return static_cast<uint32_t>(payload.at(i)) << 24 | static_cast<uint32_t>(payload.at(i + 1)) << 16 |
               static_cast<uint32_t>(payload.at(i + 2)) << 8 | payload.at(i + 3);
    };

    try {
        switch (code) {
            case 0xAF:
                return reply5(kSearch, 0x00, 0x00);
            case 0xB1: {
                const size_t n = s.records.size() - s.readPointer;
                return reply5(kCount, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n));
            }
            case 0xA0:
                if (!refused) ++s.resets;
                return reply3(kDone);
            case 0xA1:
                reply3(kDone);
                if (!refused) {
                    s.address = payload.at(0);
                    selected_ = -1;
                }
                return;
            case 0xA3:
            case 0xAB:
            case 0xAC:
            case 0xAD:
            case 0xAE:
            case 0xB0:
                return reply3(kDone);
            case 0xA4:
                if (!refused) {
                    Card c;
                    c.number = u32(1);
                    c.index = static_cast<uint16_t>(payload.at(5) * 100 + payload.at(6));
                    c.name.assign(payload.begin() + 8, payload.begin() + 19);
                    c.extra.assign(payload.begin() + 19, payload.begin() + 27);
                    s.cards[c.number] = c;
                }
                return reply3(kDone);
            case 0xA6:
                if (!refused) s.cards.erase(u32(1));
                return reply3(kDone);
            case 0xA5:
                if (!refused) s.cardsDr.insert(u32(1));
                return reply3(kDone);
            case 0xA7:
                if (!refused) s.cardsDr.erase(u32(1));
                return reply3(kDone);
            case 0xA8:
            case 0xA9: {
                size_t n = refused ? 0 : s.records.size() - s.readPointer;
                const bool stall = o_.stallAfter >= 0 && n >= static_cast<size_t>(o_.stallAfter);
                if (stall) n = static_cast<size_t>(o_.stallAfter);
                for (size_t k = 0; k < n; ++k) {
                    const Message& m = s.records[s.readPointer + k];
                    send(out, std::vector<uint8_t>(m.begin(), m.end()), static_cast<uint32_t>(k) * o_.recordDelayMs);
                }
                s.pending = n;
                if (!stall) {
                    std::vector<uint8_t> end(11, 0x00);
                    end[0] = a;
                    end[1] = kEnd;
                    send(out, end, static_cast<uint32_t>(n) * o_.recordDelayMs);
                }
                return;
            }
            case 0xAA:
                if (!refused) {
                    s.readPointer += s.pending;
                    s.pending = 0;
                    ++s.validations;
                }
                return reply3(kDone);
            case 0xA2:
                if (!refused) {
                    s.records.erase(s.records.begin(), s.records.begin() + static_cast<long>(s.readPointer));
                    s.readPointer = 0;
                    s.pending = 0;
                }
                return reply3(kDone);
            default:
                return;
        }
    } catch (const std::out_of_range&) {
        // A frame too short for its command: not taken.
    }
}

std::shared_ptr<DeviceModel> makeLine2200Model(int type, const ModelOptions& options) {
    if (type != 2200 && type != 2300) return nullptr;
    return std::make_shared<Line2200Model>(type, options);
}

}  // namespace orvi::sim
