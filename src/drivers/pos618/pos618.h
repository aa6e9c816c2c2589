// Consumption terminal, type 618: frames of address, 0x12, LEN, command,
// payload and an exclusive-or check (two commands end with a sum); the
// address byte goes alone with mark parity between two 1 ms pauses. The
// terminal answers with 5-byte replies (BB/CC accepted, any other code is
// its refusal) and hands out data as fixed-length packets that the host
// answers with an acknowledgement or a rejection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/checks.h"
#include "kit/device_driver.h"
#include "kit/frame.h"
#include "kit/reads.h"
#include "transport/record_file.h"

namespace orvi {

namespace pos618 {

inline constexpr uint8_t kMarker = 0x12;  // byte 1 of every frame, reply and packet
inline constexpr uint8_t kAccepted = 0xBB;
inline constexpr uint8_t kAcceptedToo = 0xCC;
inline constexpr uint8_t kAck = 0xCC;
inline constexpr uint8_t kReject = 0xEE;
inline constexpr uint8_t kBlockAck = 0xC1;

// The frame check: exclusive-or of every byte before the check byte. The
// two upper-limit commands use the sum instead.
inline constexpr check::Fn kFrameCheck = check::xorOf;
inline constexpr check::Fn kSumCheck = check::sum;

inline constexpr int kReplySize = 5;
inline constexpr int kReplyAttempts = 101;
inline constexpr uint32_t kAttemptPauseMs = 2;
inline constexpr uint32_t kPacketWindowMs = 5000;

// A command frame: address, 0x12, LEN, command, payload, check.
using Frame = FrameBuilder<32>;

// The checks of a per-call operation: on the serial port, port number 0
// (104) and a closed port (106); none over a converter.
inline constexpr StartRule kChecks{RouteRule::DottedQuad, Connect::Never, false, false, StationRule::Any, false};
// The converter connection of a per-call operation (mark parity on
// connect).
inline constexpr StartRule kConnect{RouteRule::DottedQuad, Connect::Last, true, false, StationRule::Any, false};

// Builds a command's payload into its frame: 105, or 104 for a parameter
// that is missing, malformed or does not fit its field.
using PayloadFn = Status (*)(const Request& rb, Frame& f);

// Where the second reply of a command comes from.
enum class Second : uint8_t {
    Station,     // the request's station
    Zero,        // address 0 (ResetCtrl)
    NewAddress,  // the address the frame sets (SetCtrlID)
    LongWait,    // the station, after a long erase (DelAllRecordEx)
};

// One command of the command exchange.
struct Command {
    uint8_t code;
    PayloadFn payload;
    Second second = Second::Station;
    check::Fn check = kFrameCheck;
    uint8_t len = 0;  // LEN when it does not follow from the payload (0: it does)
};

// One query: a frame without payload, a reply, a packet, a result text.
enum class QueryText : uint8_t { Word5, Byte3 };
struct Query {
    uint8_t code;
    int packetSize;
    QueryText text;
    bool answerOnlyGood;  // GetNewRecordCount: answered and printed only after a good packet
};

// A record as its file line and as its entry in the text. The line keeps
// every digit the format gives: 57 characters, one more for each ten-digit
// field below -999999999. The entry keeps its 58-character slot: each
// ten-digit field kept to ten characters, then '|'.
inline constexpr size_t kRecordLineSize = 57;
struct RecordLine {
    std::string line;  // without line end
    std::string slot;  // kRecordLineSize characters
    std::string fileLine() const { return line + '\n'; }
    std::string textEntry() const { return slot + '|'; }
};
// The 19-byte record body. station: of the request; bodyTimeMinus2: the
// time decoding of the one-packet read-outs (value - 2, seconds not
// doubled).
void formatRecordLine(const uint8_t body[19], uint8_t station, bool bodyTimeMinus2, RecordLine& out);

// Internal: a refusal code equal to 105, which must never reach the host
// as a status.
inline constexpr Status kCodeReadsAsSuccess = -1;

}  // namespace pos618

class Driver618 : public DeviceDriver {
public:
    using Frame = pos618::Frame;
    using Command = pos618::Command;
    using Query = pos618::Query;

    // The port's open, and its status also as text ("%d").
    Status OpenComm(Request& rb) override;

    // --- core commands ---
    Status SearchCtrl(Request& rb) override;
    Status ResetCtrl(Request& rb) override;
    Status SetCtrlID(Request& rb) override;
    Status SetCtrlDatetime(Request& rb) override;
    Status SetInterval(Request& rb) override;
    Status SetICSectorEx(Request& rb) override;
    Status SetUploadCountEx(Request& rb) override;
    Status ResetPointer(Request& rb) override;
    Status ResetPointerBlackList(Request& rb) override;
    Status DelAllRecordEx(Request& rb) override;
    Status GetNewRecordCount(Request& rb) override;
    Status GetUploadCountEx(Request& rb) override;
    Status GetPointer(Request& rb) override;
    Status GetPointerBlackList(Request& rb) override;
    Status GetInterval(Request& rb) override;
    Status ConnectEx(Request& rb) override;
    Status DisConnectEx(Request& rb) override;
    Status DownloadOrderTimeEx(Request& rb) override;
    Status UploadOrderTimeEx(Request& rb) override;
    Status UploadPwdEx(Request& rb) override;

