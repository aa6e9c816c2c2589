// Contactless card reader/writer, type 401: one reader on a serial port
// without parity. A request frame FF, command, parameters, sum; the reader
// answers with the command echoed and its status byte, then the data of a
// reading command and their sum. Cards: 16 sectors of 4 blocks of 16 bytes.
#pragma once

#include <array>
#include <cstdint>

#include "kit/checks.h"
#include "kit/device_driver.h"
#include "kit/frame.h"
#include "kit/reads.h"

namespace orvi {

namespace reader401 {

inline constexpr uint8_t kStart = 0xFF;
inline constexpr int kBlockSize = 16;
inline constexpr uint8_t kMaxBlock = 63;
inline constexpr uint8_t kMaxSector = 15;
inline constexpr uint8_t kKeyA = 0x60;
inline constexpr uint8_t kKeyB = 0x61;

// The sum of the frame's command and parameters, and of a data reply.
inline constexpr check::Fn kCheck = check::sum;

// The access bytes written into a sector trailer with a new key A.
inline constexpr std::array<uint8_t, 4> kTrailerAccess = {0x7F, 0x07, 0x88, 0x69};
// Key B written into a sector trailer with a new key A: the cards' factory
// default key.
inline constexpr std::array<uint8_t, 6> kTrailerKeyB = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A request frame: FF, command, parameters, sum.
using Frame = FrameBuilder<24>;

// The start of every operation: the serial port only; port number 0 (104),
// a closed port (106).
inline constexpr StartRule kOpening{RouteRule::SerialOnly, Connect::Never, false, true, StationRule::Any, false};

// Builds the parameters into the frame: 105, or 104.
using ParamsFn = Status (*)(const Request& rb, Frame& f);

// One single-command operation.
struct Command {
    uint8_t code;
    ParamsFn params;
    uint8_t dataSize;  // bytes of the data reply (0: none)
    int16_t attempts;  // reads shared by the status and the data reply
    uint16_t pauseMs;  // after a failed attempt
    Status wrongEcho;  // the echo is not the command byte
};

// The status of a reader status byte that is not 0: the byte itself, or,
// where it would read as success (105, 200 and above), 108 with the byte
// as two hex digits in the text.
Status readerStatus(uint8_t byte, Request& rb);

}  // namespace reader401

class Driver401 : public DeviceDriver {
public:
    Status SearchCard(Request& rb) override;
    Status RWGetSerialNumber(Request& rb) override;
    Status RWReadValue(Request& rb) override;
    Status RWWriteValue(Request& rb) override;
    Status RWIncrement(Request& rb) override;
    Status RWDecrement(Request& rb) override;
    Status RWReadBlock(Request& rb) override;
    Status RWWriteBlock(Request& rb) override;
    Status RWLoadPassword(Request& rb) override;
    Status RWModifyPwd(Request& rb) override;
    Status RWReadBlock3200(Request& rb) override;
    Status RWWriteBlock3200(Request& rb) override;
    Status RWWriteMoney618(Request& rb) override;
    Status RWSetPeriod618(Request& rb) override;
    Status RWSetCardType618(Request& rb) override;

protected:
    // No parity on a newly opened port.
    void portOpened(Link& link) override { link.setParity(kParityNone); }

    using Block = std::array<uint8_t, reader401::kBlockSize>;

    // A whole single-command operation; its data (if any) into data.
    Status run(const reader401::Command& c, Request& rb, uint8_t* data);
    // Writes the sealed frame, reads the status reply and the data reply
    // from the budget. rb: where a colliding status byte is written.
    static Status exchange(Link& link, const reader401::Frame& f, const reader401::Command& c, reads::Budget& budget,
                           uint8_t* data, Request& rb);
    static Status readBlock(Link& link, uint8_t block, uint8_t key, reads::Budget& budget, Block& data, Request& rb);
    static Status writeBlock(Link& link, uint8_t block, uint8_t key, const Block& data, reads::Budget& budget,
                             Request& rb);
    // The first block of a sector of a 618 card: read, changed by `change`
    // (105 to write it back, or the status to end with, nothing written),
    // written back, on the one link of the call.
    template <typename Change>
    static Status updateValueBlock(Link& l, Request& rb, uint8_t sector, uint8_t key, Change change);
};

}  // namespace orvi
