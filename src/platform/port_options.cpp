// Port options: their text form and the table by port number.
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace orvi::plat {

namespace {

// Allows at most four digits, so a delay is 0..9999 ms and v cannot overflow. An empty field, a
// sign or a space fails.
bool parseMs(const std::string& text, uint32_t* ms) {
    if (text.empty() || text.size() > 4) return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    *ms = v;
    return true;
}

// Always returns at least one part. "" gives {""}, "a,,b" gives {"a","","b"}, and a trailing
// separator adds an empty last part.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Enables RS-485 before reading the value, so a bare "rs485" keeps the defaults (RTS on send, no
// delays). Once a value is given, the mode field is required. For example, "rts-after-send:5" sets
// rtsOnSend false and delayBeforeMs 5 and leaves delayAfterMs as it was.
bool parseRs485(const std::string& value, Rs485* r, std::string* error) {
    r->enabled = true;
    if (value.empty()) return true;
    const auto fields = split(value, ':');
    if (fields.size() > 3) {
        *error = "rs485 takes MODE[:BEFORE[:AFTER]]";
        return false;
    }
    if (fields[0] == "rts-on-send") {
        r->rtsOnSend = true;
    } else if (fields[0] == "rts-after-send") {
        r->rtsOnSend = false;
    } else {
        *error = "rs485 mode '" + fields[0] + "' is neither rts-on-send nor rts-after-send";
        return false;
    }
    if ((fields.size() > 1 && !parseMs(fields[1], &r->delayBeforeMs)) ||
        (fields.size() > 2 && !parseMs(fields[2], &r->delayAfterMs))) {
        *error = "rs485 delays are milliseconds 0..9999";
        return false;
    }
    return true;
}

}  // namespace

// Builds into a local PortOptions and copies it to *out only when every item parses, so a failure
// leaves *out untouched. error may be null. Names match exactly, so "echo=1" is an unknown option,
// as is the empty item from ",," or a trailing ','. A repeated option is accepted.
bool parsePortOptions(const std::string& text, PortOptions* out, std::string* error) {
    PortOptions o;
    std::string why;
    if (!text.empty()) {
        for (const std::string& item : split(text, ',')) {
            const size_t eq = item.find('=');
            const std::string name = item.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
            const bool hasValue = eq != std::string::npos;
            bool ok = true;
            if (name == "rs485") {
                ok = parseRs485(value, &o.rs485, &why);
            } else if (name == "echo" && !hasValue) {
                o.echo = true;
            } else if (name == "lowlatency" && !hasValue) {
                o.lowLatency = true;
            } else if (name == "emulate-parity" && !hasValue) {
                o.emulateParity = true;
            } else {
                why = "unknown port option '" + item + "' (rs485[=MODE[:BEFORE[:AFTER]]], echo, lowlatency, emulate-parity)";
                ok = false;
            }
            if (!ok) {
                if (error) *error = why;
                return false;
            }
        }
    }
    *out = o;
    return true;
}

// Always writes rs485 with both delays, so a bare "rs485" comes back as "rs485=rts-on-send:0:0",
// which parses to the same options. The invalid reason is not written.
std::string formatPortOptions(const PortOptions& o) {
    std::string s;
    auto add = [&](const std::string& item) { s += (s.empty() ? "" : ",") + item; };
    if (o.rs485.enabled)
        add("rs485=" + std::string(o.rs485.rtsOnSend ? "rts-on-send" : "rts-after-send") + ":" +
            std::to_string(o.rs485.delayBeforeMs) + ":" + std::to_string(o.rs485.delayAfterMs));
    if (o.echo) add("echo");
    if (o.lowLatency) add("lowlatency");
    if (o.emulateParity) add("emulate-parity");
    return s;
}

// Entries are trimmed of blanks and a trailing CR, and empty ones are skipped. An unreadable port
// number marks all 255 ports invalid and stops: ports set by earlier entries are overwritten, and
// later entries are not applied. A bad option list marks only its own port invalid.
void applyPortOptionsText(Platform& p, const std::string& text) {
    for (std::string entry : split(text, ';')) {
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.erase(0, 1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t' || entry.back() == '\r')) entry.pop_back();
        if (entry.empty()) continue;
        const size_t eq = entry.find('=');
        const std::string number = entry.substr(0, eq);
        char* end = nullptr;
        const long port = std::strtol(number.c_str(), &end, 10);
        PortOptions o;
        std::string why;
        if (eq == std::string::npos || number.empty() || *end != '\0' || port < 1 || port > 255) {
            o.invalid = "port options entry '" + entry + "' is not N=OPTIONS with N 1..255";
            for (int n = 1; n <= 255; ++n) p.setSerialOptions(n, o);
            return;
        }
        if (!parsePortOptions(entry.substr(eq + 1), &o, &why)) o.invalid = why;
        p.setSerialOptions(static_cast<int>(port), o);
    }
}

std::string SerialPort::setRs485(const Rs485&) { return "the port has no RS-485 mode"; }
std::string SerialPort::setLowLatency() { return "the port has no low-latency mode"; }

// Stores only options that set something, an invalid reason included. Default options erase the
// entry, so serialOptions returns defaults either way.
bool Platform::setSerialOptions(int port, const PortOptions& options) {
    if (port < 1 || port > 255) return false;
    std::lock_guard<std::mutex> hold(optionsLock_);
    if (options.any())
        options_[port] = options;
    else
        options_.erase(port);
    return true;
}

// Returns a copy taken under the lock, or defaults for a port with no entry.
PortOptions Platform::serialOptions(int port) {
    std::lock_guard<std::mutex> hold(optionsLock_);
    auto it = options_.find(port);
    return it == options_.end() ? PortOptions{} : it->second;
}

}  // namespace orvi::plat
