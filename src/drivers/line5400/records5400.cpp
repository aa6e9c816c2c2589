// Line 5400: record collection into a file, the record count and clearing
// the record store.
#include <cstdio>
#include <string>

#include "drivers/line5400/line5400.h"
#include "drivers/line5400/rows.h"
#include "transport/record_file.h"

namespace orvi {

using namespace line5400;

namespace line5400 {

// The word packs year - 2000 in bits 25..31, month in 21..24, day in 16..20, hour in 11..15,
// minute in 5..10 and half the seconds in 0..4, so low bits 15 print as 30 seconds.
std::string formatPackedTime(uint32_t v) {
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d", 2000 + static_cast<int>(v >> 25),
                  static_cast<int>(v >> 21 & 15), static_cast<int>(v >> 16 & 31), static_cast<int>(v >> 11 & 31),
                  static_cast<int>(v >> 5 & 63), static_cast<int>(v & 31) * 2);
    return text;
}

// Reads bytes 0..19 of a record; the line puts the packed time from offset 10 before the number at
// offset 6, and splits byte 1 into bits 4..6 and bits 0..3, dropping bit 7.
std::string formatRecordLine(const uint8_t r[kRecordSize]) {
    char line[128];
    std::snprintf(line, sizeof line, "%03d;%02d;%02d;%08d;%s;%08d;%08d;%06d;\n", r[0], r[1] >> 4 & 7, r[1] & 15,
                  static_cast<int32_t>(be32(r + 2)), formatPackedTime(be32(r + 10)).c_str(),
                  static_cast<int32_t>(be32(r + 6)), static_cast<int32_t>(be32(r + 14)), be16(r + 18));
    return line;
}

// Field 0 is the file name in collect, so the flag comes from field 1; only the exact text "0"
// gives 0.
Status collectFlag(const Fields& f, Frame& p) {
    if (!f.has(1)) return kInvalidRequest;
    p.put(f[1] == "0" ? 0 : 1);
    return kSuccess;
}

// YYYYMMDD as (year - 2000) * 512 + month * 32 + day; a part that would
// not fit its bits is refused.
Status collect20Date(const Fields& f, Frame& p) {
    if (!f.has(2)) return kInvalidRequest;
    const std::string_view d = f[2];
    // A part that starts past the end of the text reads as 0, so a four-digit text gives month 0
    // and day 0, which pass the range check.
    auto part = [&](size_t from, size_t n) { return from < d.size() ? decimal(d.substr(from, n)) : 0; };
    const int64_t year = part(0, 4), month = part(4, 2), day = part(6, 2);
    if (year < 2000 || year > 2127 || month < 0 || month > 15 || day < 0 || day > 31) return kInvalidRequest;
    collectFlag(f, p);
    // The top values, year 2127, month 15 and day 31, give 127 * 512 + 15 * 32 + 31 = 65535, the
    // largest 16-bit word; the flag byte is written before it.
    p.put16(static_cast<uint32_t>((year - 2000) * 512 + month * 32 + day));
    return kSuccess;
}

Status collect20DrNumber(const Fields& f, Frame& p) {
    if (!f.has(2)) return kInvalidRequest;
    collectFlag(f, p);
    // The flag byte comes first, then field 2 as a 32-bit number.
    p.put32(decimal32(f[2]));
    return kSuccess;
}

}  // namespace line5400

Status Driver5400::Collect(Request& rb) { return collect(rb, rows::kCollect, Continuation::Await); }
Status Driver5400::CollectAll(Request& rb) { return collect(rb, rows::kCollectAll, Continuation::Await); }
// Only Collect20 awaits its record block with kCollect20Reads; the other three use kAwaitReads.
Status Driver5400::Collect20(Request& rb) { return collect(rb, rows::kCollect20, Continuation::Collect20); }
Status Driver5400::Collect20Dr(Request& rb) { return collect(rb, rows::kCollect20Dr, Continuation::Await); }

Status Driver5400::collect(Request& rb, const Row& row, Continuation wait) {
    // The file name is field 0, cut to 254 characters.
    const std::string name(Fields(rb.textString())[0].substr(0, 254));
    Link l = link(rb, kStart.route);
    if (Status s = open(rb, l, row.code, row.payload); s != kSuccess) return s;
    uint8_t head[kBlockHeadSize] = {};
    if (Status s = awaitBytes(l, head, kBlockHeadSize); s != kSuccess) return s;
    // M counts the command, head bytes 5 and 6 and the records: a whole
    // number of records that fits the buffer, or the reply is not taken.
    const int m = be16(head + 2);
    if (head[1] != kMarker || head[4] != row.code || m < 3 || (m - 3) % kRecordSize != 0 ||
        (m - 3) / kRecordSize > kMaxRecords)
        return kInvalidRequest;
    // n covers the records plus one trailing check byte: with m = 3 + k * kRecordSize, n = k *
    // kRecordSize + 1; m = 3 means no records, an empty file and still a receipt.
    const int n = m - 2;
    uint8_t block[kBlockBuffer] = {};
    if (Status s = awaitBytes(l, block, n, wait == Continuation::Collect20 ? kCollect20Reads : kAwaitReads);
        s != kSuccess)
        return s;
    // The last block byte must equal kCheck over the head XORed with kCheck over the rest of the
    // block.
    if (static_cast<uint8_t>(kCheck(head, kBlockHeadSize) ^ kCheck(block, static_cast<size_t>(n - 1))) != block[n - 1])
        return kCheckError;

    // Every line is on stable storage before the device is told to release
    // them.
    const int count = (n - 1) / kRecordSize;
    {
        // The braces end the writer's scope before the receipt; a failed open, write or commit
        // returns before sendReceipt, so no receipt goes out.
        RecordFileWriter file;
        if (!file.open(name)) return kFileNotCreated;
        for (int i = 0; i < count; ++i)
            if (!file.writeLine(formatRecordLine(block + i * kRecordSize).c_str())) return kFileNotCreated;
        if (!file.commit()) return kFileNotCreated;
    }
    if (Status s = sendReceipt(l, rb, row.code, head); s != kSuccess) return s;
    // The returned status is derived from the number of records written, through recordsStatus.
    return recordsStatus(static_cast<uint32_t>(count));
}

Status Driver5400::GetNewRecordCount(Request& rb) {
    Link l = link(rb, kStart.route);
    if (Status s = open(rb, l, rows::kGetNewRecordCount.code, rows::kGetNewRecordCount.payload); s != kSuccess)
        return s;
    uint8_t r[kRecordCountReply];
    if (Status s = awaitFixed(l, r, kRecordCountReply, kCommFailure); s != kSuccess) return s;
    // The count is the signed big-endian word at offset 8 of the 13-byte reply; bytes 00 00 01 2C
    // give "300".
    rb.setText(std::to_string(static_cast<int32_t>(be32(r + 8))));
    return kSuccess;
}

Status Driver5400::DelAllRecordEx(Request& rb) { return run(rows::kDelAllRecordEx, rb); }

}  // namespace orvi
