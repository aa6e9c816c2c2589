#include "sim/pos618/model618.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvi::sim {

namespace {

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

uint8_t sumOf(const uint8_t* b, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x = static_cast<uint8_t>(x + b[i]);
    return x;
}

bool sumChecked(uint8_t code) { return code == 0xFA || code == 0xF9; }

Pos618Model::Options fromOptions(const ModelOptions& m) {
    Pos618Model::Options o;
    if (auto v = optionStations(m, 0, 255); !v.empty()) o.stations = v;
    o.records = static_cast<size_t>(std::clamp(optionInt(m, "records", 0), 0L, 1000000L));
    o.blacklist = static_cast<size_t>(std::clamp(optionInt(m, "blacklist", 0), 0L, 65535L));
    o.block = static_cast<int>(std::clamp(optionInt(m, "block", 12), 1L, 255L));
    o.expenditure = static_cast<int32_t>(optionInt(m, "expenditure", 0));
    o.eraseMs = static_cast<uint32_t>(std::max(0L, optionInt(m, "erase-ms", 300)));
    o.silent = optionInt(m, "silent", 0) != 0;
    o.wrongStation = optionInt(m, "wrong-station", 0) != 0;
    o.dropReply = optionInt(m, "drop-reply", 0);
    o.badCheck = optionInt(m, "bad-check", 0);
    o.partial = optionInt(m, "partial", 0);
    o.foreignCode = optionInt(m, "foreign-code", 0);
    o.stallAfter = optionInt(m, "stall-after", -1);
    o.refuse = static_cast<uint8_t>(optionInt(m, "refuse", 0));
    o.replyDelayMs = static_cast<uint32_t>(std::max(0L, optionInt(m, "reply-delay-ms", 0)));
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
    {"foreign-code=N", "the N-th message, when a data packet, carries the code 5A"},
};

}  // namespace

Pos618Model::Pos618Model(const ModelOptions& options) : Pos618Model(fromOptions(options)) {}

Pos618Model::Pos618Model(const Options& options) { setOptions(options); }

std::span<const SwitchDoc> Pos618Model::switches() const { return kSwitches; }

void Pos618Model::setOptions(const Options& o) {
    std::lock_guard<std::mutex> lock(mutex_);
    o_ = o;
    stations_.clear();
    for (uint8_t a : o.stations) {
        Station s;
        s.address = a;
        for (size_t i = 0; i < o.records; ++i) s.records.push_back(recordAt(i));
        for (size_t i = 0; i < o.blacklist; ++i) s.blacklist.push_back(cardAt(i));
        s.expenditure = o.expenditure;
        stations_.push_back(std::move(s));
    }
    pending_.clear();
    lastParity_ = Parity::None;
    xfer_ = Xfer::None;
}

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

Pos618Model::Card Pos618Model::cardAt(size_t i) {
    const uint32_t v = static_cast<uint32_t>(0xA0000000u + 0x10101u * (i + 1));
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

Pos618Model::Station Pos618Model::station(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : stations_)
        if (s.address == address) return s;
    return {};
}

std::vector<std::vector<uint8_t>> Pos618Model::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

long Pos618Model::messagesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

Pos618Model::Station* Pos618Model::find(uint8_t address) {
    for (auto& s : stations_)
        if (s.address == address) return &s;
    return nullptr;
}

void Pos618Model::onConnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
    lastParity_ = Parity::None;
    xfer_ = Xfer::None;
}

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
    const size_t size = sumChecked(pending_[2]) && pending_[1] == 8 ? 8 : pending_[1] + 3u;
    if (pending_.size() < size) return Take::NeedMore;
    std::vector<uint8_t> f(size + 1);
    std::copy_n(pending_.begin(), size, f.begin() + 1);
    const uint8_t* rest = f.data() + 1;  // marker .. the byte before the check
    f[0] = sumChecked(f[3]) ? static_cast<uint8_t>(f[size] - sumOf(rest, size - 1))
                            : static_cast<uint8_t>(f[size] ^ xorOf(rest, size - 1));
    if (!find(f[0])) return Take::No;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
    onFrame(f, out);
    return Take::Taken;
}

