#include "sim/line2000/model2000.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orvi::sim {

namespace {

constexpr SwitchDoc kSwitches[] = {
    {"stations=N|A,B,...", "station addresses: 1..N, or the list (1)"},
    {"records=N", "records stored in every station at start (0)"},
    {"reply-delay-ms=D", "delay of each reply after the one before it (1)"},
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
};

// Reply kinds (byte 0).
constexpr uint8_t kAccept = 0xF8, kDone = 0xFA, kRefuse = 0x99, kRecord = 0x91, kEnd = 0x92;
// A reset is refused with F0, every other command with 99.
constexpr uint8_t kResetRefusal = 0xF0;

uint8_t sum15(const uint8_t* b) {
    unsigned s = 0;
    for (int i = 0; i < 15; ++i) s += b[i];
    return static_cast<uint8_t>(s);
}

bool isLine(int type) { return type == 2000 || type == 2100 || type == 30 || type == 60; }

std::vector<uint8_t> parseStations(const ModelOptions& options) {
    std::vector<uint8_t> list;
    auto it = options.find("stations");
    const std::string text = it == options.end() ? "" : it->second;
    if (text.find(',') != std::string::npos) {
        size_t at = 0;
        while (at <= text.size()) {
            size_t comma = text.find(',', at);
            if (comma == std::string::npos) comma = text.size();
            long v = std::strtol(text.substr(at, comma - at).c_str(), nullptr, 10);
            if (v >= 1 && v <= 255 && std::find(list.begin(), list.end(), v) == list.end())
                list.push_back(static_cast<uint8_t>(v));
            at = comma + 1;
        }
    } else {
        long n = optionInt(options, "stations", 1);
        for (long a = 1; a <= std::clamp(n, 1L, 255L); ++a) list.push_back(static_cast<uint8_t>(a));
    }
    if (list.empty()) list.push_back(1);
    return list;
}

uint32_t delayOption(const ModelOptions& o, const char* key, long fallback) {
    return static_cast<uint32_t>(std::clamp(optionInt(o, key, fallback), 0L, 600000L));
}

}  // namespace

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
    r[7] = static_cast<uint8_t>(1 + (index + station) % 4);  // reader
    // Card number digits; not part of the record line.
    uint32_t card = 10000000u + static_cast<uint32_t>(station) * 100000u + static_cast<uint32_t>(index % 100000);
    for (int i = 7; i >= 0; --i, card /= 10) r[8 + i] = static_cast<uint8_t>(card % 10);
    return r;
}

Line2000Model::Line2000Model(int type, const ModelOptions& o) : type_(type) {
    delays_.reply = delayOption(o, "reply-delay-ms", 1);
    delays_.record = delayOption(o, "record-delay-ms", delays_.reply);
    delays_.reset = delayOption(o, "reset-ms", 200);
    delays_.erase = delayOption(o, "erase-ms", 500);
    faults_.silent = optionInt(o, "silent", 0) != 0;
    faults_.dropReply = optionInt(o, "drop-reply", 0);
    faults_.badCheck = optionInt(o, "bad-check", 0);
    faults_.partial = optionInt(o, "partial", 0);
    faults_.stallAfter = optionInt(o, "stall-after", -1);
    faults_.refuse = std::clamp(optionInt(o, "refuse", 0), 0L, 255L);
    faults_.wrongStation = optionInt(o, "wrong-station", 0) != 0;
    const long records = std::clamp(optionInt(o, "records", 0), 0L, 1000000L);
    for (uint8_t a : parseStations(o)) {
        Station s;
        s.address = a;
        for (long i = 0; i < records; ++i) s.records.push_back(makeRecord(a, static_cast<size_t>(i)));
        stations_.push_back(std::move(s));
    }
}

std::span<const SwitchDoc> Line2000Model::switches() const { return kSwitches; }

void Line2000Model::onConnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
}

