// The record lines of line 5400, rendered from the simulator's records
// apart from the driver's code; shared by the unit, integration and fault
// tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/line5400/model5400.h"

namespace orvi::oracle::line5400 {

using Record = sim::Terminal5400Model::Record;

inline std::string recordLine(const Record& r) {
    auto be32 = [&](int k) {
        return static_cast<uint32_t>(r[k]) << 24 | static_cast<uint32_t>(r[k + 1]) << 16 |
               static_cast<uint32_t>(r[k + 2]) << 8 | r[k + 3];
    };
    const uint32_t t = be32(10);
    char line[160];
    std::snprintf(line, sizeof line, "%03d;%02d;%02d;%08d;%04u-%02u-%02u %02u:%02u:%02u;%08d;%08d;%06d;\n", r[0],
                  (r[1] >> 4) & 7, r[1] & 15, static_cast<int32_t>(be32(2)), 2000 + (t >> 25), (t >> 21) & 15,
                  (t >> 16) & 31, (t >> 11) & 31, (t >> 5) & 63, (t & 31) * 2, static_cast<int32_t>(be32(6)),
                  static_cast<int32_t>(be32(14)), r[18] << 8 | r[19]);
    return line;
}

// The lines of the model's records [from, from + count).
inline std::string recordLines(size_t from, size_t count) {
    std::string s;
    for (size_t i = from; i < from + count; ++i) s += recordLine(sim::Terminal5400Model::recordAt(i));
    return s;
}

// Frames the tests of more than one file expect, as hex text, check byte
// included.
// A stored record as the device sends it (20 bytes).
inline constexpr char kStoredRecord[] = "07 A5 00 BC 61 4E 00 00 03 E8 0C 6D 63 D6 FF FF FF FF 01 2C";
// Station 1's status reply: done.
inline constexpr char kStatusDone[] = "01 0B 02 99 00 91";
// Station 1's record count reply: 300 records.
inline constexpr char kCount300[] = "01 0B 09 CB 00 00 00 00 00 00 01 2C E5";
// The head of station 1's rate table reply (the 256 table bytes and the
// check follow).
inline constexpr char kRateHead[] = "01 0B 01 02";

}  // namespace orvi::oracle::line5400
