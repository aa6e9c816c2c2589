// Line 2600: record collection from the two areas, the read pointers,
// deleting and restoring records.
#include <cstring>
#include <string>

#include "drivers/line2600/commands.h"
#include "drivers/line2600/line2600.h"
#include "drivers/line2600/params.h"
#include "drivers/line2600/rows.h"
#include "kit/reads.h"
#include "kit/record_lines.h"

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

Status Driver2600::readRecordBlock(Link& link, RecordFileWriter& file, uint32_t& count) {
    uint8_t ack[5];
    if (!reads::whole(link, ack, 5, {kReplyAttempts, kAttemptPauseMs})) return kNoDeviceReply;
    if (ack[1] != kMsgAck) return kNotAcknowledged;
    if (ack[3] & 0x01) return kCheckError;
    if (ack[3] & 0x02) return kRefusedFlag2;
    if (ack[4] != kCheck(ack, 4)) return kCheckError;

    // N, type, then N records of 9 bytes.
    uint8_t block[2 + kMaxBlockRecords * kRecordSize];
    if (!reads::whole(link, block, 2, {kReplyAttempts, kAttemptPauseMs})) return kNoDeviceReply;
    if (block[1] == kMsgEnd) return kAreaEmpty;
    if (block[1] == kMsgRefused) return kRecordsRefused;
    const int n = block[0];
    // More records than the buffer holds is not a block this line sends,
    // nor is a block without a record (an empty area sends the end of
    // records): confirming it would release records never read.
    if (n == 0 || n > kMaxBlockRecords) return kCheckError;
    if (!reads::whole(link, block + 2, n * kRecordSize, {kReplyAttempts, kAttemptPauseMs})) return kNoDeviceReply;

    // Every record is checked before any line is written, so that a block
    // that fails (and comes again on the next request) leaves no line.
    for (int k = 0; k < n; ++k) {
        const uint8_t* r = block + 2 + k * kRecordSize;
        uint8_t check = k == 0 ? kCheck(block, 10) : kCheck(r, 8);
        if (check != r[8]) return kCheckError;
    }
    for (int k = 0; k < n; ++k) {
        char line[20];
        formatRecordLine(block + 2 + k * kRecordSize, line);
        if (!file.writeLine(line)) return kFileNotCreated;
        ++count;
    }
    // The block is confirmed (and released) next: its lines are on stable
    // storage first.
    if (!file.commit()) return kFileNotCreated;
    return kSuccess;
}

Status Driver2600::validateArea(const Request& rb, Link& link, const Command& c) {
    if (Status s = beginOn(rb, link, kChecks); s != kSuccess) return s;
    const Frame f = sealedFrame(rb.address(), c);
    if (!link.write(f.data(), f.count()).complete(f.count())) return kWriteIncomplete;
    return awaitCompletion(link);
}

// As exports, the confirmations use the serial port.
Status Driver2600::Validate(Request& rb) {
    Link l = link(rb, RouteRule::SerialOnly);
    return validateArea(rb, l, cmd::kValidate);
}
Status Driver2600::ValidateDr(Request& rb) {
    Link l = link(rb, RouteRule::SerialOnly);
    return validateArea(rb, l, cmd::kValidateDr);
}

Status Driver2600::Collect(Request& rb) { return collectLoop(rb, cmd::kRequestBlock, cmd::kValidate); }
Status Driver2600::CollectAll(Request& rb) { return collectLoop(rb, cmd::kRequestBlockDr, cmd::kValidateDr); }
Status Driver2600::Collect20(Request& rb) { return collectBlock(rb, cmd::kRequestBlock, cmd::kValidate, 5); }
Status Driver2600::Collect20Dr(Request& rb) { return collectBlock(rb, cmd::kRequestBlockDr, cmd::kValidateDr, 300); }

Status Driver2600::collectLoop(Request& rb, const Command& request, const Command& validate) {
    // Serial port only, also when the request names a converter.
    Link l = link(rb, RouteRule::SerialOnly);
    if (Status s = beginOn(rb, l, kChecks); s != kSuccess) return s;
    const Frame f = sealedFrame(rb.address(), request);
    RecordFileWriter file;
    if (!file.openOrDefault(recordFileNameUpToSeparator(rb))) return kFileNotCreated;
    if (Status s = select(rb, l); s != kSuccess) return s;

    auto& clock = plat::platform();
    uint32_t count = 0;
    int failures = 0;
    bool slowPass = false;
    Status pass = kSuccess;
    while (true) {
        if (slowPass) {
            int failed = 0;
            while ((pass = select(rb, l)) != kSuccess && ++failed < 31) {
            }
            if (pass != kSuccess) break;
        }
        const uint64_t start = clock.nowMs();
        int incomplete = 0;
        while (!l.write(f.data(), f.count()).complete(f.count()) && ++incomplete < 11) {
        }
        if (incomplete >= 11) {
            pass = kWriteIncomplete;
            break;
        }
        pass = readRecordBlock(l, file, count);
        if (pass == kSuccess) pass = validateArea(rb, l, validate);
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
    release(rb, l);
    pause(300);
    return pass == kAreaEmpty ? recordsStatus(count) : pass;
}

Status Driver2600::collectBlock(Request& rb, const Command& request, const Command& validate, uint32_t pauseMs) {
    const Frame f = sealedFrame(rb.address(), request);
    auto [l, started] = start(rb, kStart);
    if (started != kSuccess) return started;
    RecordFileWriter file;
    if (!file.openOrDefault(recordFileNameUpToSeparator(rb))) return kFileNotCreated;
    if (Status s = select(rb, l); s != kSuccess) return s;
    if (!l.write(f.data(), f.count()).complete(f.count())) return kWriteIncomplete;
    uint32_t count = 0;
    Status s = readRecordBlock(l, file, count);
    if (s == kSuccess) s = validateArea(rb, l, validate);
    file.close();
    release(rb, l);
    if (s == kSuccess) s = recordsStatus(count);
    pause(pauseMs);
    return s;
}

// --- pointers and deletion ------------------------------------------------------------

Status Driver2600::ResetPointer(Request& rb) { return run(rows::kResetPointer, rb); }
Status Driver2600::ResetPointerDr(Request& rb) { return run(rows::kResetPointerDr, rb); }
Status Driver2600::UnDeleteRecord(Request& rb) { return run(rows::kUnDeleteRecord, rb); }
Status Driver2600::UnDeleteRecordDr(Request& rb) { return run(rows::kUnDeleteRecordDr, rb); }
Status Driver2600::DeleteRecordAll(Request& rb) { return run(rows::kDeleteRecordAll, rb); }
Status Driver2600::DeleteRecord(Request& rb) { return run(rows::kDeleteRecord, rb); }
Status Driver2600::DeleteRecordDr(Request& rb) { return run(rows::kDeleteRecordDr, rb); }

}  // namespace orvi
