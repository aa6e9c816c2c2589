// The settings and misbehaviour switches of the simulators: one name per
// behaviour, parsed once for every model (`orvi sim --type T --help` lists
// what a model honours):
//   stations=A,B,...  station addresses on the bus (default 1)
//   records=N         records stored at start (default 0)
//   silent=1          the device answers nothing
//   drop-reply=N      the N-th reply is not sent
//   bad-check=N       the N-th reply (record, packet) carries a wrong check byte
//   partial=N         only the first half of the N-th reply is sent
//   reply-delay-ms=N  every reply comes N ms late (default 0)
//   refuse=CODE       commands are refused with this code (0: off)
//   wrong-station=1   replies name another station
//   stall-after=N     the device stops answering after N records
//   cut-after=N       the converter closes the connection right after the
//                     N-th reply (with partial=N: in the middle of it)
// A line adds switches of its own only for behaviour no shared name covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace orvi::sim {

struct SwitchDoc {
    const char* name;     // "bad-check=N"
    const char* meaning;  // "the N-th reply carries a wrong check byte"
};

// Free-form settings of a model ("stations=3", "records=1000",
// "drop-reply=5", ...): the shared keys above and a line's own.
using ModelOptions = std::map<std::string, std::string>;

// The shared settings and switches, as every model's options start.
struct Switches {
    std::vector<uint8_t> stations{1};
    size_t records = 0;
    bool silent = false;
    long dropReply = 0;   // 0: none
    long badCheck = 0;    // 0: none
    long partial = 0;     // 0: none
    uint32_t replyDelayMs = 0;
    uint8_t refuse = 0;   // 0: off
    bool wrongStation = false;
    long stallAfter = -1;  // -1: never
    long cutAfter = 0;     // 0: none
};

// The addresses a line's stations may take. countForm: a single number N
// without a comma names the stations 1..N (line 2000's buses).
struct StationRule {
    int lo = 0, hi = 255;
    bool countForm = false;
};

// Reads the shared keys; what is absent keeps its default.
Switches parseSwitches(const ModelOptions& options, StationRule rule = {});

// The station list "stations=A,B,..." (decimal, or 0x.. hex): the addresses
// within rule.lo..rule.hi, each once; empty when the option is absent or
// names none.
std::vector<uint8_t> optionStations(const ModelOptions& options, StationRule rule = {});

// Reads an integer option, or the default.
long optionInt(const ModelOptions& options, const std::string& key, long fallback);
// An integer option held within lo..hi.
long optionIn(const ModelOptions& options, const std::string& key, long fallback, long lo, long hi);

}  // namespace orvi::sim
