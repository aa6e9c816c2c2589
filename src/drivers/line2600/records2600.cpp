// Line 2600: record collection from the two areas, the read pointers,
// deleting and restoring records.
#include <cstring>
#include <string>

#include "drivers/line2600/commands.h"
#include "drivers/line2600/line2600.h"
#include "drivers/line2600/params.h"

namespace orvi {

using namespace line2600;

namespace line2600 {

void formatRecordLine(const uint8_t d[8], char line[20]) {
    std::memset(line, 0, 20);
    codec::padDigits(static_cast<int16_t>(d[0] << 8 | d[1]), line, 10, 4);
    codec::padDigits(d[2], line + 4, 10, 2);
    codec::padDigits(d[3] & 0x1F, line + 6, 10, 2);
    codec::padDigits(d[4], line + 8, 10, 2);
    codec::padDigits(d[5], line + 10, 10, 2);
    codec::padDigits(d[6], line + 12, 10, 2);
    codec::padDigits(d[7], line + 14, 10, 2);
    codec::padDigits(d[3] >> 5, line + 16, 10, 2);
    line[18] = '\n';
    line[19] = '\0';
}

}  // namespace line2600

namespace {

// The parameter text up to the first ';' or NUL (at most 255 characters),
// or the local time when that is empty.
std::string recordFileName(const Request& rb) {
    std::string_view t = rb.textString();
    size_t n = 0;
    while (n < t.size() && n < 255 && t[n] != ';') ++n;
    return n ? std::string(t.substr(0, n)) : defaultRecordFileName();
}

}  // namespace

Status Driver2600::readRecordBlock(int port, RecordFileWriter& file, uint32_t& count) {
    uint8_t ack[5];
    if (!readReply(port, ack, 5, kReplyAttempts, kAttemptPauseMs)) return kNoDeviceReply;
    if (ack[1] != kMsgAck) return kNotAcknowledged;
    if (ack[3] & 0x01) return kCheckError;
    if (ack[3] & 0x02) return kRefusedFlag2;
    if (ack[4] != sumChecksum(ack, 3)) return kCheckError;

    // N, type, then N records of 9 bytes.
    uint8_t block[2 + kMaxBlockRecords * kRecordSize];
    if (!readReply(port, block, 2, kReplyAttempts, kAttemptPauseMs)) return kNoDeviceReply;
    if (block[1] == kMsgEnd) return kAreaEmpty;
    if (block[1] == kMsgRefused) return kRecordsRefused;
    const int n = block[0];
    // More records than the buffer holds is not a block this line sends.
    if (n > kMaxBlockRecords) return kCheckError;
    if (!readReply(port, block + 2, n * kRecordSize, kReplyAttempts, kAttemptPauseMs)) return kNoDeviceReply;

    // Every record is checked before any line is written, so that a block
    // that fails (and comes again on the next request) leaves no line.
    for (int k = 0; k < n; ++k) {
        const uint8_t* r = block + 2 + k * kRecordSize;
        uint8_t check = k == 0 ? sumChecksum(block, 9) : sumChecksum(r, 7);
        if (check != r[8]) return kCheckError;
    }
    for (int k = 0; k < n; ++k) {
        char line[20];
        formatRecordLine(block + 2 + k * kRecordSize, line);
        if (!file.writeLine(line)) return kFileNotCreated;
        ++count;
    }
    return kSuccess;
}

Status Driver2600::validateArea(Request& rb, const Command& c) {
    Target t;
    if (Status s = target(rb, Via::Link, t); s != kSuccess) return s;
    Frame f = makeFrame(t.address, c);
    seal(f);
    if (writeBytes(t.port, f.bytes, f.size) != f.size) return kWriteIncomplete;
    return awaitCompletion(rb);
}

Status Driver2600::Validate(Request& rb) { return validateArea(rb, cmd::kValidate); }
Status Driver2600::ValidateDr(Request& rb) { return validateArea(rb, cmd::kValidateDr); }

Status Driver2600::Collect(Request& rb) { return collectLoop(rb, cmd::kRequestBlock, &Driver2600::Validate); }
Status Driver2600::CollectAll(Request& rb) { return collectLoop(rb, cmd::kRequestBlockDr, &Driver2600::ValidateDr); }
Status Driver2600::Collect20(Request& rb) { return collectBlock(rb, cmd::kRequestBlock, &Driver2600::Validate, 5); }
Status Driver2600::Collect20Dr(Request& rb) {
    return collectBlock(rb, cmd::kRequestBlockDr, &Driver2600::ValidateDr, 300);
}

Status Driver2600::collectLoop(Request& rb, const Command& request, ValidateStep validate) {
    // Serial port only, also when the request names a converter.
    Target t;
    if (Status s = target(rb, Via::Serial, t); s != kSuccess) return s;
    Frame f = makeFrame(t.address, request);
    seal(f);
    RecordFileWriter file;
    if (!file.open(recordFileName(rb))) return kFileNotCreated;
    if (Status s = Startup(rb); s != kSuccess) return s;

    auto& clock = plat::platform();
    uint32_t count = 0;
    int failures = 0;
    bool slowPass = false;
    Status pass = kSuccess;
    while (true) {
        if (slowPass) {
            int failed = 0;
            while ((pass = Startup(rb)) != kSuccess && ++failed < 31) {
            }
            if (pass != kSuccess) break;
        }
        const uint64_t start = clock.nowMs();
        int incomplete = 0;
        while (writeBytes(t.port, f.bytes, f.size) != f.size && ++incomplete < 11) {
        }
        if (incomplete >= 11) {
            pass = kWriteIncomplete;
            break;
        }
        pass = readRecordBlock(t.port, file, count);
        if (pass == kSuccess) pass = (this->*validate)(rb);
        // A line that could not be written: the block is not confirmed and
        // fetching on would only repeat it.
        if (pass == kFileNotCreated) break;
        if (pass != kSuccess) {
            if (++failures > 20) break;
        } else {
            failures = 0;
        }
        pause(10);
        slowPass = clock.nowMs() - start > 1500;
    }
    file.close();
    Stopx(rb);
    pause(300);
    return pass == kAreaEmpty ? recordsStatus(count) : pass;
}

Status Driver2600::collectBlock(Request& rb, const Command& request, ValidateStep validate, uint32_t pauseMs) {
    Target t;
    if (Status s = target(rb, Via::Request, t); s != kSuccess) return s;
    Frame f = makeFrame(t.address, request);
    seal(f);
    TcpScope link(*this);
    if (t.tcp && !link.connect(rb, true)) return kCommFailure;
    RecordFileWriter file;
    if (!file.open(recordFileName(rb))) return kFileNotCreated;
    if (Status s = Startup(rb); s != kSuccess) return s;
    if (writeBytes(t.port, f.bytes, f.size) != f.size) return kWriteIncomplete;
    uint32_t count = 0;
    Status s = readRecordBlock(t.port, file, count);
    if (s == kSuccess) s = (this->*validate)(rb);
    file.close();
    Stopx(rb);
    if (s == kSuccess) s = recordsStatus(count);
    pause(pauseMs);
    return s;
}

// --- pointers and deletion ------------------------------------------------------------

Status Driver2600::ResetPointer(Request& rb) { return commandExchange(rb, cmd::kResetPointer, noPayload); }
Status Driver2600::ResetPointerDr(Request& rb) { return commandExchange(rb, cmd::kResetPointerDr, noPayload); }
Status Driver2600::UnDeleteRecord(Request& rb) { return commandExchange(rb, cmd::kUnDeleteRecord, noPayload); }
Status Driver2600::UnDeleteRecordDr(Request& rb) { return commandExchange(rb, cmd::kUnDeleteRecordDr, noPayload); }
Status Driver2600::DeleteRecordAll(Request& rb) { return commandExchange(rb, cmd::kDeleteRecordAll, noPayload); }
Status Driver2600::DeleteRecord(Request& rb) {
    return commandExchange(rb, cmd::kDeleteRecord, noPayload, Reply::DeleteResult);
}
Status Driver2600::DeleteRecordDr(Request& rb) {
    return commandExchange(rb, cmd::kDeleteRecordDr, noPayload, Reply::DeleteResult);
}

}  // namespace orvi
