// The record lines of line 2200 (types 2200, 2300), rendered from the
// simulator's record messages apart from the driver's code; shared by the
// unit and integration tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/line2200/model2200.h"

namespace orvi::oracle::line2200 {

// The model's hours and minutes are below 100.
inline std::string recordLine(const sim::Line2200Model::Message& m, int station) {
    char line[40];
    std::snprintf(line, sizeof line, "%02X%02X%02X%02X%02X%02X%02X%02X%02d%02d%02X%03d\n", m[0], m[1], m[2], m[3] & 0x1F,
                  m[4], m[5], m[6], m[7], m[8], m[9], m[10], station);
    return line;
}

// The lines of a station's records [from, from + count).
inline std::string recordLines(uint8_t station, size_t from, size_t count) {
    std::string s;
    for (size_t i = from; i < from + count; ++i) s += recordLine(sim::Line2200Model::recordAt(station, i), station);
    return s;
}

}  // namespace orvi::oracle::line2200
