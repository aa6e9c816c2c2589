// Terminal 618: the record read-outs, one packet at a time (UploadRecordEx,
// also CollectAll, and Collect20) and in blocks (UploadRecord10,
// UploadRecord10ex). A record is released to the terminal only once its
// line is on stable storage.
#include <cstdio>
#include <optional>

#include "drivers/pos618/commands.h"
#include "drivers/pos618/pos618.h"
#include "drivers/pos618/text_list.h"

namespace orvi {

using namespace pos618;

namespace pos618 {

namespace {

uint32_t word32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           b[3];
}

}  // namespace

void formatRecordLine(const uint8_t b[19], uint8_t station, bool bodyTimeMinus2, RecordLine& out) {
    const unsigned date = static_cast<unsigned>(b[13] << 8 | b[14]);
    unsigned time = static_cast<unsigned>(b[15] << 8 | b[16]);
    // The year field counts from 1980: two digits of the year, also below
    // 2000 or after 2099.
    const unsigned year = ((date >> 9) + 80) % 100, month = (date >> 5) & 0x0F, day = date & 0x1F;
    unsigned hour, minute, second;
    if (bodyTimeMinus2) {
        time = (time - 2) & 0xFFFF;
        hour = time >> 11, minute = (time >> 5) & 0x3F, second = time & 0x1F;
    } else {
        hour = time >> 11, minute = (time >> 5) & 0x3F, second = 2 * (time & 0x1F);
    }
    char head[32], amount[16], number[16], tail[64];
    std::snprintf(head, sizeof head, "%03u;%02X%02X%02X%02X;", static_cast<unsigned>(b[4]), b[5], b[6], b[7], b[8]);
    std::snprintf(amount, sizeof amount, "%010d", static_cast<int32_t>(word32(b + 9)));
    std::snprintf(number, sizeof number, "%010d", static_cast<int32_t>(word32(b)));
    std::snprintf(tail, sizeof tail, "%02u%02u%02u%02u%02u%02u;%03u;%05u", year, month, day, hour, minute, second,
                  static_cast<unsigned>(station), static_cast<unsigned>(b[17] << 8 | b[18]));
    out.line = std::string(head) + amount + ';' + number + ';' + tail;
    out.slot = std::string(head) + std::string(amount).substr(0, 10) + ';' + std::string(number).substr(0, 10) + ';' + tail;
}

}  // namespace pos618

namespace {

bool endRecord(const uint8_t* body, uint8_t fill) {
    for (int i = 0; i < 5; ++i)
        if (body[i] != fill) return false;
    return true;
}

}  // namespace

Status Driver618::UploadRecordEx(Request& rb) { return readRecords(rb, RecordMode::UploadRecordEx); }
Status Driver618::CollectAll(Request& rb) { return readRecords(rb, RecordMode::UploadRecordEx); }
Status Driver618::Collect20(Request& rb) { return readRecords(rb, RecordMode::Collect20); }