void Line2000Model::onBytes(const uint8_t* bytes, size_t n, Parity, ReplySink& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.insert(pending_.end(), bytes, bytes + n);
    size_t at = 0;
    while (pending_.size() - at >= 16) {
        Frame f;
        std::memcpy(f.data(), pending_.data() + at, 16);
        const bool known = std::any_of(stations_.begin(), stations_.end(),
                                       [&](const Station& s) { return s.address == f[0]; });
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
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
}

bool Line2000Model::offers(uint8_t code) const {
    const bool line2000 = type_ == 2000 || type_ == 2100;  // F4/F5/F7 set
    const bool display = type_ == 2100 || type_ == 60;
    switch (code) {
        case 0xF0: case 0xF1: case 0xF2: case 0xF3: case 0xF6: case 0xF8: case 0xF9: return true;
        case 0xF4: case 0xF5: case 0xF7: return line2000;
        case 0xC5: case 0xD1: case 0xD2: return !line2000;
        case 0xE0: case 0xE1: case 0xE2: case 0xE4: case 0xFA: case 0xFB: return display;
        default: return false;
    }
}

Line2000Model::Frame Line2000Model::replyFrame(uint8_t kind, uint8_t station, uint8_t code, const uint8_t* data,
                                               size_t n) const {
    Frame r{};
    r[0] = kind;
    r[1] = faults_.wrongStation ? static_cast<uint8_t>(station + 1) : station;
    r[2] = code;
    if (data) std::memcpy(r.data() + 3, data, std::min<size_t>(n, 12));
    r[15] = sum15(r.data());
    return r;
}

void Line2000Model::send(ReplySink& out, Frame reply, uint32_t delayMs) {
    if (faults_.silent) return;
    ++replies_;
    if (replies_ == faults_.dropReply) return;
    if (replies_ == faults_.badCheck) reply[15] = static_cast<uint8_t>(reply[15] ^ 0x5A);
    const size_t n = replies_ == faults_.partial ? reply.size() / 2 : reply.size();
    out.reply(reply.data(), n, delayMs);
}

void Line2000Model::acceptAndDo(ReplySink& out, const Frame& f, uint32_t doneMs, uint8_t station) {
    send(out, replyFrame(kAccept, f[0], f[1]), delays_.reply);
    send(out, replyFrame(kDone, station, f[1], f.data() + 2, 12), delays_.reply + doneMs);
}

void Line2000Model::handle(const Frame& f, ReplySink& out) {
    auto it = std::find_if(stations_.begin(), stations_.end(), [&](const Station& s) { return s.address == f[0]; });
    Station& s = *it;
    const uint8_t code = f[1];
    const uint8_t* p = f.data() + 2;  // payload
    // A frame it cannot trust (the search frame on purpose) or a command
    // it does not know: refused, with its address.
    if (f[15] != sum15(f.data()) || !offers(code)) {
        send(out, replyFrame(kRefuse, s.address, 0), delays_.reply);
        return;
    }
    const bool reset = code == 0xF7 || code == 0xC5;
    if (faults_.refuse) {
        const uint8_t own = reset ? kResetRefusal : kRefuse;
        send(out, replyFrame(faults_.refuse == 1 ? own : static_cast<uint8_t>(faults_.refuse), s.address, 0),
             delays_.reply);
        return;
    }
    auto digits = [&](int from, int n) {
        std::string d;
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + p[from + i] % 10);
        return d;
    };
    switch (code) {
        case 0xF0: std::copy(p, p + 7, s.clock.begin()); break;
        case 0xF1: {
            const uint8_t next = p[0];
            const bool taken = std::any_of(stations_.begin(), stations_.end(),
                                           [&](const Station& o) { return o.address == next && &o != &s; });
            if (next == 0 || taken) {
                send(out, replyFrame(kRefuse, s.address, 0), delays_.reply);
                return;
            }
            s.address = next;
            acceptAndDo(out, f, delays_.reply, next);
            return;
        }
        case 0xF2:
        case 0xF8: s.cards[digits(0, 8)] = digits(8, 4); break;
        case 0xF3: s.cards.erase(digits(0, 8)); break;
        case 0xF9: std::copy(p, p + 3, s.interval.begin()); break;
        case 0xF6: break;
        case 0xF5: {
            const size_t n = std::min(s.delivered, s.records.size());
            s.records.erase(s.records.begin(), s.records.begin() + static_cast<long>(n));
            s.delivered = 0;
            break;
        }
        case 0xD2: {
            const bool all = (p[0] == 0xFE && p[1] == 0xFF && p[2] == 0xFF) || (p[0] == 0xC1 && p[1] == 0xC2 && p[2] == 0xC3);
            if (all) {
                s.records.clear();
                s.delivered = 0;
                acceptAndDo(out, f, delays_.erase, s.address);
                return;
            }
            const size_t n = std::min(s.delivered, s.records.size());
            s.records.erase(s.records.begin(), s.records.begin() + static_cast<long>(n));
            s.delivered = 0;
            break;
        }
        case 0xF7:
        case 0xC5:
            ++s.resets;
            s.blocks.clear();
            s.hzCount = {};
            s.displayDigits = {};
            acceptAndDo(out, f, delays_.reset, s.address);
            return;
        case 0xF4:
        case 0xD1: collect(out, s, f); return;
        case 0xE0: s.masterCard = digits(0, 13); break;
        case 0xE1:
            s.bellFlags.clear();
            for (int i = 0; i < 3 && (p[i] == 0x00 || p[i] == 0xFF); ++i) s.bellFlags.push_back(p[i]);
            break;
        case 0xE2: std::copy(p, p + 8, s.bellTimes.begin()); break;
        case 0xE4: std::copy(p, p + 11, s.displayDigits.begin()); break;
        case 0xFA:
            std::copy(p, p + 5, s.hzCount.begin());
            s.blocks.clear();
            break;
        case 0xFB: {
            std::array<uint8_t, 8> data{};
            std::copy(p + 5, p + 13, data.begin());
            s.blocks[p[4]] = data;
            break;
        }
        default: break;
    }
    acceptAndDo(out, f, delays_.reply, s.address);
}

