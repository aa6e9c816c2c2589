// Controller line 2000: types 2000, 2100, 30 and 60 (16-byte frames with a
// sum check, space parity on the serial line).
#pragma once

#include <cstdint>

#include "kit/checks.h"
#include "kit/device_driver.h"
#include "kit/frame.h"

namespace orvi {

namespace line2000 {

constexpr int kFrameSize = 16;
constexpr int kPayloadSize = 13;  // bytes 2..14 of a frame
// The check of every frame and reply: the sum of bytes 0..14 in byte 15.
inline constexpr check::Fn kFrameCheck = check::sum;

// A frame of the line.
using Frame = FrameBuilder<kFrameSize>;

// The start of every operation: a converter connects first (mark parity
// on connect), port number 0 and a station of 0 are refused, a serial
// port must be open.
constexpr StartRule startRule(RouteRule route) {
    return {route, Connect::FirstUnlessUp, true, true, StationRule::NonZero, false};
}

// First byte of a reply.
enum : uint8_t {
    kReplyAccepted = 0xF8,
    kReplyCarriedOut = 0xFA,
    kReplyRejected = 0x99,
    kReplyRecord = 0x91,
    kReplyEnd = 0x92,
};

// Where the payload (bytes 2..14) comes from.
enum class Payload : uint8_t {
    None,
    Digits,         // one byte per text position, each character alone through atoi
    Pairs,          // one byte per text position, two characters through atoi
    Fixed,          // the bytes of `at` themselves
    NewStation,     // station from positions 0..2 (0 refused), FF/00 from position 4
    BellFlags,      // a byte per '0'/'1' at the positions of `at`, others skipped
    DisplayDigits,  // positions 0.. up to ';' (at most 11), digit value + 0x30
    DisplayCount,   // display prefix, then the count at positions 5..6
    Prebuilt,       // built by the operation itself
};

// Which reply images end up in the result text.
enum class Hex : uint8_t {
    None,
    Each,             // each reply, before its checks
    Second,           // the second reply, before its checks
    SecondOnSuccess,  // the second reply, once it passed
};

// One row of the command table: everything a two-stage exchange needs.
struct Command {
    uint8_t code;
    Payload payload;
    uint8_t count;                // fields in `at`
    uint8_t at[kPayloadSize];     // text positions, or the fixed bytes
    uint8_t reject;               // first-reply byte that means refusal
    int16_t firstReads;           // readBytes attempts, 10 ms apart
    int16_t secondReads;
    uint16_t pauseMs;             // between the two replies
    Hex hex;
    RouteRule route;
};

// One way of collecting the record store.
struct CollectPlan {
    uint8_t code;
    RouteRule route;
    int16_t firstReads;
    uint16_t pauseMs;    // after the accepting reply
    int16_t missLimit;   // misses in a row that end the record loop
    bool endRequired;    // a loop that did not end on 92 fails (100)
};

}  // namespace line2000

class Driver2000 : public DeviceDriver {
public:
    Status SearchCtrl(Request& rb) override;
    Status ResetCtrl(Request& rb) override;
    Status SetCtrlID(Request& rb) override;
    Status SetCtrlDatetime(Request& rb) override;
    Status SetInterval(Request& rb) override;
    Status RegisterCard(Request& rb) override;
    Status UnRegisterCard(Request& rb) override;
    Status ReSend(Request& rb) override;
    Status DeleteRecord(Request& rb) override;
    Status ChangeCard(Request& rb) override;
    Status Collect(Request& rb) override;

protected:
    // Space parity on a newly opened port.
    void portOpened(Link& link) override;
    // A whole operation of one row on a link of its own, closed on every
    // way out.
    Status run(const line2000::Command& c, Request& rb);
    // The row on a link the caller holds: prologue, payload, exchange.
    Status runOn(const line2000::Command& c, Request& rb, Link& link);
    // The start's checks and connection on a link the caller holds, and
    // the station. 105 to go on, else the status to return.
    Status prologue(Request& rb, Link& link, uint8_t& station);
    // Frame, write, first reply, pause, second reply and their checks.
    // Result text written into *out as the row says (out may be null).
    Status exchange(const line2000::Command& c, Link& link, uint8_t station,
                    const uint8_t* payload, Request* out);
    Status collect(const line2000::CollectPlan& plan, Request& rb);
};

class Driver2100 : public Driver2000 {
public:
    Status SetMasterCard(Request& rb) override;
    Status SetBellMode(Request& rb) override;
    Status SetBellTime(Request& rb) override;
    Status SetHzCount(Request& rb) override;
    Status SetHz(Request& rb) override;
    Status SetDisplay(Request& rb) override;

private:
    Status sendHalfWidthText(Request& rb, Link& link, uint8_t station);
    Status announce(Request& rb, Link& link, std::string_view countChars);
};

class Driver30 : public Driver2000 {
public:
    Status ResetCtrl(Request& rb) override;
    Status DeleteRecord(Request& rb) override;
    Status DeleteRecordDr(Request& rb) override;
    Status Collect(Request& rb) override;
};

class Driver60 : public Driver2100 {
public:
    Status ResetCtrl(Request& rb) override;
    Status DeleteRecord(Request& rb) override;
    Status DeleteRecordDr(Request& rb) override;
    Status Collect(Request& rb) override;
};

}  // namespace orvi
