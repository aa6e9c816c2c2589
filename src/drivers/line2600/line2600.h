// Controller line 2600: types 2600 and 2010. A controller is selected by its
// station address sent alone with mark parity and echoed back; commands go
// in space parity as frames with an exclusive-or check; the release byte FB
// frees the line. Replies are typed messages; records come from two areas.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "transport/device_driver.h"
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
struct Frame {
    uint8_t bytes[32] = {};
    int size = 0;
    void put(uint8_t b) {
        if (size < static_cast<int>(sizeof bytes)) bytes[size++] = b;
    }
};

// The 19-character line (with its line feed and a NUL) of one record.
void formatRecordLine(const uint8_t data[8], char line[20]);

// Day of the year (1 January = 1) of a Gregorian date; 0 when the date
// does not exist.
int dayOfYear(int year, int month, int day);

}  // namespace line2600

class Driver2600 : public DeviceDriver {
public:
    using Command = line2600::Command;
    using Frame = line2600::Frame;

    // The check of this line: exclusive-or of bytes 0..n inclusive.
    uint8_t sumChecksum(const uint8_t* bytes, int n) override;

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

    // --- steps of the line, replaceable by a derived type ---
    // Selection and release over a converter link.
    virtual Status tcpSelect(Request& rb);
    virtual Status tcpRelease(Request& rb);
    // Confirms a card read (0xBB) on the current selection.
    virtual Status confirmCardRead(Request& rb);
    // Acknowledgement and completion of a configuration command.
    virtual Status awaitCompletion(Request& rb);
    // The acknowledgement, then the second message read into msg (257 bytes).
    Status ackThenMessage(Request& rb, uint8_t* msg);
    // Acknowledgement and result of a delete command.
    virtual Status awaitDeleteResult(Request& rb);
    // One record reply: writes a line per record and adds the records
    // written to count. 105, 150 (end of records) or a failure.
    virtual Status readRecordBlock(int port, RecordFileWriter& file, uint32_t& count);
    // Fills `columns` bytes of out from text starting at pos (double-byte
    // characters kept on aligned column pairs); returns where the next line
    // starts.
    virtual size_t layoutMessageLine(std::string_view text, size_t pos, int columns, bool skipReturns, uint8_t* out);

protected:
    // Port, station address and transport of a request.
    struct Target {
        int port = 0;
        uint8_t address = 0;
        bool tcp = false;
    };
    enum class Order { OpenFirst, AddressFirst };
    // How the operation reaches the controller: the serial port only, a
    // converter when the request names one (first-digit test), or the link
    // the calling operation holds.
    enum class Via { Serial, Request, Link };
    // 104 for port 0 or an address above 250, 106 for a closed serial port.
    Status target(const Request& rb, Via via, Target& t, Order order = Order::OpenFirst) const;

    // Builds a payload into the frame; 105, or 104 for a bad parameter.
    using PayloadFn = std::function<Status(const Request&, uint8_t address, Frame&)>;
    Frame makeFrame(uint8_t address, const Command& c) const;
    void seal(Frame& f);

    enum class Reply { Completion, DeleteResult };
    // The command exchange: connect when a converter is named, select,
    // write the frame, await the replies, release, close.
    // selectFailure: the status for a failed selection (0: pass it on).
    Status commandExchange(Request& rb, const Command& c, const PayloadFn& payload, Reply reply = Reply::Completion,
                           Status selectFailure = 0);
    // Steps up to the frame write: checks, link, selection, write. On 105
    // the frame has been written and the link (if any) is held by `link`.
    Status openExchange(Request& rb, const Command& c, const PayloadFn& payload, TcpScope& link, Target& t,
                        Status selectFailure = 0);

    // Reads one reply message: L (attemptsL), then L + 1 bytes. msg holds
    // 257 bytes. True when complete.
    bool readMessage(int port, uint8_t* msg, int attemptsL, int attemptsRest);
    // The message's check byte matches.
    bool messageChecks(const uint8_t* msg);
    // Type, length and flags of an acknowledgement (optionally its check).
    Status checkAck(const uint8_t* msg, bool verifyCheck);

    // The operations shared with type 2010, by command.
    Status testDevice(Request& rb, const Command& c);
    Status getDeviceState(Request& rb, const Command& c);
    enum class MessageTable { Personal, Common };
    Status downloadMessage(Request& rb, MessageTable table, const Command& c);
    Status writeMessageFrame(int port, Request& rb, const uint8_t* frame);

    using ValidateStep = Status (Driver2600::*)(Request&);
    Status collectLoop(Request& rb, const Command& request, ValidateStep validate);
    Status collectBlock(Request& rb, const Command& request, ValidateStep validate, uint32_t pauseMs);
    Status validateArea(Request& rb, const Command& c);
};

// Type 2010: the same line with its own command bytes and payloads for
// nine operations.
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
