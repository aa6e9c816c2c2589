/*
 * Picks one call's lines out of a trace, splits each line into time, direction, bytes, parity and
 * note, and labels the bytes where the line's frame layout is known. linesOfCall groups the "#N
 * "-prefixed lines by their call number and returns the chosen call's lines without that prefix.
 * Each returned line goes through parseTraceLine. ParityTracker::next must then see the rows in
 * trace order, because a converter parity packet changes the parity of the rows after it. Its
 * result is the parity that annotate uses to tell a mark-parity selection byte from a frame.
 */
#include "tools/orvi/console/trace_rows.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace orvi::console {

namespace {

// "#12 rest" -> 12 and "rest"; false for another line.
bool splitId(const std::string& line, unsigned long& id, std::string& rest) {
    // A call line needs '#', at least one digit and a blank, so anything shorter than three
    // characters is rejected at once.
    if (line.size() < 3 || line[0] != '#') return false;
    char* end = nullptr;
    // strtoul stops at the first non-digit. If it read no digits, or the number is not followed by
    // exactly one blank, the line belongs to no call. For example, "#12 rest" gives end at the
    // blank, id 12 and rest "rest".
    id = std::strtoul(line.c_str() + 1, &end, 10);
    if (end == line.c_str() + 1 || *end != ' ') return false;
    rest = std::string(end + 1);
    return true;
}

// Accepts both letter cases. Returns -1 for any other character, which the byte loop in
// parseTraceLine uses to stop.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::vector<std::string> linesOfCall(const std::vector<std::string>& lines, const std::string& exportName, int type,
                                     const std::string& route) {
    // The header is, for example, "SearchCtrl type 2000". It matches a call's first line either
    // alone or followed by a blank and more text.
    const std::string header = exportName + " type " + std::to_string(type);
    std::vector<unsigned long> candidates;
    std::map<unsigned long, std::vector<std::string>> byId;
    for (const std::string& line : lines) {
        unsigned long id = 0;
        std::string rest;
        if (!splitId(line, id, rest)) continue;
        // Only a call's first line can make it a candidate (own is still empty then), so an id is
        // pushed at most once. The candidates are kept in the order in which the calls first
        // appear.
        auto& own = byId[id];
        if (own.empty() && (rest == header || rest.rfind(header + " ", 0) == 0)) candidates.push_back(id);
        own.push_back(rest);
    }
    if (candidates.empty()) return {};
    // Without a route, or when no candidate's route line contains it, the first matching call is
    // taken.
    unsigned long chosen = candidates.front();
    // The route only breaks ties. It is searched as a substring of the lines that start with
    // "route ", and the first candidate that has one wins.
    if (candidates.size() > 1 && !route.empty()) {
        for (unsigned long id : candidates) {
            bool match = false;
            for (const std::string& rest : byId[id])
                if (rest.rfind("route ", 0) == 0 && rest.find(route) != std::string::npos) match = true;
            if (match) {
                chosen = id;
                break;
            }
        }
    }
    // Each line is returned without its "#N " prefix, ready for parseTraceLine.
    return byId[chosen];
}

TraceRow parseTraceLine(const std::string& line) {
    TraceRow row;
    // A line without a leading '+' has no time. It becomes a note and keeps ms at -1.
    if (line.empty() || line[0] != '+') {
        row.note = line;
        return row;
    }
    char* end = nullptr;
    // The milliseconds follow the '+'. The optional " ms " after them is dropped, so the direction
    // starts rest.
    row.ms = std::strtol(line.c_str() + 1, &end, 10);
    std::string rest = end;
    if (rest.rfind(" ms ", 0) == 0) rest = rest.substr(4);
    // A timed line that is neither "->" nor "<-" is a timed note with no bytes.
    if (rest.rfind("->", 0) != 0 && rest.rfind("<-", 0) != 0) {
        row.note = rest;
        return row;
    }
    row.direction = rest.substr(0, 2);
    size_t i = 2;
    // Hex pairs, one blank apart; two blanks end them.
    while (i + 2 < rest.size() && rest[i] == ' ') {
        // A pair counts only when both of its characters are hex and a blank or the end follows
        // it. For example, "-> 0A 1B  mark" gives bytes 0A and 1B, and the double blank stops the
        // loop at "mark".
        const int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
        if (hi < 0 || lo < 0 || (i + 3 < rest.size() && rest[i + 3] != ' ')) break;
        row.bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 3;
    }
    // What follows the bytes is trimmed of leading blanks. If it does not open with '(', its first
    // word is the parity and the remainder, trimmed again, is the note.
    std::string tail = i < rest.size() ? rest.substr(i) : "";
    size_t start = tail.find_first_not_of(' ');
    tail = start == std::string::npos ? "" : tail.substr(start);
    // On TCP there is no parity word, so a "(...)" note is taken whole.
    if (!tail.empty() && tail[0] != '(') {
        const size_t blank = tail.find(' ');
        row.parity = tail.substr(0, blank);
        tail = blank == std::string::npos ? "" : tail.substr(blank);
        start = tail.find_first_not_of(' ');
        tail = start == std::string::npos ? "" : tail.substr(start);
    }
    row.note = tail;
    return row;
}

