// A simulated type-5400 terminal: parameter block, 16 rates, a record store
// released only by the receipt of the block that carried the records,
// registered cards answered in every record kind, a blacklist read out in
// blocks of 25 (also released by the receipt), a clock and the small
// settings. Frames: address, 0B, L, command, payload, exclusive-or check.
//
// Options (makeLine5400Model):
//   stations=A          the terminal's address (default 1; the first of a list)
//   records=N           records in the store at start (0)
//   cards=N             registered cards at start (0)
//   blacklist=N         blacklist numbers at start (0)
//   block=N             records per collection block (52; above 52 announces
//                       more than the host's buffer)
//   silent=1            nothing is answered
//   drop-reply=N        the N-th reply (from 1) is not sent
//   bad-check=N         the N-th reply carries a wrong check byte
//   partial=N           only the first half of the N-th reply is sent
//   reply-delay-ms=N    every reply comes N ms late
//   refuse=CODE         status replies carry this status byte (FA, FB, FE,
//                       FF, 5A, 6A ...) and the command is not carried out
//   stall-after=N       no block is answered once N records have been sent
//   cut-after=N         over TCP: the connection is closed right after the N-th reply
//   short-continuation=N  block replies lose their last N bytes
//   no-receipt=1        receipts are ignored: nothing is ever released
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "sim/commands.h"
#include "sim/device_model.h"
#include "sim/fault_sink.h"
#include "sim/models.h"

namespace orvi::sim {

class Terminal5400Model : public DeviceModel {
public:
    using Record = std::array<uint8_t, 20>;

    struct Card {
        uint32_t number = 0;
        uint8_t attribute = 0;
        std::array<uint8_t, 8> name{};
        std::array<uint8_t, 3> three{};
        uint32_t value = 0;  // the 32-bit number of RegisterCard
        uint16_t extra = 0;  // the 16-bit number of RegisterCardDr
    };

    // The shared switches (the terminal's address is the first of the
    // stations; wrong-station is not honoured) and the line's own.
    struct Options : Switches {
        size_t cards = 0, blacklist = 0;
        int block = 52;
        bool noReceipt = false;
        int shortContinuation = 0;
    };

    struct State {
        uint8_t station = 1;
        std::array<uint8_t, 129> params{};
        std::array<std::array<uint8_t, 16>, 16> rates{};
        std::vector<Record> records;
        size_t released = 0;  // records before this one have been collected
        std::map<uint32_t, Card> cards;
        std::vector<uint32_t> blacklist;
        size_t blacklistRead = 0;  // numbers uploaded and released
        std::array<uint8_t, 6> clock{6, 3, 13, 12, 30, 44};  // binary y m d h m s
        std::array<uint8_t, 3> timePoint{};
        std::array<uint8_t, 2> types{}, ctrlId{};
        std::array<uint32_t, 2> value1{};
        uint8_t maxDeviceNo = 0;
        int resets = 0, receipts = 0;
    };

    explicit Terminal5400Model(const Options& options);
    explicit Terminal5400Model(const ModelOptions& options);

    void onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) override;
    void onConnect() override;
    std::span<const SwitchDoc> switches() const override;

    // The record the store holds at an index, and the card made at start.
    static Record recordAt(size_t index);
    static Card cardAt(size_t index);
    // The bytes of a card record of a kind (0..4).
    static std::vector<uint8_t> cardRecord(const Card& c, int kind);

    // Inspection (thread-safe copies).
    State state() const;
    std::vector<std::vector<uint8_t>> frames() const;
    long repliesSent() const;

private:
    struct Pending {
        uint8_t code = 0;
        uint16_t sequence = 0;
        size_t count = 0;
        bool active = false;
    };
    struct Call;
    using Handler = void (Terminal5400Model::*)(Call&);
    // Commands that answer with data of their own, and settings answered
    // by a status reply (carried out only when not refused).
    static const CommandRow<Handler> kQueries[];
    static const CommandRow<Handler> kSettings[];

    void onFrame(const std::vector<uint8_t>& f, ReplySink& out);
    void receipt(const std::vector<uint8_t>& p);
    void send(ReplySink& out, std::vector<uint8_t> reply);
    void searchCtrl(Call& c);
    void searchServer(Call& c);
    void getClock(Call& c);
    void recordCount(Call& c);
    void getParams(Call& c);
    void uploadRates(Call& c);
    void collectBlock(Call& c);
    void blacklistBlock(Call& c);
    void cardPage(Call& c);
    void cardInfo(Call& c);
    void reset(Call& c);
    void setCtrlId(Call& c);
    void setClock(Call& c);
    void setParams(Call& c);
    void setValue1(Call& c);
    void setMaxDeviceNo(Call& c);
    void setTimePoint(Call& c);
    void setTypes(Call& c);
    void setRate(Call& c);
    void clearRecords(Call& c);
    void registerCard(Call& c);
    void removeCard(Call& c);
    void addBlacklist(Call& c);
    void removeBlacklist(Call& c);
    void status(ReplySink& out);
    std::vector<uint8_t> frame(uint8_t code, const std::vector<uint8_t>& payload) const;
    void collect(uint8_t code, uint8_t flag, ReplySink& out);
    void uploadBlacklist(uint8_t flag, ReplySink& out);
    void regInfoX(uint8_t selector, uint8_t kind, ReplySink& out);
    void regInfoEx(uint8_t kind, uint32_t number, ReplySink& out);
    void sealBlock(std::vector<uint8_t>& reply) const;

    mutable std::mutex mutex_;
    Options o_;
    FaultSink sink_{o_};
    State s_;
    std::vector<uint8_t> input_;
    std::vector<std::vector<uint8_t>> frames_;
    long recordsSent_ = 0;
    uint16_t sequence_ = 0;
    Pending pending_;
};

}  // namespace orvi::sim
