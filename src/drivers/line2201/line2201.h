// Controller line 2201: types 2201, 2700 and 100. Every frame carries the
// type's family letter after the station address; the address goes alone
// between two 1 ms pauses (mark parity on a serial line), the rest in space
// parity. Replies are 5-byte short replies or long replies (a 4-byte head,
// L bytes, the last an exclusive-or check). A type keeps a standing TCP
// link from ConnectEx to DisConnectEx that some operations use.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "kit/checks.h"
#include "kit/device_driver.h"
#include "kit/frame.h"
#include "kit/reads.h"
#include "transport/record_file.h"

namespace orvi {

namespace line2201 {

inline constexpr check::Fn kCheck = check::xorOf;

inline constexpr uint8_t kAccepted = 0xDF;
inline constexpr uint8_t kSearchAccepted = 0xDE;
inline constexpr uint8_t kAckCommand = 0xFF;
inline constexpr uint32_t kAttemptPauseMs = 2;
inline constexpr int kShortReply = 5;
inline constexpr int kHead = 4;
inline constexpr int kDisplayBytes = 48;

// A command frame: address, letter, LEN, command, payload, check byte.
using Frame = FrameBuilder<64>;

// The start of every operation: a converter connects, its first bytes
// switching it to mark parity (a new connection replaces the standing
// link); the standing link does not read comPort; a serial port must be
// named (104) and open (106).
inline constexpr StartRule kStart{RouteRule::DottedQuad, Connect::Last, true, false, StationRule::Any, false};

// Builds a command's payload into the frame: 105, or the status that
// refuses the request (nothing is sent then).
using PayloadFn = Status (*)(const Request& rb, Frame& f);

// How a short reply becomes the operation's status.
enum class Reply : uint8_t {
    Status,   // the accepted code 105, any other code 100
    AnyCode,  // any code 105 once the reply checks
    Code,     // the accepted code 105, any other code the code itself
};

// How a command frame goes out.
enum class Send : uint8_t {
    AddressStep,    // the address byte alone between 1 ms pauses, then the rest
    Whole,          // the frame in one write
    MarkThenWhole,  // the converter's mark-parity packet (then 5 ms), then the frame whole
};

// Which link an operation uses and how its frame goes out on each route.
enum class Via : uint8_t {
    PerCall,      // the request's converter (dotted quad), else serial; address step on both
    PerCallMark,  // the same; over the converter the mark packet again, then the frame whole
    Standing,     // the type's standing link, else serial; whole over TCP
};

struct Way {
    RouteRule rule;
    ByRoute<Send> send;
    // Bytes left of an earlier reply are dropped before the frame, and
    // what is left of a failed reply after it (a standing link lives on
    // to the next call).
    bool dropLeftovers;
};

// clang-format off
inline constexpr Way kWays[] = {
    /* PerCall     */ {RouteRule::DottedQuad, {.serial = Send::AddressStep, .converter = Send::AddressStep,   .standing = Send::AddressStep}, false},
    /* PerCallMark */ {RouteRule::DottedQuad, {.serial = Send::AddressStep, .converter = Send::MarkThenWhole, .standing = Send::MarkThenWhole}, false},
    /* Standing    */ {RouteRule::Standing,   {.serial = Send::AddressStep, .converter = Send::Whole,         .standing = Send::Whole},       true},
};
// clang-format on

constexpr const Way& wayOf(Via via) { return kWays[static_cast<size_t>(via)]; }

// Reads that drop what is left of a failed reply on the standing link.
inline constexpr int kDrainReads = 1100;

// One command exchange as data.
struct Row {
    uint8_t command;
    uint8_t len;
    PayloadFn payload;
    Via via = Via::PerCall;
    int attempts = 101;
    Reply reply = Reply::Status;
    Status writeFailure = kWriteIncomplete;
    uint8_t accepted = kAccepted;
};

// What a read-out reads after the head, and how each item becomes a line.
struct Layout {
    uint8_t command;
    int itemSize;     // bytes per record or registration
    bool itemCheck;   // the item's last byte is the XOR of the others
    // Writes the line of one item (station: the request's) into line (64
    // bytes, NUL-terminated).
    void (*format)(const uint8_t* item, uint8_t station, char* line);
};

// The record and registration lines of the three types.
void recordLine2201(const uint8_t* r, uint8_t station, char* line);
void recordLine2700(const uint8_t* r, uint8_t station, char* line);
void recordLine100(const uint8_t* r, uint8_t station, char* line);
void registrationLine2201(const uint8_t* r, uint8_t station, char* line);
void registrationLine2700(const uint8_t* r, uint8_t station, char* line);
void registrationLine100(const uint8_t* r, uint8_t station, char* line);

// The 48-byte display field of a message: source bytes of text from pos,
// up to its NUL; ASCII as full-width pairs, other bytes copied.
void displayField(const Request& rb, size_t pos, uint8_t out[kDisplayBytes]);

}  // namespace line2201

class Driver2201 : public DeviceDriver {
public:
    using Row = line2201::Row;
    using Frame = line2201::Frame;

