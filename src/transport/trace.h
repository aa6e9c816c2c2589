// The wire trace: with ORVI_TRACE set (a file path, or "stderr"), every
// export call writes a header (export, type, route), every byte written and
// read with its direction, the time since the call began and, on serial
// lines, its parity, and a footer with the status. Unset, a call costs one
// relaxed atomic load.
//
//   #3 SetCtrlDatetime type 2000 port 1 station 1
//   #3 route serial port 1
//   #3 +0 ms -> 01 F0 06 03 0D 09 11 1E 00 00 00 00 00 00 00 3F  space
//   #3 +12 ms <- F8 01 00 00 00 00 00 00 00 00 00 00 00 00 00 F9
//   #3 end status 105 (success) after 264 ms
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvi::trace {

// Where the trace goes: "" (off), "stderr", or a file path. Read from
// ORVI_TRACE once; setSink replaces it (the tools' --trace, tests).
void setSink(const std::string& sink);
bool enabled();

// The trace of one call on this thread, from construction to destruction.
// Nested or worker threads adopt the caller's call with Adopt.
class Call {
public:
    Call(const char* exportName, int type, const char* buffer);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    void setStatus(int status) { status_ = status; }

    // Internal: the state one call's lines share.
    struct State;

private:
    State* state_ = nullptr;
    State* previous_ = nullptr;
    int status_ = 0;
};

// Makes the calling thread write into the call that `from` traces (the
// collection worker).
class Adopt {
public:
    explicit Adopt(Call::State* from);
    ~Adopt();
    Adopt(const Adopt&) = delete;
    Adopt& operator=(const Adopt&) = delete;

private:
    Call::State* previous_;
};
Call::State* current();

// A traced session that is not an export call (a simulator's connection):
// the same lines, written through an explicit object.
class Session {
public:
    explicit Session(const std::string& header);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void bytes(bool towardDevice, const uint8_t* data, size_t n, const char* parity, const char* note = nullptr);

private:
    Call::State* state_ = nullptr;
};

// Lines of the current call (nothing when none is traced).
void route(const char* text);
enum class Dir : uint8_t { Out, In };
// parity: "mark", "space", "none" on a serial port, nullptr on TCP.
void bytes(Dir dir, const uint8_t* data, size_t n, const char* parity, const char* note = nullptr);
void note(const char* text);

}  // namespace orvi::trace