void Line2000Model::collect(ReplySink& out, Station& s, const Frame& f) {
    std::copy(f.begin() + 2, f.begin() + 15, s.lastCollect.begin());
    send(out, replyFrame(kAccept, s.address, f[1]), delays_.reply);
    size_t n = s.records.size();
    const bool stall = faults_.stallAfter >= 0 && static_cast<size_t>(faults_.stallAfter) < n;
    if (stall) n = static_cast<size_t>(faults_.stallAfter);
    uint32_t at = delays_.reply;
    for (size_t i = 0; i < n; ++i) {
        at += delays_.record;
        send(out, s.records[i], at);
    }
    s.delivered = n;
    if (stall) return;
    at += delays_.record;
    const uint8_t count[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    send(out, replyFrame(kEnd, s.address, f[1], count, 2), at);
}

bool Line2000Model::hasStation(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(stations_.begin(), stations_.end(), [&](const Station& s) { return s.address == address; });
}

Line2000Model::Station Line2000Model::station(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Station& s : stations_)
        if (s.address == address) return s;
    return Station{};
}

std::vector<uint8_t> Line2000Model::stations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> v;
    for (const Station& s : stations_) v.push_back(s.address);
    return v;
}

std::vector<Line2000Model::Frame> Line2000Model::framesReceived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

long Line2000Model::repliesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_;
}

void Line2000Model::setFaults(const Faults& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = f;
}

std::shared_ptr<Line2000Model> makeLine2000(int type, const ModelOptions& options) {
    if (!isLine(type)) return nullptr;
    return std::make_shared<Line2000Model>(type, options);
}

std::shared_ptr<DeviceModel> makeLine2000Model(int type, const ModelOptions& options) {
    return makeLine2000(type, options);
}

}  // namespace orvi::sim
