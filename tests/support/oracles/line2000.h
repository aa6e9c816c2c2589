// The record lines of line 2000 (types 2000, 2100, 30, 60), rendered from
// the simulator's record frames apart from the driver's code; shared by the
// unit, integration and concurrency tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/line2000/model2000.h"

namespace orvi::oracle::line2000 {

// A record frame's seven values (each below 100) and the collection's field A.
inline std::string recordLine(const sim::Line2000Model::Frame& r, const std::string& fieldA) {
    char line[40];
    std::snprintf(line, sizeof line, "91%02u%02u%02u%02u%02u%02u%02u", r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    return line + fieldA + "\n";
}

// The lines of a station's first n records.
inline std::string recordLines(uint8_t station, int n, const std::string& fieldA) {
    std::string all;
    for (int i = 0; i < n; ++i) all += recordLine(sim::Line2000Model::makeRecord(station, static_cast<size_t>(i)), fieldA);
    return all;
}

}  // namespace orvi::oracle::line2000
