// Terminal line 5400: whole frames (address, 0B, length, command, payload,
// exclusive-or check) on the serial port or a per-call converter link,
// never a parity switch. Commands are answered by a status reply, by a
// fixed number of bytes, or by a block reply that a receipt frame closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/checks.h"
#include "kit/device_driver.h"
#include "kit/frame.h"

namespace orvi {

namespace line5400 {

inline constexpr uint8_t kMarker = 0x0B;      // byte 1 of every frame and reply
inline constexpr uint8_t kStatusCode = 0x99;  // status replies and receipts
inline constexpr int kMaxFrame = 134;         // SetParams
inline constexpr int kStatusReplySize = 6;
inline constexpr int kReceiptSize = 8;
inline constexpr int kBlockHeadSize = 7;
inline constexpr int kBlockBuffer = 1048;  // continuation buffer of the block replies
inline constexpr int kRecordSize = 20;
inline constexpr int kMaxRecords = (kBlockBuffer - 1) / kRecordSize;  // 52
inline constexpr int kRegInfoBuffer = 128;                             // GetRegInfoEx continuation
// The reads of a reply gathered in pieces, and the pause between them.
inline constexpr int kAwaitReads = 101;
inline constexpr int kCollect20Reads = 501;
inline constexpr uint32_t kAwaitPauseMs = 2;

// The check of every frame and reply: exclusive-or of all bytes before it.
inline constexpr check::Fn kCheck = check::xorOf;

// A command frame, or the payload of one, under construction.
using Frame = FrameBuilder<kMaxFrame>;
// Address, 0B, L, code before the payload; the check after it.
inline constexpr int kFrameOverhead = 5;

// The start of every operation: a converter connects first (no control
// packet); on the serial port, port number 0 (104) and a closed port (106).
inline constexpr StartRule kStart{RouteRule::DottedQuad, Connect::FirstUnlessUp, false, false, StationRule::Any, false};

// A frame: address, 0B, L, code, payload, check. Overflowed when the
// payload does not fit (or overflowed itself).
Frame makeFrame(uint8_t address, uint8_t code, const Frame& payload);
// The receipt of a block reply: a frame 99 with the command and head bytes 5, 6.
Frame makeReceipt(uint8_t address, uint8_t code, uint8_t head5, uint8_t head6);

// The parameter text split at a separator; field k exists when the text
// holds at least k separators. Views into the text, never past it.
class Fields {
public:
    explicit Fields(std::string_view text, char separator = ';');
    size_t count() const { return count_; }
    bool has(size_t k) const { return k < count_; }
    // Field k, empty when it does not exist.
    std::string_view operator[](size_t k) const;

private:
    static constexpr size_t kMax = 64;
    std::string_view text_;
    char sep_;
    size_t count_ = 0;
    size_t start_[kMax] = {};
    size_t end_[kMax] = {};
};

// The standard decimal conversion (blanks, a sign, digits) in 64 bits.
// digits: whether any digit was read.
int64_t decimal(std::string_view s, bool* digits = nullptr);
inline uint32_t decimal32(std::string_view s) { return static_cast<uint32_t>(decimal(s)); }
inline uint8_t decimal8(std::string_view s) { return static_cast<uint8_t>(decimal(s)); }
// The standard base-16 conversion (a leading 0x accepted), low 8 bits.
uint8_t hex8(std::string_view s);

// Builds the payload of a command from its parameter text: 105 or 104.
using PayloadFn = Status (*)(const Fields& f, Frame& frame);

// A command answered by a status reply, as data.
struct Row {
    uint8_t code;
    PayloadFn payload;
};

// The packed date and time of a record as "YYYY-MM-DD hh:mm:ss".
std::string formatPackedTime(uint32_t value);
// The file line of one collected record (with its line feed).
std::string formatRecordLine(const uint8_t record[kRecordSize]);
// Record size of a card-record kind (0..4), 0 for any other kind.
int cardRecordSize(int kind);
// The text form of a card record of a kind (0..4) without a line end.
std::string formatCardRecord(int kind, const uint8_t* record);
// The GetParams text of a reply (bytes 4..138 are read).
std::string formatParams(const uint8_t* reply);
// The UploadRateEx text of a reply (bytes 4..259 are read).
std::string formatRates(const uint8_t* reply);

// Big-endian reads.
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

}  // namespace line5400

class Driver5400 : public DeviceDriver {
public:
    using Frame = line5400::Frame;
    using Row = line5400::Row;

    // --- core commands ---
    Status SearchCtrl(Request& rb) override;
    Status ResetCtrl(Request& rb) override;
    Status SetCtrlID(Request& rb) override;
    Status SetCtrlDatetime(Request& rb) override;
    Status GetCtrlDatetime(Request& rb) override;

    // --- parameters, rates and time points ---
    Status SetParams(Request& rb) override;
    Status GetParams(Request& rb) override;
    Status SetValue1(Request& rb) override;
    Status SetMaxDeviceNo(Request& rb) override;
    Status SetTimePoint(Request& rb) override;
    Status SearchServer(Request& rb) override;
    Status SetTypeEx(Request& rb) override;
    Status SetRateEx(Request& rb) override;
    Status UploadRateEx(Request& rb) override;

    // --- records ---
    Status Collect(Request& rb) override;
    Status CollectAll(Request& rb) override;
    Status Collect20(Request& rb) override;
    Status Collect20Dr(Request& rb) override;
    Status GetNewRecordCount(Request& rb) override;
    Status DelAllRecordEx(Request& rb) override;

    // --- cards and lists ---
    Status RegisterCard(Request& rb) override;
    Status RegisterCardDr(Request& rb) override;
    Status ChangeCard(Request& rb) override;
    Status UnRegisterCard(Request& rb) override;
    Status DownloadBlackListEx(Request& rb) override;
    Status DelBlackListEx(Request& rb) override;
    Status UploadBlackList25Ex(Request& rb) override;
    Status GetRegInfoX(Request& rb) override;
    Status GetRegInfoEx(Request& rb) override;

    // n bytes gathered over up to `reads` reads 2 ms apart. 105 when all n
    // came, 162 when they did not, 104 for n of 0 or less.
    static Status awaitBytes(Link& link, uint8_t* buffer, int32_t n, int reads = line5400::kAwaitReads);
    // The receipt of a block reply: tells the device to release the block.
    static Status sendReceipt(Link& link, const Request& rb, uint8_t code, const uint8_t* head);
    // Reads and judges a status reply.
    static Status checkStatusReply(Link& link);
    // Marker and check byte of a fixed-length reply: 105, 104 or 109.
    static Status checkFixedReply(const uint8_t* reply, int n);

protected:
    // Writes a whole frame: 105 or 161 (104 for an overflowed frame,
    // nothing written).
    static Status send(Link& link, const Frame& f);

    // Fields, link, frame and write of a row: 105 once the frame is out.
    Status open(Request& rb, Link& link, uint8_t code, line5400::PayloadFn payload);
    // A row answered by a status reply.
    Status run(const Row& row, Request& rb);
    // A reply of n fixed bytes, checked, into `reply` (cleared first);
    // `noReply` is the status of a reply that did not come whole.
    static Status awaitFixed(Link& link, uint8_t* reply, int n, Status noReply);

    enum class Continuation { Await, Collect20 };
    Status collect(Request& rb, const Row& row, Continuation wait);
};

}  // namespace orvi