    // --- data lists ---
    Status DownloadBlackListEx(Request& rb) override;
    Status DownloadBlackList1Ex(Request& rb) override;
    Status DelBlackListEx(Request& rb) override;
    Status DelAllBlackListEx(Request& rb) override;
    Status DownloadMenuPriceEx(Request& rb) override;
    Status DownloadTimeEx(Request& rb) override;
    Status SetRateEx(Request& rb) override;
    Status DownloadPwdEx(Request& rb) override;
    Status SetAdminPwdEx(Request& rb) override;
    Status SetTypeEx(Request& rb) override;
    Status SetRationEx(Request& rb) override;
    Status SetUpperlimitEx(Request& rb) override;
    Status SetUpperlimitOfDayEx(Request& rb) override;
    Status UploadTimeEx(Request& rb) override;
    Status UploadRateEx(Request& rb) override;
    Status UploadMenuPriceEx(Request& rb) override;
    Status UploadExpenditureEx(Request& rb) override;
    Status UploadAllBlackListEx(Request& rb) override;
    Status UploadBlackList25Ex(Request& rb) override;

    // --- record read-outs ---
    Status UploadRecordEx(Request& rb) override;
    Status CollectAll(Request& rb) override;
    Status Collect20(Request& rb) override;
    Status UploadRecord10(Request& rb) override;
    Status UploadRecord10ex(Request& rb) override;

protected:
    StandingLink* standingLink() override { return &standing_; }

    // The per-call link: the converter when the dotted-quad test passes,
    // else the serial port; it ends a standing link of the type (the serial
    // port at once, a converter when it connects). checkRoute checks the
    // serial port: 105, 104 (port 0), 106 (not open). connect connects a
    // converter route and sends the mark-parity packet once more: 105 or
    // 100.
    Link perCall(const Request& rb);
    static Status checkRoute(const Request& rb, Link& link);
    Status connect(const Request& rb, Link& link);

    // The frame over the call's link: whole over TCP, with the address
    // step on a serial port. 105, 100 (address byte), 161 (rest short),
    // 106 (port not open).
    static Status send(Link& link, const uint8_t* frame, int n);
    static Frame frameOf(uint8_t address, uint8_t code);
    static void seal(Frame& f, check::Fn check = pos618::kFrameCheck, uint8_t len = 0);

    // A 5-byte reply from `address`: 162 none, 104 wrong address or marker,
    // 109 check, 105 accepted, otherwise the code (also in code), and
    // kCodeReadsAsSuccess for the code 105.
    static Status judgeReply(const uint8_t* reply, uint8_t address);
    // The head of a block or batch: a reply whose code is the count. 104
    // another station or no marker, 109 check, else 105.
    static Status judgeHead(const uint8_t* head, uint8_t address);
    static Status readTerminalReply(Link& link, uint8_t address, uint8_t* code = nullptr);
    // A packet of n bytes within 5 s: 162, 104, or 105.
    static Status readPacket(Link& link, uint8_t address, uint8_t* buffer, int n);
    static Status sendAnswer(Link& link, uint8_t address, bool accept);
    static Status sendAnswerAndRead(Link& link, uint8_t address, bool accept);
    // A terminal code that would read as success: 100, its code in the
    // text as a hex pair. That is the code 105 on every operation, and on
    // an operation that returns 200 + n (collecting) any code from 200 on;
    // other codes and statuses pass unchanged.
    static Status refusal(Request& rb, Status s, uint8_t code, bool collecting = false);

    // The start of every read-out after the route is checked and the
    // link connected: the frame without payload, the first reply.
    Status startRead(Request& rb, Link& link, uint8_t code, bool collecting = false);
    // The record or list file named by the text up to ';' (at most 255
    // characters); there is no default name. False when none can be made.
    static bool openNamedFile(const Request& rb, RecordFileWriter& file);

    Status command(const Command& c, Request& rb);
    Status query(const Query& q, Request& rb);

    // Read-out steps.
    enum class RecordMode { UploadRecordEx, Collect20 };
    Status readRecords(Request& rb, RecordMode mode);
    Status readBlock(Request& rb, uint8_t code);
    enum class FixedList { Time, MenuPrice };
    Status readFixedList(Request& rb, FixedList which);

private:
    StandingLink standing_;
};

}  // namespace orvi