void Pos618Model::emit(ReplySink& out, std::vector<uint8_t> bytes, Kind kind, uint32_t extraDelay) {
    const long n = ++sent_;
    if (n == o_.dropReply) return;
    if (n == o_.foreignCode && kind == Kind::Packet && bytes.size() > 4) {
        bytes[3] = kForeign;
        bytes.back() = xorOf(bytes.data(), bytes.size() - 1);
    }
    if (n == o_.badCheck && !bytes.empty()) {
        // The check of a block's first record, of an item list's first
        // item, or the last byte of anything else.
        size_t at = bytes.size() - 1;
        if (kind == Kind::Block && bytes.size() > 19) at = 19;
        if (kind == Kind::Items && bytes.size() > 9) at = 9;
        bytes[at] ^= 0xFF;
    }
    size_t size = bytes.size();
    if (n == o_.partial) size /= 2;
    out.reply(bytes.data(), size, o_.replyDelayMs + extraDelay);
}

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

void Pos618Model::onFrame(const std::vector<uint8_t>& f, ReplySink& out) {
    Station* s = find(f[0]);
    if (!s) return;
    frames_.push_back(f);
    if (o_.silent) return;
    const uint8_t code = f[3];
    const std::vector<uint8_t> payload(f.begin() + 4, f.end() - 1);
    if (code == kAck || code == kReject) return onAnswer(*s, code == kAck, out);
    if (code == kBlockAck) {
        if (xfer_ == Xfer::Block && payload.size() == 2 && payload[0] == xferCode_) s->readPointer += blockCount_;
        xfer_ = Xfer::None;
        return;
    }
    xfer_ = Xfer::None;
    if (o_.refuse) return reply(out, from(*s), o_.refuse);
    command(*s, code, payload, out);
}

