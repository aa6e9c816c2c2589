// The notation of the worked examples of docs/reference: one call of an
// export with its request buffer, every byte on the wire in order, and the
// status, result text and record files it left. The recorder
// (tests/reference_tool.cpp) writes it from a simulator; the reference test
// replays the device's bytes to the library and compares the rest.
//
//   ```exchange
//   SetCtrlDatetime(buffer, 2000)
//   in   comPort "001"  address "001"  text "06031309173000"
//   →    01 F0 06 03 0D 09 11 1E 00 00 00 00 00 00 00 41  space
//   ←    F8 01 F0 00 00 00 00 00 00 00 00 00 00 00 00 E9
//   out  105  text "FA01F0..."
//   file 20261211093015.txt
//   |    9126120107000027
//   ```
//
// → host to device (serial lines name the parity the bytes went with),
// ← device to host; "×N" after a → line and the ← line under it repeats
// that pair N times. A block may hold several calls in a row, each from its
// call line to its out line; the record files follow the last.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orvi::exchange {

struct Wire {
    bool host = true;
    std::vector<uint8_t> bytes;
    std::string parity;  // host bytes on a serial line: "mark", "space" or "none"
    bool operator==(const Wire&) const = default;
};

struct FileContent {
    std::string name;
    std::vector<std::string> lines;  // without their line feeds
};

struct Call {
    std::string exportName;
    int type = 0;
    bool socketCall = false;  // InitSocket(type): no buffer
    // The request fields as the host wrote them.
    std::string comPort, address, text, tcpPort, ipAddress;
    std::vector<Wire> wire;  // repetitions expanded
    int status = 0;
    std::string resultText;
};

struct Example {
    std::vector<Call> calls;
    std::vector<FileContent> files;
    int line = 0;  // first line of the block in its document
};

inline constexpr std::string_view kToDevice = "→";
inline constexpr std::string_view kToHost = "←";
inline constexpr std::string_view kTimes = "×";

// A field as a double-quoted C-like string: \" \\ \n \r \t, \xHH for any
// other byte outside printable ASCII.
inline std::string quote(std::string_view s) {
    std::string q = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c == '\n') {
            q += "\\n";
        } else if (c == '\r') {
            q += "\\r";
        } else if (c == '\t') {
            q += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char h[8];
            std::snprintf(h, sizeof h, "\\x%02X", c);
            q += h;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

// Reads a quoted string at pos (after blanks); false when malformed.
inline bool unquote(std::string_view in, size_t& pos, std::string& out) {
    while (pos < in.size() && in[pos] == ' ') ++pos;
    if (pos >= in.size() || in[pos] != '"') return false;
    out.clear();
    for (++pos; pos < in.size(); ++pos) {
        char c = in[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= in.size()) return false;
        switch (in[pos]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x': {
                if (pos + 2 >= in.size()) return false;
                out += static_cast<char>(std::stoi(std::string(in.substr(pos + 1, 2)), nullptr, 16));
                pos += 2;
                break;
            }
            default: out += in[pos];
        }
    }
    return false;
}

inline std::string hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char h[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(h, sizeof h, i ? " %02X" : "%02X", bytes[i]);
        s += h;
    }
    return s;
}

namespace detail {

// A line of the block: its tag padded to five columns, then the rest.
inline void line(std::string& out, std::string_view tag, const std::string& rest) {
    std::string t(tag);
    // The arrows are one column wide but three bytes long.
    const size_t width = (tag == kToDevice || tag == kToHost) ? 1 : tag.size();
    t.append(width < 5 ? 5 - width : 1, ' ');
    out += t + rest + "\n";
}

inline void formatCall(std::string& out, const Call& c) {
    if (c.socketCall) {
        out += c.exportName + "(" + std::to_string(c.type) + ")\n";
    } else {
        out += c.exportName + "(buffer, " + std::to_string(c.type) + ")\n";
        std::string in = "comPort " + quote(c.comPort) + "  address " + quote(c.address) + "  text " + quote(c.text);
        if (!c.tcpPort.empty() || !c.ipAddress.empty())
            in += "  tcpPort " + quote(c.tcpPort) + "  ipAddress " + quote(c.ipAddress);
        line(out, "in", in);
    }
    const auto& w = c.wire;
    for (size_t i = 0; i < w.size();) {
        // A (→, ←) pair repeated: written once with its count.
        size_t times = 1;
        if (w[i].host && i + 1 < w.size() && !w[i + 1].host)
            while (i + 2 * times + 1 < w.size() && w[i + 2 * times] == w[i] && w[i + 2 * times + 1] == w[i + 1])
                ++times;
        const std::string suffix = times > 1 ? "  " + std::string(kTimes) + std::to_string(times) : "";
        for (size_t k = 0; k < (times > 1 ? 2u : 1u); ++k) {
            std::string rest = hex(w[i + k].bytes);
            if (w[i + k].host && !w[i + k].parity.empty()) rest += "  " + w[i + k].parity;
            line(out, w[i + k].host ? kToDevice : kToHost, rest + suffix);
        }
        i += times > 1 ? 2 * times : 1;
    }
    line(out, "out", std::to_string(c.status) + (c.socketCall ? "" : "  text " + quote(c.resultText)));
}

}  // namespace detail

// The block (without its fence lines).
inline std::string format(const Example& ex) {
    std::string out;
    for (const Call& c : ex.calls) detail::formatCall(out, c);
    for (const FileContent& f : ex.files) {
        detail::line(out, "file", f.name);
        for (const std::string& l : f.lines) detail::line(out, "|", l);
    }
    return out;
}

