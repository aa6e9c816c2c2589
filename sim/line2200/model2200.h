// A bus of line-2200 controllers (types 2200 and 2300): selection by the
// station address alone with mark parity (no echo), frames LEN, command,
// payload, check byte (the sum of the frame plus the station address),
// fixed-size replies, records as 11-byte messages ended by C1 and released
// by Validate, a card list, a second card list and the settings. On a
// pseudo-terminal (no parity to see) the address is the byte before each
// frame.
//
// Options (makeLine2200Model):
//   stations=1,5       station addresses on the bus (default 1)
//   records=N          records stored in every station at start (0)
//   silent=1           frames get no reply
//   drop-reply=N       the N-th reply (from 1, a record message counts as one) is not sent
//   partial=N          only the first half of the N-th reply is sent
//   reply-delay-ms=N   delay of every reply (0)
//   record-delay-ms=N  a collection's messages come N ms apart (0), as a
//                      controller paces them on a slow line
//   refuse=CODE        commands are answered with reply type CODE instead of
//                      their own, and not carried out; collections hand out
//                      nothing but the end message (0: off)
//   wrong-station=1    replies carry another station in byte 0
//   stall-after=N      collections stop after N records, without the end message
//   cut-after=N        over TCP: the connection is closed right after the N-th reply
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/device_model.h"
#include "sim/fault_sink.h"
#include "sim/models.h"
#include "sim/stations.h"

namespace orvi::sim {

class Line2200Model : public DeviceModel {
public:
    using Message = std::array<uint8_t, 11>;

    struct Card {
        uint32_t number = 0;
        uint16_t index = 0;  // four digits, as the frame carries them (1234)
        std::string name;    // 11 bytes
        std::string extra;   // 8 bytes
    };
    struct Station {
        uint8_t address = 1;
        std::vector<Message> records;
        size_t readPointer = 0;  // next record to hand out
        size_t pending = 0;      // records of the last collection, not yet released
        std::map<uint32_t, Card> cards;
        std::set<uint32_t> cardsDr;
        std::map<uint8_t, std::vector<uint8_t>> lastPayload;  // by command byte
        int resets = 0;
        int validations = 0;
    };
    // The shared switches (bad-check is not honoured: the line has no
    // check byte in its replies) and the line's own.
    struct Options : Switches {
        uint32_t recordDelayMs = 0;
    };

    Line2200Model(int type, const Options& options);
    Line2200Model(int type, const ModelOptions& options);

    void onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) override;
    void onConnect() override;
    std::span<const SwitchDoc> switches() const override;

    // The record the model stores at a position of a station.
    static Message recordAt(uint8_t station, size_t index);

    // Inspection (thread-safe copies).
    Station station(uint8_t address) const;
    std::vector<std::vector<uint8_t>> frames() const;
    int framesWithCommand(uint8_t code) const;
    void setOptions(const Options& o);
    int type() const { return type_; }

private:
    struct Call;
    using Handler = void (Line2200Model::*)(Call&);
    static const CommandRow<Handler> kCommands[];

    void onFrame(const std::vector<uint8_t>& f, ReplySink& out);
    void send(ReplySink& out, std::vector<uint8_t> bytes, uint32_t extraDelayMs = 0);
    void reply3(Call& c, uint8_t type);
    void reply5(Call& c, uint8_t type, uint8_t d1, uint8_t d2);
    void search(Call& c);
    void count(Call& c);
    void reset(Call& c);
    void setAddress(Call& c);
    void accept(Call& c);
    void addCard(Call& c);
    void removeCard(Call& c);
    void addCardDr(Call& c);
    void removeCardDr(Call& c);
    void collect(Call& c);
    void validate(Call& c);
    void clear(Call& c);

    mutable std::mutex mutex_;
    int type_;
    Options o_;
    FaultSink sink_{o_};
    Stations<Station> stations_;
    int selected_ = -1;
    std::vector<uint8_t> frame_;
    bool inFrame_ = false;  // no parity to see: the bytes after an address
    std::vector<std::vector<uint8_t>> frames_;
};

}  // namespace orvi::sim
