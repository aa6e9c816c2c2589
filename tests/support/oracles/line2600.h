// The record lines of line 2600 (types 2600, 2010), rendered from the
// simulator's records apart from the driver's code; shared by the unit,
// integration, concurrency and fault tests.
#pragma once

#include <cstdio>
#include <string>

#include "sim/line2600/model2600.h"

namespace orvi::oracle::line2600 {

using Record = sim::Line2600Model::Record;

// The model's records hold small positive numbers.
inline std::string recordLine(const Record& d) {
    char line[32];
    std::snprintf(line, sizeof line, "%04d%02d%02d%02d%02d%02d%02d%02d\n", d[0] << 8 | d[1], d[2], d[3] & 0x1F, d[4],
                  d[5], d[6], d[7], d[3] >> 5);
    return line;
}

// The lines of records [from, from + count) of a record area of the model.
inline std::string recordLines(int area, size_t from, size_t count) {
    std::string s;
    for (size_t i = from; i < from + count; ++i) s += recordLine(sim::Line2600Model::recordAt(area, i));
    return s;
}

// Frames the tests of more than one file expect, as hex text, check byte
// included.
// Station 3's acknowledgement message.
inline constexpr char kAck3[] = "03 C4 00 00 C7";

}  // namespace orvi::oracle::line2600
