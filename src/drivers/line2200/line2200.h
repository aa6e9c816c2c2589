// Controller line 2200: types 2200 and 2300. A controller is selected by its
// station address sent alone with mark parity (no echo); the command frame
// follows in space parity and its check byte is the sum of the frame plus
// the station address. Serial port only.
#pragma once

#include <cstdint>
#include <string>

#include "kit/checks.h"
#include "kit/device_driver.h"
#include "kit/frame.h"

namespace orvi {

namespace line2200 {

// Reply types (byte 1 of a reply or record message).
enum : uint8_t {
    kReplyEnd = 0xC1,
    kReplyDone = 0xC2,
    kReplySearch = 0xC4,
    kReplyCount = 0xC6,
};

inline constexpr int kMaxPayload = 27;      // RegisterCard
inline constexpr int kRecordSize = 11;      // one record message
inline constexpr int kRecordLineSize = 26;  // 22 characters, station, line feed
inline constexpr int kRecordAttempts = 201;
inline constexpr uint32_t kReadPauseMs = 10;
// A controller counts its records in 16 bits: a collection that goes on
// past that many without the end message is not one a controller sends.
inline constexpr uint32_t kMaxRecords = 65535;

// The sum over LEN, command and payload; the station address is added.
inline constexpr check::Fn kFrameCheck = check::sum;

// A command frame: LEN, command, payload, check byte.
using Frame = FrameBuilder<2 + kMaxPayload + 1>;

// The start of every operation: the serial port only; port number 0
// (104), a closed port (106), station 0 (104), in that order.
inline constexpr StartRule kStart{RouteRule::SerialOnly, Connect::Never, false, true, StationRule::NonZero, false};

// Builds the payload into the frame: 105, or 104 for a parameter the frame
// cannot carry.
using PayloadFn = Status (*)(const Request& rb, Frame& f);

// What the result text holds once a reply came.
enum class Result : uint8_t {
    Hex,    // the reply bytes as hex pairs
    Count,  // reply bytes 2..3 as five decimal digits
    None,   // nothing (Validate)
};

// One operation of the command exchange.
struct Row {
    uint8_t code;
    uint8_t len;          // LEN: 1 + payload bytes
    PayloadFn payload;
    uint8_t replySize;    // 3 or 5
    int16_t attempts;     // reads of the whole reply, 10 ms apart
    uint8_t success;      // reply type of success
    uint16_t selectPauseMs;
    Result result;
};

// The 26-character line (with its line feed) of one record message.
std::string recordLine(const uint8_t message[kRecordSize], uint8_t station);

}  // namespace line2200

class Driver2200 : public DeviceDriver {
public:
    Status SearchCtrl(Request& rb) override;
    Status ResetCtrl(Request& rb) override;
    Status SetCtrlID(Request& rb) override;
    Status SetCtrlDatetime(Request& rb) override;
    Status SetInterval(Request& rb) override;
    Status SetBellMode(Request& rb) override;
    Status SetBellTime(Request& rb) override;
    Status SetWorkMode(Request& rb) override;
    Status EnableKeyBoard(Request& rb) override;
    Status GetNewRecordCount(Request& rb) override;
    Status RegisterCard(Request& rb) override;
    Status UnRegisterCard(Request& rb) override;
    Status RegisterCardDr(Request& rb) override;
    Status UnRegisterCardDr(Request& rb) override;
    Status Collect(Request& rb) override;
    Status CollectAll(Request& rb) override;
    Status Validate(Request& rb) override;
    Status DeleteRecord(Request& rb) override;

protected:
    // A whole row on a link of its own.
    Status run(const line2200::Row& row, Request& rb);
    // The row on a link the caller holds: checks, frame, selection, write,
    // reply, result text (into *out when not null).
    Status runOn(const line2200::Row& row, Request& rb, Link& link, Request* out);
    // The address byte with mark parity, the pause, space parity, the frame.
    static Status send(Link& link, uint8_t station, const line2200::Frame& f, uint16_t pauseMs);
    // Frame of a row with its check byte; 104 for a bad parameter.
    static Status buildFrame(const line2200::Row& row, const Request& rb, uint8_t station, line2200::Frame& f);
    // request: the collect frame's row; nameAt: where the file name starts.
    Status collect(const line2200::Row& request, size_t nameAt, Request& rb);
};

// Type 2300: the controllers of type 2200 under another version label;
// every operation is type 2200's own.
class Driver2300 : public Driver2200 {};

}  // namespace orvi
