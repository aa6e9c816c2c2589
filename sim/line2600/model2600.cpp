#include "sim/line2600/model2600.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvi::sim {

namespace {

constexpr uint8_t kRelease = 0xFB;

uint8_t xorOf(const uint8_t* b, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= b[i];
    return x;
}

Line2600Model::Options fromOptions(const ModelOptions& m) {
    Line2600Model::Options o;
    if (auto v = optionStations(m, 0, 250); !v.empty()) o.stations = v;
    o.records = static_cast<size_t>(std::clamp(optionInt(m, "records", 0), 0L, 1000000L));
    o.area2Records = static_cast<size_t>(std::clamp(optionInt(m, "area2-records", 0), 0L, 1000000L));
    o.block = static_cast<int>(std::clamp(optionInt(m, "block", 28), 1L, 255L));
    const bool silent = optionInt(m, "silent", 0) != 0;
    o.noEcho = silent || optionInt(m, "no-echo", 0) != 0;
    o.silent = silent || optionInt(m, "mute-frames", 0) != 0;
    o.wrongEcho = optionInt(m, "wrong-station", 0) != 0;
    o.flags = static_cast<uint8_t>(optionInt(m, "refuse", 0) & 0x7F);
    if (optionInt(m, "device-state", 0)) o.flags |= 0x80;
    o.ackType = static_cast<int>(optionInt(m, "ack-type", 0xC4) & 0xFF);
    o.secondType = static_cast<int>(optionInt(m, "second-type", -1));
    o.badCheck = optionInt(m, "bad-check", 0);
    o.dropReply = optionInt(m, "drop-reply", 0);
    o.partial = optionInt(m, "partial", 0);
    o.stallAfter = optionInt(m, "stall-after", -1);
    o.refuse = optionInt(m, "refuse-records", 0) != 0;
    o.deleteFail = optionInt(m, "delete-fail", 0) != 0;
    o.replyDelayMs = static_cast<uint32_t>(std::max(0L, optionInt(m, "reply-delay-ms", 0)));
    o.testResult = static_cast<uint16_t>(optionInt(m, "test-result", 0x05A0));
    if (m.count("card")) {
        o.cardPresented = true;
        o.card = static_cast<uint32_t>(std::strtoul(m.at("card").c_str(), nullptr, 0));
    }
    o.cardDelayMs = static_cast<uint32_t>(std::max(0L, optionInt(m, "card-delay-ms", 200)));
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

Line2600Model::Line2600Model(int type, const Options& options) : type_(type) { setOptions(options); }

void Line2600Model::setOptions(const Options& o) {
    std::lock_guard<std::mutex> lock(mutex_);
    o_ = o;
    stations_.clear();
    for (uint8_t a : o.stations) {
        Station s;
        s.address = a;
        for (size_t i = 0; i < o.records; ++i) s.area[0].records.push_back(recordAt(0, i));
        for (size_t i = 0; i < o.area2Records; ++i) s.area[1].records.push_back(recordAt(1, i));
        stations_.push_back(std::move(s));
    }
    selected_ = -1;
    frame_.clear();
}

Line2600Model::Options Line2600Model::options() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return o_;
}

Line2600Model::Record Line2600Model::recordAt(int area, size_t i) {
    const uint32_t id = static_cast<uint32_t>(1 + i + 5000 * static_cast<size_t>(area));
    return {static_cast<uint8_t>(id >> 8),      static_cast<uint8_t>(id),
            static_cast<uint8_t>(26),           static_cast<uint8_t>(((i % 7) << 5) | (1 + i % 28)),
            static_cast<uint8_t>(1 + i % 12),   static_cast<uint8_t>(i % 24),
            static_cast<uint8_t>((i * 7) % 60), static_cast<uint8_t>(i % 4)};
}

Line2600Model::Station Line2600Model::station(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : stations_)
        if (s.address == address) return s;
    return {};
}

int Line2600Model::selected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return selected_ < 0 ? -1 : stations_[static_cast<size_t>(selected_)].address;
}

std::vector<std::vector<uint8_t>> Line2600Model::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

Line2600Model::Station* Line2600Model::find(uint8_t address) {
    for (auto& s : stations_)
        if (s.address == address) return &s;
    return nullptr;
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
        auto f = frame_;
        frame_.clear();
        onFrame(f, out);
    }
}

void Line2600Model::send(ReplySink& out, std::vector<uint8_t> bytes, uint32_t extraDelay) {
    ++replies_;
    if (replies_ == o_.dropReply) return;
    if (replies_ == o_.partial) bytes.resize(bytes.size() / 2);
    if (!bytes.empty()) out.reply(bytes.data(), bytes.size(), o_.replyDelayMs + extraDelay);
}

