// Controller line 2600: types 2600 and 2010. A controller is selected by its
// station address sent alone with mark parity and echoed back; commands go
// in space parity as frames with an exclusive-or check; the release byte FB
// frees the line. Replies are typed messages; records come from two areas.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/checks.h"
#include "kit/device_driver.h"
#include "kit/frame.h"
#include "transport/record_file.h"

namespace orvi {

namespace line2600 {

// A command: its byte and the LEN field of its frame.
struct Command {
    uint8_t code;
    uint8_t len;
};

// Reply message types.
enum : uint8_t {
    kMsgBlock = 0xC0,
    kMsgEnd = 0xC1,
    kMsgCompletion = 0xC2,
    kMsgRefused = 0xC3,
    kMsgAck = 0xC4,
    kMsgCard = 0xC5,
    kMsgResult = 0xC6,
};

inline constexpr uint8_t kRelease = 0xFB;
inline constexpr uint8_t kMaxStation = 250;
inline constexpr int kMaxBlockRecords = 28;  // 2 + 9 * 28 bytes fit the 256-byte block buffer
inline constexpr int kRecordSize = 9;        // 8 data bytes and a check byte
inline constexpr int kMessageFrameSize = 23;
inline constexpr int kMessageColumns = 16;

// A command frame: address, LEN, command, payload, check byte.
using Frame = FrameBuilder<32>;

// The start of an operation: port number 0 (104), a closed serial port
// (106), a station above 250 (104), then the line's own step, then a
// converter connects (mark parity on connect).
inline constexpr StartRule kStart{RouteRule::FirstDigit, Connect::Last, true, true, StationRule::AtMost250, false};
// The same with the station checked before the open port.
inline constexpr StartRule kStartStationFirst{RouteRule::FirstDigit, Connect::Last, true, true, StationRule::AtMost250,
                                              true};
// The checks alone, on a link already started.
inline constexpr StartRule kChecks{RouteRule::FirstDigit, Connect::Never, false, true, StationRule::AtMost250, false};
inline constexpr StartRule kChecksStationFirst{RouteRule::FirstDigit, Connect::Never, false, true,
                                               StationRule::AtMost250, true};

// The waits of a selection: after the address byte, and the reads of its
// echo (2 ms apart).
struct SelectWaits {
    uint32_t settleMs;
    int echoAttempts;
};

// The check of every frame and message: exclusive-or of all bytes before
// the check byte.
inline constexpr check::Fn kCheck = check::xorOf;

// Builds a command's payload into its frame: 105, or 104 for a bad
// parameter. address: the station of the request.
using PayloadFn = Status (*)(const Request& rb, uint8_t address, Frame& f);

// What a command waits for after its frame.
enum class Reply : uint8_t {
    Completion,    // acknowledgement, then a completion message
    DeleteResult,  // acknowledgement, then a result message
};

// One operation of the command exchange as data: a variant of an
// operation (such as type 2010's) is another row.
struct Row {
    Command command;
    PayloadFn payload;
    Reply reply = Reply::Completion;
    // The status of a failed selection (0: the selection's own).
    Status selectFailure = 0;
};

// The 19-character line (with its line feed and a NUL) of one record.
void formatRecordLine(const uint8_t data[8], char line[20]);

}  // namespace line2600

class Driver2600 : public DeviceDriver {
public:
    using Command = line2600::Command;
    using Frame = line2600::Frame;
    using Row = line2600::Row;

    // --- configuration, card lists and queries ---
    Status SearchCtrl(Request& rb) override;
    Status ResetCtrl(Request& rb) override;
    Status SetCtrlID(Request& rb) override;
    Status SetCtrlDatetime(Request& rb) override;
    Status SetInterval(Request& rb) override;
    Status SetBellMode(Request& rb) override;
    Status SetBellTime(Request& rb) override;
    Status SetWorkMode(Request& rb) override;
    Status SetLockParam(Request& rb) override;
    Status RegisterCard(Request& rb) override;
    Status UnRegisterCard(Request& rb) override;
    Status RegisterCardDr(Request& rb) override;
    Status UnRegisterCardDr(Request& rb) override;
    Status Startup(Request& rb) override;
    Status Stopx(Request& rb) override;
    Status GetCardNo(Request& rb) override;
    Status GetDeviceState(Request& rb) override;
    Status TestDevice(Request& rb) override;

