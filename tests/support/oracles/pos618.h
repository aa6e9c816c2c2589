// The record lines of the consumption terminal 618, rendered from the
// simulator's record bodies apart from the driver's code; shared by the
// unit, integration and fault tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/pos618/model618.h"

namespace orvi::oracle::pos618 {

// A record line without its line end. minus2: the time decoding of the
// one-packet read-outs.
inline std::string recordLine(const sim::Pos618Model::Body& b, int station, bool minus2) {
    auto u32 = [&](int i) {
        return static_cast<int32_t>(static_cast<uint32_t>(b[i]) << 24 | static_cast<uint32_t>(b[i + 1]) << 16 |
                                    static_cast<uint32_t>(b[i + 2]) << 8 | b[i + 3]);
    };
    const int date = b[13] << 8 | b[14];
    int time = b[15] << 8 | b[16];
    int h, m, s;
    if (minus2) {
        time = (time - 2) & 0xFFFF;
        h = time >> 11, m = (time >> 5) & 63, s = time & 31;
    } else {
        h = time >> 11, m = (time >> 5) & 63, s = 2 * (time & 31);
    }
    char line[80];
    std::snprintf(line, sizeof line, "%03d;%02X%02X%02X%02X;%010d;%010d;%02d%02d%02d%02d%02d%02d;%03d;%05d", b[4],
                  b[5], b[6], b[7], b[8], u32(9), u32(0), ((date >> 9) + 80) % 100, (date >> 5) & 15, date & 31, h, m,
                  s, station, b[17] << 8 | b[18]);
    return line;
}

// The file of the model's records [from, from + count), a line end after each.
inline std::string recordFile(size_t from, size_t count, int station, bool minus2) {
    std::string s;
    for (size_t i = from; i < from + count; ++i) s += recordLine(sim::Pos618Model::recordAt(i), station, minus2) + "\n";
    return s;
}

}  // namespace orvi::oracle::pos618