void Line2600Model::onAddress(uint8_t b, ReplySink& out) {
    frame_.clear();
    selected_ = -1;
    if (b == kRelease) return;
    for (size_t i = 0; i < stations_.size(); ++i) {
        if (stations_[i].address != b) continue;
        selected_ = static_cast<int>(i);
        if (o_.noEcho) return;
        send(out, {static_cast<uint8_t>(o_.wrongEcho ? b ^ 0x5A : b)});
        return;
    }
}

void Line2600Model::onData(uint8_t b, ReplySink& out) {
    if (selected_ < 0) return;
    frame_.push_back(b);
    if (frame_.size() >= 2 && frame_.size() >= static_cast<size_t>(frame_[1]) + 3) {
        auto f = frame_;
        frame_.clear();
        onFrame(f, out);
    }
}

std::vector<uint8_t> Line2600Model::message(uint8_t type, std::initializer_list<uint8_t> data) const {
    std::vector<uint8_t> m;
    m.push_back(static_cast<uint8_t>(data.size() + 1));
    m.push_back(type);
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(xorOf(m.data(), m.size()));
    return m;
}

std::vector<uint8_t> Line2600Model::ack(bool& refused) const {
    refused = (o_.flags & 0x03) != 0;
    return message(static_cast<uint8_t>(o_.ackType), {0x00, o_.flags});
}

uint8_t Line2600Model::secondType(uint8_t normal) const {
    return o_.secondType >= 0 ? static_cast<uint8_t>(o_.secondType) : normal;
}

void Line2600Model::blockReply(Station& s, int areaIndex, ReplySink& out) {
    bool refused = false;
    std::vector<uint8_t> reply = ack(refused);
    if (refused) return send(out, reply);
    Area& a = s.area[areaIndex];
    if (o_.refuse) {
        reply.insert(reply.end(), {0x01, 0xC3});
        return send(out, reply);
    }
    if (a.readPointer >= a.records.size()) {
        reply.insert(reply.end(), {0x01, 0xC1});
        a.pending = 0;
        return send(out, reply);
    }
    size_t n = std::min(a.records.size() - a.readPointer, static_cast<size_t>(o_.block));
    if (o_.stallAfter >= 0) n = std::min(n, static_cast<size_t>(o_.stallAfter - recordsSent_));
    a.pending = n;
    size_t start = reply.size();
    reply.push_back(static_cast<uint8_t>(n));
    reply.push_back(0xC0);
    for (size_t k = 0; k < n; ++k) {
        const Record& r = a.records[a.readPointer + k];
        size_t at = reply.size();
        reply.insert(reply.end(), r.begin(), r.end());
        uint8_t check = k == 0 ? xorOf(reply.data() + start, 10) : xorOf(reply.data() + at, 8);
        if (++recordsSent_ == o_.badCheck) check ^= 0xFF;
        reply.push_back(check);
    }
    send(out, reply);
}

void Line2600Model::storeMessage(Station& s, const std::vector<uint8_t>& f, std::map<int, Message>& table,
                                 bool textOnlyFrame0) {
    int index = f[3] << 8 | f[4];
    int number = f[5];
    Message& m = table[index];
    if (number == 0) {
        m.text.clear();
        if (textOnlyFrame0) {
            m.text.assign(f.begin() + 8, f.begin() + 22);
        } else {
            std::copy(f.begin() + 6, f.begin() + 22, m.header.begin());
        }
    } else {
        m.text.insert(m.text.end(), f.begin() + 6, f.begin() + 22);
    }
    (void)s;
}

