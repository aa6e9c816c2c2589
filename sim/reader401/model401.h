// A card reader/writer of type 401 holding one simulated contactless card:
// 16 sectors of 4 blocks of 16 bytes, the last block of each sector its
// trailer (key A, access bytes, key B), value blocks, and the value layout
// of the 618 terminal's cards. Frames FF, command, parameters, sum; each is
// answered by the command echoed and a status byte, then the data and
// their sum for a reading command.
//
// Status bytes: 00 done, 01 no card, 02 key not loaded or wrong, 03 frame
// sum wrong, 04 block not writable (block 0) or not a value block, 05 bad
// parameter (block above 63, no key type).
//
// Options (makeReader401Model):
//   uid=0xAABBCCDD      the card's serial number (0x1A2B3C4D)
//   no-card=1           no card in the field
//   key-a=HEX12         key A of every sector (FFFFFFFFFFFF)
//   key-b=HEX12         key B of every sector (FFFFFFFFFFFF)
//   balance=N           the 618 value block of value-sector: balance N (0)
//   value-sector=S      sector of that block (1)
//   card-type=N         its card type byte (0x01)
//   silent=1            frames get no reply
//   drop-reply=N        the N-th reply (status and data count apart) is not sent
//   bad-check=N         the N-th data reply carries a wrong sum
//   partial=N           only the first half of the N-th reply is sent
//   reply-delay-ms=N    delay of every reply (0)
//   refuse=CODE         every command is answered with status CODE (0: off)
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/commands.h"
#include "sim/device_model.h"
#include "sim/fault_sink.h"
#include "sim/models.h"

namespace orvi::sim {

class Reader401Model : public DeviceModel {
public:
    using Block = std::array<uint8_t, 16>;
    using Key = std::array<uint8_t, 6>;

    enum : uint8_t { kDone = 0, kNoCard = 1, kAuth = 2, kFrameSum = 3, kNotWritable = 4, kBadParam = 5 };

    // The shared switches (bad-check counts the data replies; stations,
    // records, wrong-station and stall-after do not apply) and the reader's own.
    struct Options : Switches {
        uint32_t uid = 0x1A2B3C4D;
        bool card = true;
        Key keyA{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        Key keyB{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        uint32_t balance = 0;
        uint8_t valueSector = 1;
        uint8_t cardType = 0x01;
    };

    Reader401Model(const Options& options);
    Reader401Model(const ModelOptions& options);

    void onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) override;
    void onConnect() override;
    std::span<const SwitchDoc> switches() const override;

    // The 618 value block of a balance, card type and period.
    static Block valueBlock618(uint32_t balance, uint8_t cardType, std::array<uint8_t, 3> period);
    // A value block of the card's own format (value, its inverse, value,
    // address bytes).
    static Block valueBlock(int32_t value, uint8_t block);

    // Inspection and set-up (thread-safe).
    Block block(int index) const;
    void setBlock(int index, const Block& b);
    bool keyLoaded(int sector, uint8_t keyType, Key* key = nullptr) const;
    std::vector<std::vector<uint8_t>> frames() const;
    int framesWithCommand(uint8_t code) const;

private:
    struct Call;
    using Handler = void (Reader401Model::*)(Call&);
    static const CommandRow<Handler> kCommands[];

    void onFrame(const std::vector<uint8_t>& f, ReplySink& out);
    void findCard(Call& c);
    void readSerial(Call& c);
    void loadKey(Call& c);
    void readBlock(Call& c);
    void writeBlock(Call& c);
    void initValue(Call& c);
    void changeValue(Call& c);
    void send(ReplySink& out, std::vector<uint8_t> bytes);
    void status(ReplySink& out, uint8_t code, uint8_t st) { send(out, {code, st}); }
    void data(ReplySink& out, const uint8_t* bytes, size_t n);
    // 0 when the loaded key of that type opens the block's sector.
    uint8_t authorise(int block, uint8_t keyType) const;
    static size_t frameSize(uint8_t code);

    mutable std::mutex mutex_;
    Options o_;
    FaultSink sink_{o_};
    std::array<Block, 64> card_{};
    std::map<std::pair<int, uint8_t>, Key> loaded_;
    std::vector<uint8_t> frame_;
    std::vector<std::vector<uint8_t>> frames_;
    long dataReplies_ = 0;
};

}  // namespace orvi::sim
