// Line 2200 record collection: the collect frame, 11-byte record messages
// until the end message (C1), then Validate releases the records.
#include <cstdio>

#include "drivers/line2200/line2200.h"
#include "drivers/line2200/rows.h"
#include "kit/reads.h"
#include "transport/record_file.h"
#include "kit/record_lines.h"

namespace orvi {

using namespace line2200;

namespace line2200 {

std::string recordLine(const uint8_t m[kRecordSize], uint8_t station) {
    RecordLine<kRecordLineSize + 1> line;
    for (int i = 0; i < kRecordSize; ++i) {
        if (i == 8 || i == 9) {
            line.dec(m[i], 2);
            continue;
        }
        const uint8_t b = i == 3 ? static_cast<uint8_t>(m[3] & 0x1F) : m[i];
        const char pair[2] = {codec::nibbleToHexChar(static_cast<uint8_t>(b >> 4)),
                              codec::nibbleToHexChar(static_cast<uint8_t>(b & 0x0F))};
        line.text(std::string_view(pair, 2));
    }
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(station));
    line.text(digits).end();
    return std::string(line.view());
}

}  // namespace line2200

namespace {

// The characters from pos up to the first ';' or NUL, at most 255; empty
// (the local time's name) when there are none, or when the text ends
// before pos (what lies after its NUL is not part of the request).
std::string fileNameAt(const Request& rb, size_t pos) {
    std::string name;
    const bool reaches = rb.textString().size() >= pos;
    for (size_t i = pos; reaches && name.size() < 255; ++i) {
        const char c = rb.textAt(i);
        if (c == ';' || c == '\0') break;
        name += c;
    }
    return name;
}

}  // namespace

Status Driver2200::Collect(Request& rb) { return collect(rows::kCollect, 7, rb); }
Status Driver2200::CollectAll(Request& rb) { return collect(rows::kCollectAll, 0, rb); }

Status Driver2200::collect(const Row& request, size_t nameAt, Request& rb) {
    const uint8_t station = rb.address();
    Frame f;
    auto [l, started] = start(rb, kStart, [&] { return buildFrame(request, rb, station, f); });
    if (started != kSuccess) return started;

    RecordFileWriter file;
    if (!file.openOrDefault(fileNameAt(rb, nameAt))) return kFileNotCreated;
    const std::string name = file.name();
    if (Status s = send(l, station, f, request.selectPauseMs); s != kSuccess) return s;

    uint32_t count = 0;
    bool ended = false;
    while (true) {
        uint8_t msg[kRecordSize] = {};
        if (!reads::whole(l, msg, kRecordSize, {kRecordAttempts, kReadPauseMs})) break;
        if (msg[1] == kReplyEnd) {
            ended = true;
            break;
        }
        if (count == kMaxRecords) break;
        if (!file.writeLine(recordLine(msg, station).c_str())) break;
        ++count;
    }
    const bool stored = file.commit();
    file.close();
    rb.setText(name);
    // The controller drops what Validate releases: only records on stable
    // storage, and only after the end message, are released.
    if (!stored) return kFileNotCreated;
    if (!ended) return kCommFailure;
    if (Status s = runOn(rows::kValidate, rb, l, nullptr); s != kSuccess) return s;
    return count ? recordsStatus(count) : Status{kSuccess};
}

}  // namespace orvi