namespace detail {

inline bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// "01 F0 ... F2  space  ×21" → bytes, parity word, count.
inline bool parseWire(std::string_view rest, Wire& w, int& times, std::string& error) {
    times = 1;
    std::istringstream words{std::string(rest)};
    std::string word;
    while (words >> word) {
        if (startsWith(word, kTimes)) {
            times = std::atoi(word.c_str() + kTimes.size());
            if (times < 1) return error = "bad repeat count " + word, false;
        } else if (word == "mark" || word == "space" || word == "none") {
            w.parity = word;
        } else if (word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
                   std::isxdigit(static_cast<unsigned char>(word[1]))) {
            w.bytes.push_back(static_cast<uint8_t>(std::stoi(word, nullptr, 16)));
        } else {
            return error = "unexpected '" + word + "'", false;
        }
    }
    return true;
}

// "Export(buffer, T)" or "Export(T)".
inline bool parseCallLine(std::string_view l, Call& c) {
    const size_t open = l.find('('), close = l.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || open == 0) return false;
    for (char ch : l.substr(0, open))
        if (!std::isalnum(static_cast<unsigned char>(ch))) return false;
    c.exportName = std::string(l.substr(0, open));
    const std::string args(l.substr(open + 1, close - open - 1));
    const size_t comma = args.find(',');
    c.socketCall = comma == std::string::npos;
    c.type = std::atoi(args.c_str() + (c.socketCall ? 0 : comma + 1));
    return true;
}

inline bool parseBlock(const std::vector<std::string>& lines, Example& ex, std::string& error) {
    Call* current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view l = trim(lines[i]);
        if (l.empty()) continue;
        Call next;
        if (parseCallLine(l, next)) {
            ex.calls.push_back(next);
            current = &ex.calls.back();
            continue;
        }
        if (startsWith(l, "file ")) {
            ex.files.push_back({std::string(trim(l.substr(5))), {}});
            continue;
        }
        if (startsWith(l, "|")) {
            if (ex.files.empty()) return error = "file line before a file", false;
            // The content as written: the bar, up to four blanks, the line.
            std::string_view content = std::string_view(lines[i]).substr(lines[i].find('|') + 1);
            for (int k = 0; k < 4 && !content.empty() && content.front() == ' '; ++k) content.remove_prefix(1);
            ex.files.back().lines.emplace_back(content);
            continue;
        }
        if (!current) return error = "no call line", false;
        if (!ex.files.empty()) return error = "a call after the record files", false;
        Call& e = *current;
        if (startsWith(l, "in ")) {
            std::string_view rest = l.substr(3);
            size_t pos = 0;
            while (true) {
                while (pos < rest.size() && rest[pos] == ' ') ++pos;
                if (pos >= rest.size()) break;
                const size_t space = rest.find(' ', pos);
                if (space == std::string_view::npos) return error = "field without value", false;
                const std::string key(rest.substr(pos, space - pos));
                pos = space;
                std::string value;
                if (!unquote(rest, pos, value)) return error = "bad value of " + key, false;
                if (key == "comPort") e.comPort = value;
                else if (key == "address") e.address = value;
                else if (key == "text") e.text = value;
                else if (key == "tcpPort") e.tcpPort = value;
                else if (key == "ipAddress") e.ipAddress = value;
                else return error = "unknown field " + key, false;
            }
        } else if (startsWith(l, kToDevice) || startsWith(l, kToHost)) {
            Wire w;
            w.host = startsWith(l, kToDevice);
            int times = 1;
            if (!parseWire(l.substr(kToDevice.size()), w, times, error)) return false;
            if (times == 1) {
                e.wire.push_back(w);
                continue;
            }
            // A repeated pair: this → line and the ← line under it.
            Wire reply;
            int replyTimes = 0;
            if (!w.host || i + 1 >= lines.size() || !startsWith(trim(lines[i + 1]), kToHost) ||
                !parseWire(trim(lines[i + 1]).substr(kToHost.size()), reply, replyTimes, error) || replyTimes != times)
                return error = error.empty() ? "a repeated → line needs a ← line with the same count" : error, false;
            reply.host = false;
            ++i;
            for (int k = 0; k < times; ++k) {
                e.wire.push_back(w);
                e.wire.push_back(reply);
            }
        } else if (startsWith(l, "out ")) {
            std::string_view rest = trim(l.substr(4));
            e.status = std::atoi(std::string(rest).c_str());
            const size_t t = rest.find("text ");
            if (t != std::string_view::npos) {
                size_t pos = t + 5;
                if (!unquote(rest, pos, e.resultText)) return error = "bad result text", false;
            }
        } else {
            return error = "unexpected line: " + std::string(l), false;
        }
    }
    if (ex.calls.empty()) return error = "no call line", false;
    for (const Call& c : ex.calls)
        if (c.status == 0) return error = "no out line for " + c.exportName, false;
    return true;
}

}  // namespace detail

// Every block of a markdown document fenced as ```exchange; a block that
// does not parse is reported in errors as "line N: why".
inline std::vector<Example> parseDocument(const std::string& doc, std::vector<std::string>& errors) {
    std::vector<Example> out;
    std::istringstream in(doc);
    std::string l;
    int number = 0, start = 0;
    bool inside = false;
    std::vector<std::string> block;
    while (std::getline(in, l)) {
        ++number;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!inside) {
            if (detail::trim(l) == "```exchange") {
                inside = true;
                start = number;
                block.clear();
            }
            continue;
        }
        if (detail::trim(l) == "```") {
            inside = false;
            Example e;
            e.line = start;
            std::string error;
            if (detail::parseBlock(block, e, error))
                out.push_back(std::move(e));
            else
                errors.push_back("line " + std::to_string(start) + ": " + error);
            continue;
        }
        block.push_back(l);
    }
    if (inside) errors.push_back("line " + std::to_string(start) + ": block not closed");
    return out;
}

}  // namespace orvi::exchange
