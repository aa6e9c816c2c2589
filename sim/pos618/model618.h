// A bus of consumption terminals of type 618: frames of address, 0x12, LEN,
// command, payload and check; 5-byte replies (BB accepted, CC done); data
// handed out as packets that the host acknowledges (CC) or rejects (EE).
// Each terminal keeps a transaction store with a read pointer advanced
// only by acknowledgements, a blocked-card list with its own pointer, menu
// prices, rates, time slots, counters and settings.
//
// Options (makePos618Model):
//   stations=1,5        station addresses (default 1)
//   records=N           records in the store (0)
//   blacklist=N         blocked cards in the list (0)
//   block=N             records per block of UploadRecord10 (12; up to 255)
//   expenditure=N       the expenditure value (signed 32 bits, default 0)
//   erase-ms=N          time a full erase takes before its second reply (300)
// Shared switches (sim/switches.h):
//   silent=1, drop-reply=N, bad-check=N, partial=N, reply-delay-ms=N,
//   refuse=CODE, wrong-station=1, stall-after=N, cut-after=N
// Own switch:
//   foreign-code=N      the N-th message, when it is a data packet, carries
//                       the code 5A instead of its command
// Messages (replies, packets, heads, blocks) are counted from 1 over the
// model's life.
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
#include "sim/stations.h"

namespace orvi::sim {

class Pos618Model : public DeviceModel {
public:
    using Body = std::array<uint8_t, 19>;
    using Card = std::array<uint8_t, 4>;

    struct Station {
        uint8_t address = 1;
        std::vector<Body> records;
        size_t readPointer = 0;  // next record to hand out; advanced by acknowledgements
        uint16_t uploadCount = 0;
        uint8_t interval = 0, icSector = 1, type = 0, rationKind = 0, keyType = 0;
        std::array<uint8_t, 6> clock{}, key{}, adminPwd{};
        uint32_t ration = 0, upperLimit = 0, upperLimitOfDay = 0;
        int32_t expenditure = 0;
        std::vector<Card> blacklist;
        size_t blackPointer = 0;
        std::map<uint8_t, uint32_t> menu;                    // menu number -> price
        std::array<std::array<uint8_t, 4>, 4> slots{};       // time slots 1..4
        std::map<uint8_t, std::array<uint8_t, 16>> rates;    // by rate number
        int resets = 0;
    };

    // The shared switches and the line's own.
    struct Options : Switches {
        size_t blacklist = 0;
        int block = 12;
        int32_t expenditure = 0;
        uint32_t eraseMs = 300;
        long foreignCode = 0;
    };

    explicit Pos618Model(const Options& options);
    explicit Pos618Model(const ModelOptions& options);

    void onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) override;
    void onConnect() override;
    std::span<const SwitchDoc> switches() const override;

    // The record the store holds at an index, and the card of the list.
    static Body recordAt(size_t index);
    static Card cardAt(size_t index);

    // Inspection (thread-safe copies).
    Station station(uint8_t address) const;
    std::vector<std::vector<uint8_t>> frames() const;
    long messagesSent() const;
    void setOptions(const Options& o);

private:
    enum class Xfer { None, Reply, Fixed, Rate, AllBlack, Black25, Records, Block };
    enum class Kind { Reply, Packet, Head, Block, Items };

    void onFrame(const std::vector<uint8_t>& f, ReplySink& out);
    enum class Take { Taken, NeedMore, No };
    Take takeWithoutAddress(ReplySink& out);
    void onAnswer(Station& s, bool accept, ReplySink& out);
    struct Call;
    using Handler = void (Pos618Model::*)(Call&);
    static const CommandRow<Handler> kCommands[];

    void command(Station& s, uint8_t code, const std::vector<uint8_t>& payload, ReplySink& out);
    void done(Call& c);
    void startQuery(Call& c, std::initializer_list<uint8_t> data);
    void startTransfer(Call& c, Xfer x);
    void search(Call& c);
    void reset(Call& c);
    void setAddress(Call& c);
    void setClock(Call& c);
    void setInterval(Call& c);
    void setIcSector(Call& c);
    void setUploadCount(Call& c);
    void setReadPointer(Call& c);
    void setBlackPointer(Call& c);
    void eraseAll(Call& c);
    void freshCount(Call& c);
    void uploadCount(Call& c);
    void readPointer(Call& c);
    void blackPointer(Call& c);
    void interval(Call& c);
    void expenditure(Call& c);
    void addBlack(Call& c);
    void removeBlack(Call& c);
    void clearBlack(Call& c);
    void setMenu(Call& c);
    void setSlot(Call& c);
    void setRate(Call& c);
    void setKey(Call& c);
    void setAdminPwd(Call& c);
    void setType(Call& c);
    void setRation(Call& c);
    void setUpperLimit(Call& c);
    void setUpperLimitOfDay(Call& c);
    void fixedTransfer(Call& c);
    void rateTransfer(Call& c);
    void blackTransfer(Call& c);
    void recordTransfer(Call& c);
    void black25(Call& c);
    void recordBlock(Call& c);
    void emit(ReplySink& out, std::vector<uint8_t> bytes, Kind kind, uint32_t extraDelay = 0);
    void reply(ReplySink& out, uint8_t from, uint8_t code, uint32_t extraDelay = 0);
    std::vector<uint8_t> packet(uint8_t from, uint8_t code, std::initializer_list<uint8_t> data) const;
    std::vector<uint8_t> packet(uint8_t from, uint8_t code, const uint8_t* data, size_t n) const;
    void sendCurrent(ReplySink& out);
    // The next packet of the transfer into current_; false when it has none.
    bool nextPacket(Station& s);
    uint8_t from(const Station& s) const { return static_cast<uint8_t>(o_.wrongStation ? s.address + 1 : s.address); }

    mutable std::mutex mutex_;
    Options o_;
    FaultSink sink_{o_};
    Stations<Station> stations_;
    std::vector<uint8_t> pending_;
    Parity lastParity_ = Parity::None;
    std::vector<std::vector<uint8_t>> frames_;
    long recordsSent_ = 0;

    // The transfer in progress.
    Xfer xfer_ = Xfer::None;
    uint8_t xferCode_ = 0;
    int xferStation_ = -1;
    size_t index_ = 0;      // entries handed out and acknowledged
    size_t blockCount_ = 0; // records of the block or batch sent
    uint8_t blockTag_ = 0;  // first trailing byte of the block
    bool endSent_ = false;
    std::vector<uint8_t> current_;
};

}  // namespace orvi::sim