    // --- records ---
    Status Collect(Request& rb) override;
    Status CollectAll(Request& rb) override;
    Status Collect20(Request& rb) override;
    Status Collect20Dr(Request& rb) override;
    Status Validate(Request& rb) override;
    Status ValidateDr(Request& rb) override;
    Status ResetPointer(Request& rb) override;
    Status ResetPointerDr(Request& rb) override;
    Status DeleteRecord(Request& rb) override;
    Status DeleteRecordDr(Request& rb) override;
    Status UnDeleteRecord(Request& rb) override;
    Status UnDeleteRecordDr(Request& rb) override;
    Status DeleteRecordAll(Request& rb) override;

    // --- display messages ---
    Status DeleteAllCommMsgEx(Request& rb) override;
    Status DeleteMsg365Ex(Request& rb) override;
    Status DownLoadMsg365Ex(Request& rb) override;
    Status DeleteCommMsgEx(Request& rb) override;
    Status DownLoadCommMsgEx(Request& rb) override;
    Status DeleteAllMsgEx(Request& rb) override;
    Status DeleteMsgEx(Request& rb) override;
    Status DownLoadMsgEx(Request& rb) override;

    // Fills `columns` bytes of out from text starting at pos (double-byte
    // characters kept on aligned column pairs); returns where the next line
    // starts.
    virtual size_t layoutMessageLine(std::string_view text, size_t pos, int columns, bool skipReturns, uint8_t* out);

protected:

    // --- the steps of the line, on the call's link; every operation goes
    // through these, so that a derived type can replace one ---
    // Selection: the address with mark parity, its echo, space parity.
    // Over a converter its outcome is not the operation's.
    virtual Status select(const Request& rb, Link& link);
    // Release: FB with mark parity. Over a converter its outcome is not
    // the operation's.
    virtual Status release(const Request& rb, Link& link);
    // The selection itself and its outcome.
    static Status selectOn(const Request& rb, Link& link, const line2600::SelectWaits& waits);
    // The release itself and its outcome.
    static Status releaseOn(const Request& rb, Link& link);

    static Frame makeFrame(uint8_t address, const Command& c);
    // The command frame of c, sealed.
    static Frame sealedFrame(uint8_t address, const Command& c);

    // A whole row: link, selection, frame, replies, release.
    Status run(const Row& row, Request& rb);
    // Steps up to the frame write: checks, payload, link, selection, write.
    // 105 when the frame has been written.
    Status openExchange(Request& rb, Link& link, const Command& c, line2600::PayloadFn payload,
                        Status selectFailure = 0);

    // Reads one reply message: L (attemptsL), then L + 1 bytes (attemptsRest).
    // msg holds 257 bytes. True when complete.
    static bool readMessage(Link& link, uint8_t* msg, int attemptsL, int attemptsRest);
    // The message's check byte matches.
    static bool messageChecks(const uint8_t* msg);
    // Type, length and flags of an acknowledgement (optionally its check).
    static Status checkAck(const uint8_t* msg, bool verifyCheck);
    // The acknowledgement, then the second message read into msg (257 bytes).
    Status ackThenMessage(Link& link, uint8_t* msg);
    virtual Status awaitCompletion(Link& link);
    Status awaitDeleteResult(Link& link);
    // Confirms a card read (0xBB) on the current selection.
    Status confirmCardRead(const Request& rb, Link& link);

    // The operations whose variants differ by command.
    Status testDevice(Request& rb, const Command& c);
    Status getDeviceState(Request& rb, const Command& c);
    enum class MessageTable { Personal, Common };
    Status downloadMessage(Request& rb, MessageTable table, const Command& c);
    // Writes a sealed message frame and awaits the completion.
    Status writeMessageFrame(Link& link, const Frame& f);

    // One record reply: writes a line per record and adds the records
    // written to count. 105, 150 (end of records) or a failure.
    Status readRecordBlock(Link& link, RecordFileWriter& file, uint32_t& count);
    // Confirms the block just read (Validate, ValidateDr).
    virtual Status validateArea(const Request& rb, Link& link, const Command& c);
    // request: the block request of the area; validate: its confirmation.
    Status collectLoop(Request& rb, const Command& request, const Command& validate);
    Status collectBlock(Request& rb, const Command& request, const Command& validate, uint32_t pauseMs);
};

// Type 2010: the same line; nine operations are rows of its own.
class Driver2010 : public Driver2600 {
public:
    Status SetCtrlDatetime(Request& rb) override;
    Status SetInterval(Request& rb) override;
    Status ResetCtrl(Request& rb) override;
    Status RegisterCard(Request& rb) override;
    Status UnRegisterCard(Request& rb) override;
    Status TestDevice(Request& rb) override;
    Status GetDeviceState(Request& rb) override;
    Status DeleteAllCommMsgEx(Request& rb) override;
    Status DownLoadCommMsgEx(Request& rb) override;
};

}  // namespace orvi