Status Driver618::readRecords(Request& rb, RecordMode mode) {
    const bool collect20 = mode == RecordMode::Collect20;
    const uint8_t code = collect20 ? cmd::kCollect20 : cmd::kUploadRecord;
    const uint8_t address = rb.address();
    Link l = perCall(rb);
    if (Status s = checkRoute(rb, l); s != kSuccess) return s;
    // The file is made once the converter is connected: a link that fails
    // leaves an existing file of the name as it was.
    if (Status s = connect(rb, l); s != kSuccess) return s;
    RecordFileWriter file;
    if (!openNamedFile(rb, file)) return kFileNotCreated;
    // Both are called as collections: a code from 200 on would read as
    // records.
    if (Status s = startRead(rb, l, code, true); s != kSuccess) return s;
    // Collect20 puts the records also into the text; UploadRecordEx leaves
    // the file name there.
    std::optional<TextList> entries;
    if (collect20) entries.emplace(rb);
    uint32_t count = 0;
    int failures = 0;
    // Every packet that checks is written and then acknowledged, also one
    // that equals the one before: packets carry no sequence number, and two
    // identical transactions in a row are two records. A packet the
    // terminal sends twice is written twice, which the host can see; a
    // record skipped on a guess would be lost.
    while (true) {
        uint8_t p[kRecordPacket] = {};
        if (Status s = readPacket(l, address, p, kRecordPacket); s != kSuccess) {
            if (collect20) return s;
            // Rejected, never acknowledged: the terminal keeps the record
            // and sends it again.
            sendAnswerAndRead(l, address, false);
            if (++failures >= kPacketFailuresInARow) return s;
            continue;
        }
        failures = 0;
        // A foreign code cuts the read-out short.
        if (p[3] != code) {
            sendAnswer(l, address, false);
            return kCommFailure;
        }
        // The check comes before the end test, so that a damaged packet is
        // never taken for the end record.
        if (p[23] != kFrameCheck(p, 23)) {
            sendAnswerAndRead(l, address, false);
            return kCommFailure;
        }
        const uint8_t* body = p + 4;
        if (endRecord(body, 0x00) || (collect20 && endRecord(body, 0xFF))) {
            sendAnswer(l, address, true);
            break;
        }
        RecordLine line;
        formatRecordLine(body, address, true, line);
        if (!file.writeLine(line.fileLine().c_str()) || !file.commit()) return kFileNotCreated;
        if (collect20) entries->add(line.textEntry());
        ++count;
        // The terminal sends the next record only after this answer: what
        // came before it is this packet again, not a record of its own (a
        // serial write purges it the same way).
        l.discardPending();
        sendAnswer(l, address, true);
    }
    return collect20 ? recordsStatus(count) : Status{kSuccess};
}

Status Driver618::UploadRecord10(Request& rb) { return readBlock(rb, cmd::kUploadRecord10); }
Status Driver618::UploadRecord10ex(Request& rb) { return readBlock(rb, cmd::kUploadRecord10ex); }

Status Driver618::readBlock(Request& rb, uint8_t code) {
    const uint8_t address = rb.address();
    Link l = link(rb, RouteRule::Standing);
    if (Status s = checkRoute(rb, l); s != kSuccess) return s;
    RecordFileWriter file;
    if (!openNamedFile(rb, file)) return kFileNotCreated;
    Frame f = frameOf(address, code);
    seal(f);
    if (Status s = send(l, f.data(), f.count()); s != kSuccess) return s;
    uint8_t reply = 0;
    if (Status s = readTerminalReply(l, address, &reply); s != kSuccess) return refusal(rb, s, reply, true);

    // Head and block share one count of failed attempts.
    reads::Misses misses(kAttemptPauseMs);
    auto readCounted = [&](uint8_t* buffer, int n) { return misses.whole(l, buffer, n, kBlockAttempts - 1); };
    uint8_t head[kReplySize] = {};
    if (!readCounted(head, kReplySize)) return kNoDeviceReply;
    if (Status s = judgeHead(head, address); s != kSuccess) return s;
    const int n = head[3];
    TextList entries(rb);
    // Room for every count a head can announce.
    uint8_t block[kMaxBlockRecords * kBlockRecord + 2];
    const int size = n * kBlockRecord + 2;
    if (!readCounted(block, size)) return kNoDeviceReply;
    for (int j = 0; j < n; ++j) {
        const uint8_t* r = block + j * kBlockRecord;
        if (r[kRecordBody] != kFrameCheck(r, kRecordBody)) return kCheckError;
    }
    for (int j = 0; j < n; ++j) {
        RecordLine line;
        formatRecordLine(block + j * kBlockRecord, address, false, line);
        if (!file.writeLine(line.fileLine().c_str())) return kFileNotCreated;
        entries.add(line.textEntry());
    }
    if (!file.commit()) return kFileNotCreated;
    file.close();
    Frame ack = frameOf(address, kBlockAck);
    ack.put(code);
    ack.put(block[n * kBlockRecord]);
    seal(ack);
    const Status s = send(l, ack.data(), ack.count());
    return s == kSuccess ? recordsStatus(static_cast<uint32_t>(n)) : s;
}

}  // namespace orvi