std::string ParityTracker::next(const TraceRow& row) {
    const std::vector<uint8_t>& b = row.bytes;
    // The converter's five-byte parity packet sets the mode for the rows that follow: 01 gives
    // mark, 02 gives space, and any other value clears it. The packet row itself reports no
    // parity.
    if (row.direction == "->" && b.size() == 5 && b[0] == 0xFF && b[1] == 0xFF && b[2] == 0xFF && b[3] == 0x15) {
        converterMode_ = b[4] == 0x01 ? "mark" : b[4] == 0x02 ? "space" : "";
        return "";
    }
    // A serial row's own parity wins. Otherwise the last converter mode applies, and that is empty
    // before any packet.
    return row.parity.empty() ? converterMode_ : row.parity;
}

std::vector<FrameField> annotate(const std::string& line, const TraceRow& row, const std::string& parity) {
    const std::vector<uint8_t>& b = row.bytes;
    const int n = static_cast<int>(b.size());
    const bool out = row.direction == "->";
    // Notes and rows without bytes get no fields.
    if (row.direction.empty() || n == 0) return {};
    // The converter's parity packet, on every line that uses it.
    if (out && n == 5 && b[0] == 0xFF && b[1] == 0xFF && b[2] == 0xFF && b[3] == 0x15)
        return {{0, 5, b[4] == 0x01 ? "converter: mark parity" : b[4] == 0x02 ? "converter: space parity"
                                                                              : "converter packet"}};
    // A lone outgoing byte under mark parity is a station selection. On line2600, the byte FB is
    // labelled as the release instead.
    if (out && n == 1 && parity == "mark") {
        if (line == "line2600" && b[0] == 0xFB) return {{0, 1, "release"}};
        return {{0, 1, "station (selection)"}};
    }
    // Line2000 frames are 16 bytes with a sum check in the last byte. An incoming frame starting
    // with 91 is labelled only as a record.
    if (line == "line2000" && n == 16) {
        if (out) return {{0, 1, "station"}, {1, 1, "command"}, {15, 1, "check byte (sum)"}};
        if (b[0] == 0x91) return {{0, 1, "record"}};
        return {{0, 1, "reply kind"}, {1, 1, "station"}, {15, 1, "check byte (sum)"}};
    }
    // Byte 1 is the length. The frame is that length plus station, length and check bytes. For
    // example, b[1] = 3 matches a 6-byte frame.
    if (line == "line2600" && out && n >= 4 && b[1] + 3 == n)
        return {{0, 1, "station"}, {1, 1, "length"}, {2, 1, "command"}, {n - 1, 1, "check byte (xor)"}};
    // Here the length leads the frame, and the frame is that length plus the length and check
    // bytes. For example, b[0] = 4 matches 6 bytes.
    if (line == "line2200" && out && n >= 3 && b[0] + 2 == n)
        return {{0, 1, "length"}, {1, 1, "command"}, {n - 1, 1, "check byte (sum with station)"}};
    // Station, a marker of the line, length, command or reply code, ..., xor.
    uint8_t marker = 0;
    const char* markerLabel = nullptr;
    // Line2201 has no fixed marker (marker stays 0), so byte 1 is accepted whatever its value.
    if (line == "line2201") markerLabel = "family letter";
    if (line == "pos618") marker = 0x12, markerLabel = "line marker 12";
    if (line == "line5400") marker = 0x0B, markerLabel = "line marker 0B";
    // Byte 2 is the length, and n = length + 4. For pos618 and line5400, byte 1 must also equal
    // that line's marker. The direction decides whether byte 3 is a command or a reply code.
    if (markerLabel && n >= 5 && b[2] + 4 == n && (marker == 0 || b[1] == marker))
        return {{0, 1, "station"}, {1, 1, markerLabel}, {2, 1, "length"},
                {3, 1, out ? "command" : "reply code"}, {n - 1, 1, "check byte (xor)"}};
    // Any other line, or a frame whose length byte does not fit, is left unlabelled.
    return {};
}

}  // namespace orvi::console