void Line2600Model::onFrame(const std::vector<uint8_t>& f, ReplySink& out) {
    if (selected_ < 0) return;
    Station& s = stations_[static_cast<size_t>(selected_)];
    if (f[0] != s.address || xorOf(f.data(), f.size() - 1) != f.back()) return;  // not taken
    frames_.push_back(f);
    if (o_.silent || stalled()) return;
    const uint8_t code = f[2];
    const uint8_t len = f[1];
    std::vector<uint8_t> payload(f.begin() + 3, f.end() - 1);
    s.lastPayload[code] = payload;
    const bool is2010 = type_ == 2010;

    bool refused = false;
    std::vector<uint8_t> reply = ack(refused);
    auto complete = [&] {
        if (!refused) {
            auto c = message(secondType(0xC2), {0x00});
            reply.insert(reply.end(), c.begin(), c.end());
        }
        send(out, reply);
    };
    auto u16 = [&](size_t i) { return static_cast<uint16_t>(payload.at(i) << 8 | payload.at(i + 1)); };
    auto u32 = [&](size_t i) {
        return static_cast<uint32_t>(payload.at(i)) << 24 | static_cast<uint32_t>(payload.at(i + 1)) << 16 |
               static_cast<uint32_t>(payload.at(i + 2)) << 8 | payload.at(i + 3);
    };
    auto textOf = [&](size_t from) {
        std::array<uint8_t, 10> t{};
        for (size_t i = 0; i < 10 && from + i < payload.size(); ++i) t[i] = payload[from + i];
        return t;
    };

    try {
        switch (code) {
            case 0xB0:
            case 0xB4:
                return blockReply(s, code == 0xB0 ? 0 : 1, out);
            case 0xB1:
            case 0xB5: {
                Area& a = s.area[code == 0xB1 ? 0 : 1];
                if (!refused) {
                    a.readPointer += a.pending;
                    a.pending = 0;
                }
                return complete();
            }
            case 0xB2:
            case 0xB6: {
                Area& a = s.area[code == 0xB2 ? 0 : 1];
                if (!refused) a.readPointer = a.deletedUpTo;
                return complete();
            }
            case 0xB3:
            case 0xB7:
                if (is2010 && code == 0xB7 && len == 0x14) {
                    if (!refused) storeMessage(s, f, s.common, false);
                    return complete();
                } else {
                    Area& a = s.area[code == 0xB3 ? 0 : 1];
                    if (!refused) {
                        if (!o_.deleteFail) a.deletedUpTo = a.readPointer;
                        auto r = message(secondType(0xC6), {static_cast<uint8_t>(o_.deleteFail ? 0x01 : 0x10), 0x00});
                        reply.insert(reply.end(), r.begin(), r.end());
                    }
                    return send(out, reply);
                }
            case 0xBC:
            case 0xBD: {
                Area& a = s.area[code == 0xBC ? 0 : 1];
                if (!refused) a.deletedUpTo = a.readPointer = 0;
                return complete();
            }
            case 0xA2:
                if (!refused) s.area[0] = Area{};
                return complete();
            case 0xA1:
                complete();
                if (!refused) {
                    s.address = payload.at(0);
                    selected_ = -1;
                }
                return;
            case 0xA4:
                if (!refused) {
                    Card c;
                    if (is2010) {
                        c.flag = payload.at(1);
                        c.number = u32(2);
                        c.text = textOf(6);
                        s.cardsByNumber[c.number] = c;
                    } else {
                        uint16_t index = u16(1);
                        c.flag = payload.at(3);
                        c.number = u32(4);
                        c.text = textOf(8);
                        if (index > 4999) {
                            reply = message(static_cast<uint8_t>(o_.ackType), {0x00, 0x01});
                            return send(out, reply);
                        }
                        s.cards[index] = c;
                    }
                }
                return complete();
            case 0xA5:
                if (!refused) {
                    if (is2010 && len == 6)
                        s.cardsByNumber.erase(u32(1));
                    else
                        s.cardsDr.insert(u16(1));
                }
                return complete();
            case 0xA6:
                if (!refused && !is2010) s.cards.erase(u16(1));
                return complete();
            case 0xA7:
                if (!refused) s.cardsDr.erase(u16(1));
                return complete();
            case 0xAE:
            case 0xA9:
                if ((code == 0xAE) != is2010) return send(out, reply);
                return complete();
            case 0xAF:
            case 0xAA:
                if ((code == 0xAF) != is2010) {
                    if (!refused) {
                        auto r = message(secondType(0xC6), {static_cast<uint8_t>(o_.testResult >> 8),
                                                            static_cast<uint8_t>(o_.testResult)});
                        send(out, reply);
                        return send(out, r, 50);
                    }
                    return send(out, reply);
                }
                return complete();
            case 0xBA:
                if (!o_.cardPresented) return;
                if (!refused) {
                    auto c = message(secondType(0xC5),
                                     {0x00, static_cast<uint8_t>(o_.card >> 24), static_cast<uint8_t>(o_.card >> 16),
                                      static_cast<uint8_t>(o_.card >> 8), static_cast<uint8_t>(o_.card)});
                    reply.insert(reply.end(), c.begin(), c.end());
                }
                return send(out, reply, o_.cardDelayMs);
            case 0x98:
                if (!refused) storeMessage(s, f, s.personal, false);
                return complete();
            case 0x9B:
                if (!refused) storeMessage(s, f, s.common, false);
                return complete();
            case 0x9E:
                if (!refused) storeMessage(s, f, s.day, true);
                return complete();
            case 0x99:
                if (!refused) s.personal.erase(u16(0));
                return complete();
            case 0x9C:
                if (!refused) s.common.erase(u16(0));
                return complete();
            case 0x9A:
                if (!refused) s.personal.clear();
                return complete();
            case 0x9D:
                if (!refused) s.common.clear();
                return complete();
            case 0x9F:
                if (!refused) s.day.clear();
                return complete();
            case 0xB9:
                if (is2010 && len == 1 && !refused) s.common.clear();
                return complete();
            default:
                return complete();
        }
    } catch (const std::out_of_range&) {
        // A payload shorter than its command needs: not taken.
    }
}

std::shared_ptr<DeviceModel> makeLine2600Model(int type, const ModelOptions& options) {
    if (type != 2600 && type != 2010) return nullptr;
    return std::make_shared<Line2600Model>(type, options);
}

}  // namespace orvi::sim