    explicit Driver2201(char letter = 'U') : familyLetter_(static_cast<uint8_t>(letter)) {}

    uint8_t familyLetter() const { return familyLetter_; }
    int workMode() const { return workMode_.load(); }

    // --- control and configuration ---
    Status SearchCtrl(Request& rb) override;
    Status ResetCtrl(Request& rb) override;
    Status SetCtrlID(Request& rb) override;
    Status SetCtrlDatetime(Request& rb) override;
    Status SetInterval(Request& rb) override;
    Status SetMasterCard(Request& rb) override;
    Status SetWorkMode(Request& rb) override;
    Status SetICBlockID(Request& rb) override;
    Status ConnectEx(Request& rb) override;
    Status DisConnectEx(Request& rb) override;

    // --- records and card lists ---
    Status Collect(Request& rb) override;
    Status Collect20(Request& rb) override;
    Status CollectAll(Request& rb) override;
    Status DeleteRecord(Request& rb) override;
    Status ResetPointer(Request& rb) override;
    Status ResetPointerReg(Request& rb) override;
    Status GetNewRecordCount(Request& rb) override;
    Status RegisterCard(Request& rb) override;
    Status UnRegisterCard(Request& rb) override;
    Status RegisterCardDr(Request& rb) override;
    Status UnRegisterCardDr(Request& rb) override;
    Status ClearCardEx(Request& rb) override;
    Status ClearCardDrEx(Request& rb) override;
    Status GetRegInfoEx(Request& rb) override;
    Status DownloadBlackListEx(Request& rb) override;

    // --- bells and display messages ---
    Status SetBellTime(Request& rb) override;
    Status ClearBell(Request& rb) override;
    Status DelBell(Request& rb) override;
    Status EnableBell(Request& rb) override;
    Status DisableBell(Request& rb) override;
    Status DownLoadCommMsgEx(Request& rb) override;
    Status DeleteCommMsgEx(Request& rb) override;
    Status DeleteAllCommMsgEx(Request& rb) override;
    Status DownLoadMsgEx(Request& rb) override;
    Status DeleteMsgEx(Request& rb) override;
    Status DeleteAllMsgEx(Request& rb) override;

protected:
    StandingLink* standingLink() override { return &standing_; }

    // A whole row: link, checks, payload, frame, reply.
    Status run(const Row& row, Request& rb);
    // The frame of a command: address, letter, LEN, command (payload next).
    Frame makeFrame(uint8_t address, uint8_t len, uint8_t command) const;
    // Sends the acknowledgement that releases a read-out. 105, or 161
    // when it did not go out whole.
    Status sendAck(Link& link, uint8_t address);
    // Judges a 5-byte short reply: 162, 104, 109, or the code's status.
    Status judge(const uint8_t* reply, bool got, uint8_t address, const Row& row, Request& rb) const;

    // The link of an operation after its port checks (104, 106) and, for
    // a converter, its connect (100), which sends the mark-parity packet
    // first. 105 to carry on.
    Status open(Request& rb, Link& link);
    // A command frame the way its route sends it: 105, 100 (the address
    // byte did not go out) or failure (the frame went out short).
    static Status sendAs(Link& link, const line2201::Way& way, const Frame& f, Status failure);

    // Record read-outs.
    Status collectOne(Request& rb, const line2201::Layout& layout, int limit);
    Status collectWhole(Request& rb, const line2201::Layout& layout, int limit);
    Status regInfo(Request& rb, const line2201::Layout& layout);
    virtual const line2201::Layout& recordLayout() const;
    virtual const line2201::Layout& registrationLayout() const;
    // Failed attempts after which a record read stops.
    virtual int recordLimit() const { return 200 * workMode_.load() + 100; }

    std::atomic<int> workMode_{0};

private:
    uint8_t familyLetter_;
    StandingLink standing_;
};

// Type 2700: letter 'V'; its own record and registration layouts, the
// registration payload, door times, a password and auto-registration.
class Driver2700 : public Driver2201 {
public:
    Driver2700() : Driver2201('V') {}
    Status RegisterCard(Request& rb) override;
    Status SetDoorTime(Request& rb) override;
    Status DeleteDoorTime(Request& rb) override;
    Status ClearDoorTime(Request& rb) override;
    Status SetDoorOpenTime(Request& rb) override;
    Status DownloadPwdEx(Request& rb) override;
    Status SetAutoReg(Request& rb) override;

protected:
    const line2201::Layout& recordLayout() const override;
    const line2201::Layout& registrationLayout() const override;
};

// Type 100: letter 'T'; 8-byte records, 16-byte registrations, a
// registration limit, a setting of its own and auto-registration.
class Driver100 : public Driver2201 {
public:
    Driver100() : Driver2201('T') {}
    Status RegisterCard(Request& rb) override;
    Status SetMaxRegsEx(Request& rb) override;
    Status SetGTKEx(Request& rb) override;
    Status SetAutoReg(Request& rb) override;

protected:
    const line2201::Layout& recordLayout() const override;
    const line2201::Layout& registrationLayout() const override;
    int recordLimit() const override { return 100; }
};

}  // namespace orvi
