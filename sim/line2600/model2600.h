// A bus of line-2600 controllers (types 2600 and 2010): selection by an
// address byte with echo, release by FB, typed reply messages, two record
// areas with read pointers, card lists, message tables, device state, test
// result and a card presented for reading, plus switches for misbehaviour.
//
// Options (makeLine2600Model), listed by switches():
//   stations=1,5         station addresses on the bus (default 1)
//   records=N            records in the first area of every station (0)
//   reply-delay-ms=N     delay of every reply (0)
// the shared misbehaviour switches (sim/switches.h):
//   silent=1             nothing is answered, not even a selection (frames
//                        are not carried out)
//   drop-reply=N         the N-th reply (from 1: echoes and messages) is not sent
//   bad-check=N          the N-th record sent (from 1) carries a wrong check
//   partial=N            only the first half of the N-th reply is sent
//   refuse=CODE          every acknowledgement carries CODE in its flags byte
//                        (bit 0, bit 1: the command is refused, not carried out)
//   wrong-station=1      selections are echoed with another byte
//   stall-after=N        the controller stops answering once N records are sent
//   cut-after=N          over TCP: the connection is closed right after the
//                        N-th reply
// and the line's own:
//   area2-records=N      records in the second area (0)
//   block=N              records per block (28; above 28 announces a block
//                        larger than the host's buffer)
//   no-echo=1            selections are not echoed (frames are answered)
//   mute-frames=1        frames get no reply (selections are still echoed)
//   device-state=1       flags bit 7 set (the state GetDeviceState reports)
//   ack-type=N           type byte of the first reply instead of C4
//   second-type=N        type byte of the second reply (completion, result,
//                        card message) instead of its own
//   refuse-records=1     block requests are answered with the refusal C3
//   delete-fail=1        deletions report failure (result byte 0x01)
//   test-result=0xHHLL   the two result bytes of the device test (0x05A0)
//   card=N               card number presented after a card request (none)
//   card-delay-ms=N      time until the card is presented (200)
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

class Line2600Model : public DeviceModel {
public:
    using Record = std::array<uint8_t, 8>;

    struct Area {
        std::vector<Record> records;
        size_t deletedUpTo = 0;  // records before this one are deleted
        size_t readPointer = 0;  // next record to hand out
        size_t pending = 0;      // records of the last block, not yet confirmed
    };
    struct Card {
        uint8_t flag = 0;
        uint32_t number = 0;
        std::array<uint8_t, 10> text{};
    };
    struct Message {
        std::array<uint8_t, 16> header{};
        std::vector<uint8_t> text;  // the columns of the text frames in order
    };
    struct Station {
        uint8_t address = 1;
        Area area[2];
        std::map<uint16_t, Card> cards;          // by index (type 2600)
        std::map<uint32_t, Card> cardsByNumber;  // type 2010
        std::set<uint16_t> cardsDr;              // second list, by index
        std::map<int, Message> personal, common, day;
        std::map<uint8_t, std::vector<uint8_t>> lastPayload;  // by command byte
    };

    // The shared switches (refuse sets the low bits of the flags byte,
    // bad-check counts the records sent) and the line's own.
    struct Options : Switches {
        size_t area2Records = 0;
        int block = 28;
        bool noEcho = false, muteFrames = false, refuseRecords = false, deleteFail = false;
        uint8_t flags = 0;  // of every acknowledgement, besides refuse's bits (device-state: bit 7)
        int ackType = 0xC4, secondType = -1;
        uint16_t testResult = 0x05A0;
        bool cardPresented = false;
        uint32_t card = 0;
        uint32_t cardDelayMs = 200;
    };

    Line2600Model(int type, const Options& options);
    Line2600Model(int type, const ModelOptions& options);

    void onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) override;
    void onConnect() override;
    std::span<const SwitchDoc> switches() const override;

    // The record the model generates at a position of an area (0 or 1).
    static Record recordAt(int area, size_t index);

    // Inspection (thread-safe copies).
    Station station(uint8_t address) const;
    int selected() const;
    // Frames received, in order.
    std::vector<std::vector<uint8_t>> frames() const;
    void setOptions(const Options& o);
    Options options() const;

private:
    struct Call;
    using Handler = void (Line2600Model::*)(Call&);
    static const CommandRow<Handler> kCommands[];

    void complete(Call& c);
    void readBlock(Call& c);
    void confirmBlock(Call& c);
    void rewindArea(Call& c);
    void deleteRead(Call& c);
    void resetArea(Call& c);
    void clearArea(Call& c);
    void setAddress(Call& c);
    void addCard(Call& c);
    void cardDrOrRemove(Call& c);
    void removeCard(Call& c);
    void removeCardDr(Call& c);
    void plainOrComplete(Call& c);
    void deviceTest(Call& c);
    void readCard(Call& c);
    void storePersonal(Call& c);
    void storeCommon(Call& c);
    void storeDay(Call& c);
    void removePersonal(Call& c);
    void removeCommon(Call& c);
    void clearPersonal(Call& c);
    void clearCommon(Call& c);
    void clearDay(Call& c);
    void clearCommon2010(Call& c);

    void onAddress(uint8_t b, ReplySink& out);
    void onData(uint8_t b, ReplySink& out);
    void onFrame(const std::vector<uint8_t>& f, ReplySink& out);
    void send(ReplySink& out, std::vector<uint8_t> bytes, uint32_t extraDelay = 0);
    std::vector<uint8_t> message(uint8_t type, std::initializer_list<uint8_t> data) const;
    std::vector<uint8_t> ack(bool& refused) const;
    uint8_t flags() const { return static_cast<uint8_t>(o_.flags | (o_.refuse & 0x7F)); }
    uint8_t secondType(uint8_t normal) const;
    void blockReply(Station& s, int area, ReplySink& out);
    bool stalled() const { return o_.stallAfter >= 0 && recordsSent_ >= o_.stallAfter; }
    void storeMessage(Station& s, const std::vector<uint8_t>& f, std::map<int, Message>& table, bool textOnlyFrame0);

    mutable std::mutex mutex_;
    int type_;
    Options o_;
    FaultSink sink_{o_};
    Stations<Station> stations_;
    int selected_ = -1;  // index into stations_, -1 when none
    std::vector<uint8_t> frame_;
    std::vector<std::vector<uint8_t>> frames_;
    long recordsSent_ = 0;
};

}  // namespace orvi::sim