void Pos618Model::command(Station& s, uint8_t code, const std::vector<uint8_t>& p, ReplySink& out) {
    auto u16 = [&](size_t i) { return static_cast<uint16_t>(p.at(i) << 8 | p.at(i + 1)); };
    auto u32 = [&](size_t i) {
        return static_cast<uint32_t>(p.at(i)) << 24 | static_cast<uint32_t>(p.at(i + 1)) << 16 |
               static_cast<uint32_t>(p.at(i + 2)) << 8 | p.at(i + 3);
    };
    auto done = [&] {
        reply(out, from(s), kAccepted);
        reply(out, from(s), kDone);
    };
    auto startQuery = [&](std::initializer_list<uint8_t> data) {
        reply(out, from(s), kAccepted);
        xfer_ = Xfer::Reply;
        emit(out, packet(from(s), code, data), Kind::Packet);
    };
    auto startTransfer = [&](Xfer x) {
        reply(out, from(s), kAccepted);
        xfer_ = x;
        xferCode_ = code;
        xferStation_ = static_cast<int>(&s - stations_.data());
        index_ = 0;
        endSent_ = false;
        if (nextPacket(s)) sendCurrent(out);
    };
    try {
        switch (code) {
            case 0xDA:  // search
                reply(out, from(s), kAccepted);
                return reply(out, from(s), 0xDA);
            case 0xF1:  // reset: the second reply comes from address 0
                ++s.resets;
                reply(out, from(s), kAccepted);
                return reply(out, 0, kDone, 50);
            case 0xFC: {
                const uint8_t next = p.at(0);
                reply(out, from(s), kAccepted);
                s.address = next;
                return reply(out, from(s), kDone);
            }
            case 0xFB:
                std::copy_n(p.begin(), std::min<size_t>(6, p.size()), s.clock.begin());
                return done();
            case 0xDC:
                s.interval = p.at(0);
                return done();
            case 0xDB:
                s.icSector = p.at(0);
                return done();
            case 0xD9:
                s.uploadCount = u16(0);
                return done();
            case 0xD6:
                s.readPointer = std::min<size_t>(u16(0), s.records.size());
                return done();
            case 0xC5:
                s.blackPointer = std::min<size_t>(u16(0), s.blacklist.size());
                return done();
            case 0xFD:
                s.records.clear();
                s.readPointer = 0;
                reply(out, from(s), kAccepted);
                return reply(out, from(s), kDone, o_.eraseMs);
            case 0xE0: {
                const size_t fresh = s.records.size() - std::min(s.readPointer, s.records.size());
                const uint16_t v = static_cast<uint16_t>(std::min<size_t>(fresh, 0xFFFF));
                return startQuery({static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
            }
            case 0xD8:
                return startQuery({static_cast<uint8_t>(s.uploadCount >> 8), static_cast<uint8_t>(s.uploadCount)});
            case 0xD5: {
                const uint16_t v = static_cast<uint16_t>(s.readPointer);
                return startQuery({static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
            }
            case 0xC4: {
                const uint16_t v = static_cast<uint16_t>(s.blackPointer);
                return startQuery({static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
            }
            case 0xD2:
                return startQuery({s.interval});
            case 0xEA: {
                const uint32_t v = static_cast<uint32_t>(s.expenditure);
                return startQuery({static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                   static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
            }
            case 0xF6:
            case 0xC7: {
                const Card c{p.at(0), p.at(1), p.at(2), p.at(3)};
                if (std::find(s.blacklist.begin(), s.blacklist.end(), c) == s.blacklist.end()) s.blacklist.push_back(c);
                return done();
            }
            case 0xF4: {
                const Card c{p.at(0), p.at(1), p.at(2), p.at(3)};
                std::erase(s.blacklist, c);
                s.blackPointer = std::min(s.blackPointer, s.blacklist.size());
                return done();
            }
            case 0xF3:
                s.blacklist.clear();
                s.blackPointer = 0;
                return done();
            case 0xDF:
                s.menu[p.at(0)] = u32(1);
                return done();
            case 0xE5:
                if (p.at(0) >= 1 && p.at(0) <= 4) std::copy_n(p.begin() + 1, 4, s.slots[p.at(0) - 1].begin());
                (void)p.at(4);
                return done();
            case 0xEC: {
                std::array<uint8_t, 16> r{};
                std::copy_n(p.begin(), std::min<size_t>(16, p.size()), r.begin());
                s.rates[p.at(0)] = r;
                return done();
            }
            case 0xE9:
                s.keyType = p.at(0);
                for (size_t i = 0; i < 6; ++i) s.key[i] = p.at(1 + i);
                return done();
            case 0xF2:
                for (size_t i = 0; i < 6; ++i) s.adminPwd[i] = p.at(i);
                return done();
            case 0xF7:
                s.type = p.at(0);
                return done();
            case 0xF8:
                s.rationKind = p.at(0);
                s.ration = u32(1);
                return done();
            case 0xFA:
                s.upperLimit = u32(0);
                return done();
            case 0xF9:
                s.upperLimitOfDay = u32(0);
                return done();
            case 0xE4:
                return startTransfer(Xfer::Fixed);
            case 0xDE:
                return startTransfer(Xfer::Fixed);
            case 0xEB:
                return startTransfer(Xfer::Rate);
            case 0xE7:
                return startTransfer(Xfer::AllBlack);
            case 0xFE:
            case 0xD7:
                return startTransfer(Xfer::Records);
            case 0xC6: {
                reply(out, from(s), kAccepted);
                const size_t left = s.blacklist.size() - std::min(s.blackPointer, s.blacklist.size());
                const size_t n = std::min<size_t>(25, left);
                emit(out, packet(from(s), static_cast<uint8_t>(n), nullptr, 0), Kind::Head);
                std::vector<uint8_t> items;
                for (size_t k = 0; k < n; ++k) {
                    const Card& c = s.blacklist[s.blackPointer + k];
                    items.insert(items.end(), c.begin(), c.end());
                    items.push_back(sumOf(c.data(), 4));
                }
                xfer_ = Xfer::Black25;
                xferStation_ = static_cast<int>(&s - stations_.data());
                blockCount_ = n;
                if (n) emit(out, items, Kind::Items);
                return;
            }
            case 0xCB:
            case 0xCE: {
                reply(out, from(s), kAccepted);
                const size_t left = s.records.size() - std::min(s.readPointer, s.records.size());
                size_t n = std::min<size_t>(static_cast<size_t>(o_.block), left);
                if (o_.stallAfter >= 0) {
                    const size_t room = o_.stallAfter > recordsSent_ ? static_cast<size_t>(o_.stallAfter - recordsSent_) : 0;
                    if (room == 0 && n > 0) return;
                    n = std::min(n, room);
                }
                emit(out, packet(from(s), static_cast<uint8_t>(n), nullptr, 0), Kind::Head);
                std::vector<uint8_t> block;
                for (size_t k = 0; k < n; ++k) {
                    const Body& b = s.records[s.readPointer + k];
                    block.insert(block.end(), b.begin(), b.end());
                    block.push_back(xorOf(b.data(), b.size()));
                }
                recordsSent_ += static_cast<long>(n);
                blockTag_ = static_cast<uint8_t>(0x05 + s.readPointer + n);
                block.push_back(blockTag_);
                block.push_back(0x00);
                xfer_ = Xfer::Block;
                xferCode_ = code;
                blockCount_ = n;
                return emit(out, block, Kind::Block);
            }
            default:
                return done();
        }
    } catch (const std::out_of_range&) {
        // A payload shorter than the command needs: refused.
        reply(out, from(s), 0xE1);
    }
}

bool Pos618Model::nextPacket(Station& s) {
    const uint8_t a = from(s);
    switch (xfer_) {
        case Xfer::Fixed:
            if (xferCode_ == 0xE4) {
                if (index_ >= 4) return false;
                const auto& t = s.slots[index_];
                current_ = packet(a, 0xE4, {static_cast<uint8_t>(index_ + 1), t[0], t[1], t[2], t[3]});
            } else {
                if (index_ >= 9) return false;
                const uint8_t menu = static_cast<uint8_t>(index_ + 1);
                const uint32_t price = s.menu.count(menu) ? s.menu[menu] : 0;
                current_ = packet(a, 0xDE, {menu, static_cast<uint8_t>(price >> 24), static_cast<uint8_t>(price >> 16),
                                            static_cast<uint8_t>(price >> 8), static_cast<uint8_t>(price)});
            }
            return true;
        case Xfer::Rate: {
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
            if (index_ >= s.blacklist.size()) {
                endSent_ = true;
                current_ = packet(a, 0xE7, {0, 0, 0, 0});
            } else {
                current_ = packet(a, 0xE7, s.blacklist[index_].data(), 4);
            }
            return true;
        case Xfer::Records: {
            if (endSent_) return false;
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
            ++recordsSent_;
            current_ = packet(a, xferCode_, s.records[at].data(), s.records[at].size());
            return true;
        }
        default:
            return false;
    }
}

void Pos618Model::sendCurrent(ReplySink& out) { emit(out, current_, Kind::Packet); }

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
            if (xfer_ != Xfer::Records || endSent_) xfer_ = Xfer::None;
            return;
        default:
            return;
    }
}

std::shared_ptr<DeviceModel> makePos618Model(int type, const ModelOptions& options) {
    if (type != 618) return nullptr;
    return std::make_shared<Pos618Model>(options);
}

}  // namespace orvi::sim
