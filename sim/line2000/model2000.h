// A simulated line-2000 controller bus (types 2000, 2100, 30, 60): one or
// more stations, each with its clock, card list, record store and display,
// answering 16-byte frames as the controllers do: F8 when a command is
// accepted, FA when it is carried out, 99 for a frame it refuses (a wrong
// check byte, as the search frame has on purpose, or an unknown command),
// 91 per stored record and 92 at the end of a collection.
//
// Options (sim::ModelOptions), listed by switches():
//   stations=N | stations=A,B,...  station addresses: 1..N, or the list (default 1)
//   records=N          records stored in every station at start (default 0)
//   reply-delay-ms=D   delay of each reply after the one before it, also
//                      between records (default 0)
//   record-delay-ms=D  delay between records of a collection (default reply-delay-ms)
//   reset-ms=D         time a reset takes before its second reply (default 200)
//   erase-ms=D         time a full record erase takes (default 500)
// and the shared misbehaviour switches (sim/switches.h): silent, drop-reply,
// bad-check, partial, refuse, wrong-station, stall-after, cut-after. Replies are
// counted from 1 over the model's life.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/device_model.h"
#include "sim/fault_sink.h"
#include "sim/models.h"
#include "sim/stations.h"

namespace orvi::sim {

class Line2000Model : public DeviceModel {
public:
    using Frame = std::array<uint8_t, 16>;

    struct Station {
        uint8_t address = 0;
        std::array<uint8_t, 7> clock{};     // as the last SetCtrlDatetime sent it
        std::array<uint8_t, 3> interval{};
        std::map<std::string, std::string> cards;  // 8 card digits -> 4 extra digits
        std::string masterCard;                    // 13 digits
        std::vector<uint8_t> bellFlags;
        std::array<uint8_t, 8> bellTimes{};
        std::vector<Frame> records;
        size_t delivered = 0;                // records sent by the last collection
        std::array<uint8_t, 13> lastCollect{};  // payload of the last collect frame
        std::array<uint8_t, 5> hzCount{};       // display prefix and count
        std::map<int, std::array<uint8_t, 8>> blocks;  // display blocks by number
        std::array<uint8_t, 11> displayDigits{};
        int resets = 0;
    };

    Line2000Model(int type, const ModelOptions& options);

    void onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) override;
    void onConnect() override;
    std::span<const SwitchDoc> switches() const override;

    int type() const { return type_; }
    // Copies of the state, for tests and tools (thread-safe).
    bool hasStation(uint8_t address) const;
    Station station(uint8_t address) const;
    std::vector<uint8_t> stations() const;
    std::vector<Frame> framesReceived() const;
    long repliesSent() const;

    // The record the store holds at an index of a station (also used to
    // fill the store at start).
    static Frame makeRecord(uint8_t station, size_t index);

private:
    struct Delays {
        uint32_t reply, record, reset, erase;
    };
    struct Call;
    // Which types offer a command: every type, the 2000 and 2100, the 30
    // and 60, or those with a display (2100 and 60).
    enum class Offered { All, Line2000, Line30, Display };
    struct Handler {
        void (Line2000Model::*run)(Call&);
        Offered by;
    };
    static const CommandRow<Handler> kCommands[];

    void handle(const Frame& f, ReplySink& out);
    // A reply extraMs after the reply delay.
    void send(ReplySink& out, Frame reply, uint32_t extraMs = 0);
    void done(Call& c);
    void setClock(Call& c);
    void setAddress(Call& c);
    void setCard(Call& c);
    void removeCard(Call& c);
    void setInterval(Call& c);
    void deleteDelivered(Call& c);
    void erase(Call& c);
    void reset(Call& c);
    void collect(Call& c);
    void setMasterCard(Call& c);
    void setBellFlags(Call& c);
    void setBellTimes(Call& c);
    void setDigits(Call& c);
    void setHzCount(Call& c);
    void setBlock(Call& c);
    Frame replyFrame(uint8_t kind, uint8_t station, uint8_t code, const uint8_t* data = nullptr, size_t n = 0) const;
    // F8 then FA carried out after doneMs; the FA echoes `echo`.
    void acceptAndDo(ReplySink& out, const Frame& f, uint32_t doneMs, uint8_t station);
    bool offers(Offered by) const;

    const int type_;
    // refuse=1 refuses with the controller's own code (99, F0 for a
    // reset), another code is the reply's first byte.
    Switches o_;
    FaultSink sink_{o_};
    Delays delays_;
    mutable std::mutex mutex_;
    Stations<Station> stations_;
    std::vector<uint8_t> pending_;
    std::vector<Frame> received_;
};

// The model with its concrete type; null for a type outside the line.
std::shared_ptr<Line2000Model> makeLine2000(int type, const ModelOptions& options);

}  // namespace orvi::sim
