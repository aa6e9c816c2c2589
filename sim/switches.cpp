/*
 * Turns a model's free-form option map into the shared Switches, and applies the per-reply fault
 * switches as replies go out. parseSwitches reads each shared key once through optionInt and
 * optionIn, so an absent key keeps its default. FaultSink::send keeps its own reply count, and the
 * drop, bad-check, partial and cut switches each act on the reply whose count matches theirs.
 */
#include "sim/switches.h"

#include <algorithm>
#include <cstdlib>

#include "sim/fault_sink.h"

namespace orvi::sim {

long optionInt(const ModelOptions& options, const std::string& key, long fallback) {
    auto it = options.find(key);
    if (it == options.end() || it->second.empty()) return fallback;
    // strtol with base 0 accepts decimal, 0x hex and leading-zero octal; text that is not a number
    // gives 0, not the fallback.
    return std::strtol(it->second.c_str(), nullptr, 0);
}

long optionIn(const ModelOptions& options, const std::string& key, long fallback, long lo, long hi) {
    // Example: reply-delay-ms=900000 is held to 600000.
    return std::clamp(optionInt(options, key, fallback), lo, hi);
}

std::vector<uint8_t> optionStations(const ModelOptions& options, StationRule rule) {
    std::vector<uint8_t> v;
    auto it = options.find("stations");
    if (it == options.end()) return v;
    const std::string& text = it->second;
    if (rule.countForm && text.find(',') == std::string::npos) {
        // Count form: "stations=3" gives stations 1, 2 and 3.
        const long n = std::clamp(optionInt(options, "stations", 1), 1L, 255L);
        for (long a = 1; a <= n; ++a) v.push_back(static_cast<uint8_t>(a));
        return v;
    }
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(',', i);
        if (end == std::string::npos) end = text.size();
        const long a = std::strtol(text.substr(i, end - i).c_str(), nullptr, 0);
        // Entries out of range and repeats are dropped: "5,0x05,300" gives {5}.
        if (a >= rule.lo && a <= rule.hi && std::find(v.begin(), v.end(), a) == v.end())
            v.push_back(static_cast<uint8_t>(a));
        // Steps past the comma; after the last entry i goes past the end, which ends the loop.
        i = end + 1;
    }
    return v;
}

Switches parseSwitches(const ModelOptions& m, StationRule rule) {
    Switches s;
    // The default station list {1} is replaced only when the option names at least one station.
    if (auto v = optionStations(m, rule); !v.empty()) s.stations = v;
    s.records = static_cast<size_t>(optionIn(m, "records", 0, 0, 1000000));
    s.silent = optionInt(m, "silent", 0) != 0;
    s.dropReply = optionInt(m, "drop-reply", 0);
    s.badCheck = optionInt(m, "bad-check", 0);
    s.partial = optionInt(m, "partial", 0);
    s.replyDelayMs = static_cast<uint32_t>(optionIn(m, "reply-delay-ms", 0, 0, 600000));
    s.refuse = static_cast<uint8_t>(optionIn(m, "refuse", 0, 0, 255));
    s.wrongStation = optionInt(m, "wrong-station", 0) != 0;
    s.stallAfter = optionInt(m, "stall-after", -1);
    s.cutAfter = optionInt(m, "cut-after", 0);
    return s;
}

void FaultSink::send(ReplySink& out, std::vector<uint8_t> bytes, uint32_t extraDelayMs, std::optional<Check> check) {
    if (s_->silent) return;
    // Every reply counts, even a dropped or cut one, so the switches number replies in the order
    // they were sent.
    const long n = ++sent_;
    const uint32_t delayMs = s_->replyDelayMs + extraDelayMs;
    if (n == s_->dropReply) bytes.clear();
    if (check && n == s_->badCheck && !bytes.empty()) {
        // The corrupted byte is held to the last one when the check offset lies past the end.
        const size_t at = check->at < bytes.size() ? check->at : bytes.size() - 1;
        bytes[at] ^= check->mask;
    }
    // Example: a reply of 5 bytes is cut to 2.
    if (n == s_->partial) bytes.resize(bytes.size() / 2);
    if (!bytes.empty()) out.reply(bytes.data(), bytes.size(), delayMs);
    // The close is queued with the same delay, so it comes after the reply it follows.
    if (n == s_->cutAfter) out.close(delayMs);
}

}  // namespace orvi::sim
