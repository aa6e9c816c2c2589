// The wire trace of one console call: the lines of one call picked out of
// the process's trace file, parsed into rows, and the bytes of each row
// annotated where the line's frame layout is known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvi::console {

struct FrameField {
    int at;
    int length;
    std::string label;
};

struct TraceRow {
    long ms = -1;             // -1: a line without a time (header, route, end)
    std::string direction;    // "->" toward the device, "<-" from it, "" for a note
    std::vector<uint8_t> bytes;
    std::string parity;       // "mark", "space", "none"; "" on TCP
    std::string note;         // "(converter mode)", "connected", "route converter ..."
    std::vector<FrameField> fields;
};

// The lines of the call traced as "#N <exportName> type <type> ..." in
// `lines` (the trace written since the call began; other calls' lines are
// mixed in). Among several calls with the same header the one whose route
// line contains `route` is taken.
std::vector<std::string> linesOfCall(const std::vector<std::string>& lines, const std::string& exportName, int type,
                                     const std::string& route);

// One trace line without its "#N " prefix.
TraceRow parseTraceLine(const std::string& line);

// Labels the bytes of a row by the frame layout of the device line
// ("line2000", "line2600", ...); nothing where the layout is not known.
// parity: what the bytes went out with (the row's own on a serial port; on
// TCP, what the converter was last switched to).
std::vector<FrameField> annotate(const std::string& line, const TraceRow& row, const std::string& parity);

// The parity of each row of one call: a serial row's own, or on TCP the
// mode the converter's last parity packet set.
class ParityTracker {
public:
    std::string next(const TraceRow& row);

private:
    std::string converterMode_;
};

}  // namespace orvi::console
