// A bus of line-2201 controllers (types 2201 'U', 2700 'V', 100 'T'): frames
// with the family letter, short replies (5 bytes) and long replies (head,
// L bytes, check), a record store whose read pointer moves only on the
// acknowledgement, the registration list with its own pointer, the second
// card list, blocked cards, bells, common and personal messages, door
// times and the settings, plus the shared misbehaviour switches.
//
// Options (makeLine2201Model):
//   stations=1,5       station addresses on the bus (default 1)
//   records=N          records of every station (0)
//   silent=1           no frame is answered
//   drop-reply=N       the N-th reply is not sent
//   bad-check=N        the N-th record (or registration) sent has a wrong check
//   partial=N          only the first half of the N-th reply is sent
//   reply-delay-ms=N   every reply comes N ms late
//   head-delay-ms=N    long replies (records, registrations) come N ms late
//   refuse=CODE        commands are refused with this code (0: off)
//   wrong-station=1    replies name another station
//   wrong-letter=1     replies carry another family letter
//   stall-after=N      a long reply stops after N records
//   cut-after=N        over TCP: the connection is closed right after the N-th reply
//   ninth-bit=1        a frame starts only on a byte with the ninth bit set
//                      (mark parity), as on a bus in address mode
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "sim/commands.h"
#include "sim/device_model.h"
#include "sim/fault_sink.h"
#include "sim/models.h"
#include "sim/stations.h"

namespace orvi::sim {

class Line2201Model : public DeviceModel {
public:
    struct Station {
        uint8_t address = 1;
        std::vector<std::vector<uint8_t>> records;  // as sent, check byte included (type 100: 8 bytes)
        size_t readPointer = 0;                     // next record to hand out
        size_t pendingRecords = 0;                  // handed out, not yet acknowledged
        std::map<uint32_t, std::vector<uint8_t>> registrations;  // by card number: the payload
        size_t regPointer = 0;
        size_t pendingRegs = 0;
        std::set<uint32_t> cardsDr, blocked;
        std::map<int, std::vector<uint8_t>> common, personal;  // message number -> payload
        std::map<uint8_t, std::vector<uint8_t>> lastPayload;   // by command byte
        int workMode = 0;
        int acks = 0;
    };

    // The shared switches (bad-check counts the records and registrations
    // sent) and the line's own.
    struct Options : Switches {
        bool wrongLetter = false;
        // Answers only a frame whose address byte came with the ninth bit set.
        bool ninthBit = false;
        uint32_t headDelayMs = 0;
    };

    Line2201Model(int type, const Options& options);
    Line2201Model(int type, const ModelOptions& options);

    void onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) override;
    void onConnect() override;
    std::span<const SwitchDoc> switches() const override;

    // The record the model stores at a position (its size by type).
    std::vector<uint8_t> recordAt(size_t index) const;
    uint8_t letter() const { return letter_; }

    Station station(uint8_t address) const;
    std::vector<std::vector<uint8_t>> frames() const;
    void setOptions(const Options& o);
    // Adds a registration as the read-out sends it (without check byte).
    void addRegistration(uint8_t address, const std::vector<uint8_t>& bytes);

private:
    struct Call;
    using Handler = void (Line2201Model::*)(Call&);
    static const CommandRow<Handler> kCommands[];

    void onFrame(const std::vector<uint8_t>& f, ReplySink& out);
    void records(Call& c, size_t most);
    void readRecords(Call& c);
    void readTwenty(Call& c);
    void recordCount(Call& c);
    void registrations(Call& c);
    void eraseRead(Call& c);
    void rewind(Call& c);
    void rewindRegistrations(Call& c);
    void setAddress(Call& c);
    void setWorkMode(Call& c);
    void addRegistration(Call& c);
    void removeRegistration(Call& c);
    void clearRegistrations(Call& c);
    void addCardDr(Call& c);
    void removeCardDr(Call& c);
    void clearCardsDr(Call& c);
    void block(Call& c);
    void setCommon(Call& c);
    void removeCommon(Call& c);
    void clearCommon(Call& c);
    void setPersonal(Call& c);
    void removePersonal(Call& c);
    void clearPersonal(Call& c);
    void shortReply(ReplySink& out, uint8_t address, uint8_t code);
    void longReply(ReplySink& out, uint8_t address, uint8_t command, const std::vector<uint8_t>& data,
                   size_t items, size_t itemSize);
    void send(ReplySink& out, std::vector<uint8_t> bytes, uint32_t extraDelay = 0);
    size_t recordSize() const { return type_ == 100 ? 8 : 11; }
    size_t regSize() const { return type_ == 100 ? 16 : 20; }

    mutable std::mutex mutex_;
    int type_;
    uint8_t letter_;
    Options o_;
    FaultSink sink_{o_};
    Stations<Station> stations_;
    std::vector<uint8_t> frame_;
    Parity lastParity_ = Parity::None;
    std::vector<std::vector<uint8_t>> frames_;
    long itemsSent_ = 0;
};

}  // namespace orvi::sim
