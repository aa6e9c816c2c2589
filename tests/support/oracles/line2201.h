// The record lines of line 2201 (types 2201, 2700, 100): the record's
// bytes as hex text and the station, rendered from the simulator's records
// apart from the driver's code; shared by the unit, integration and fault
// tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/line2201/model2201.h"

namespace orvi::oracle::line2201 {

// The first `bytes` bytes of a record (fewer when it is shorter), then the station.
inline std::string recordLine(const std::vector<uint8_t>& r, size_t bytes, int station) {
    std::string s;
    char pair[4];
    for (size_t i = 0; i < bytes && i < r.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02x", r[i]);
        s += pair;
    }
    std::snprintf(pair, sizeof pair, "%03d", station);
    return s + pair + "\n";
}

// The lines of the model's records [from, from + count).
inline std::string recordLines(const sim::Line2201Model& m, size_t from, size_t count, size_t bytes, int station) {
    std::string s;
    for (size_t i = from; i < from + count; ++i) s += recordLine(m.recordAt(i), bytes, station);
    return s;
}

// Frames the tests of more than one file expect, as hex text, check byte
// included.
// The host's acknowledgement to station 1.
inline constexpr char kAck[] = "01 55 01 FF AA";
// Station 1's refusal reply.
inline constexpr char kRefusal[] = "01 55 01 E0 B5";

}  // namespace orvi::oracle::line2201
