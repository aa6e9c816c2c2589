// The misbehaviour switches of the simulators: one name per behaviour,
// shared by every line (`orvi sim --type T --help` lists a model's own).
//   silent=1          the device answers nothing
//   drop-reply=N      the N-th reply is not sent
//   bad-check=N       the N-th reply (record, packet) carries a wrong check byte
//   partial=N         only the first half of the N-th reply is sent
//   reply-delay-ms=N  every reply comes N ms late
//   refuse=CODE       commands are refused with this code (0: off)
//   wrong-station=1   replies name another station
//   stall-after=N     the device stops answering after N records
// Settings shared by the models: records=N, stations=A,B,...
// A line adds switches of its own only for behaviour no shared name covers.
#pragma once

#include <span>

namespace orvi::sim {

struct SwitchDoc {
    const char* name;     // "bad-check=N"
    const char* meaning;  // "the N-th reply carries a wrong check byte"
};

}  // namespace orvi::sim
