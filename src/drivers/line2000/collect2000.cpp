// Record collection of line 2000: the collect frame, the accepting reply,
// then record replies (91) until the end reply (92).
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/line2000/commands.h"
#include "drivers/line2000/frame.h"
#include "kit/reads.h"
#include "kit/record_lines.h"

namespace orvi {

using namespace line2000;

namespace {

constexpr size_t kMaxFieldA = 10;
constexpr size_t kMaxFileName = 255;

struct CollectText {
    std::string fieldA;
    uint8_t pairs[3];
    std::string fileName;  // empty: the default name
};

// Field A up to the first ';' (at most ten characters), three pairs right
// after it, one separator, then the file name up to ';' or NUL. False when
// field A is longer than ten characters or not ended by ';'.
bool parseCollectText(const Request& rb, CollectText& out) {
    size_t n = 0;
    while (n <= kMaxFieldA && rb.textAt(n) != ';' && rb.textAt(n) != '\0') ++n;
    if (n > kMaxFieldA || rb.textAt(n) != ';') return false;
    out.fieldA = std::string(rb.textSlice(0, n));
    const size_t pairsAt = n + 1;
    for (size_t i = 0; i < 3; ++i) out.pairs[i] = fields::twoDigits(rb, pairsAt + 2 * i);
    // A text that ends inside the pairs or the separator names no file.
    const std::string_view head = rb.textSlice(pairsAt, 7);
    out.fileName.clear();
    if (head.size() == 7 && head.find('\0') == std::string_view::npos) {
        for (size_t i = pairsAt + 7; out.fileName.size() < kMaxFileName; ++i) {
            const char c = rb.textAt(i);
            if (c == ';' || c == '\0') break;
            out.fileName += c;
        }
    }
    return true;
}

// "91", bytes 1..7 as two decimal digits each (the first two digits of
// values of 100 and above), field A, a line feed.
using Line = RecordLine<2 + 14 + kMaxFieldA + 2>;
void formatRecordLine(const uint8_t* reply, const std::string& fieldA, Line& line) {
    line.text("91");
    for (int i = 1; i <= 7; ++i) line.twoDigits(reply[i]);
    line.text(fieldA).end();
}

}  // namespace

Status Driver2000::collect(const CollectPlan& plan, Request& rb) {
    auto [link, started] = start(rb, startRule(plan.route));
    if (started != kSuccess) return started;
    const uint8_t station = rb.address();

    CollectText req;
    if (!parseCollectText(rb, req)) return kInvalidRequest;
    RecordFileWriter file;
    if (!file.openOrDefault(req.fileName)) return kFileNotCreated;
    const std::string fileName = file.name();

    uint8_t payload[kPayloadSize] = {};
    size_t k = 0;
    for (char c : req.fieldA) payload[k++] = digitValue(c);
    for (uint8_t pair : req.pairs) payload[k++] = pair;
    const Frame frame = makeFrame(station, plan.code, payload);
    if (!link.write(frame.data(), frame.count()).complete(kFrameSize)) return kCommFailure;

    uint8_t reply[kFrameSize] = {};
    if (!reads::whole(link, reply, kFrameSize, {plan.firstReads, kReadPauseMs})) return kCommFailure;
    rb.setHex(reply, kFrameSize);
    if (reply[0] == kReplyRejected) return kRejected;
    if (reply[0] != kReplyAccepted) return kCommFailure;
    if (plan.pauseMs) pause(plan.pauseMs);

    uint32_t records = 0;
    // Misses in a row: each record starts the count afresh.
    reads::Misses misses(kReadPauseMs);
    // Replies that are neither a record nor the end are skipped; a device
    // that sends nothing else would keep the loop (and its caller) forever.
    constexpr int kOtherRepliesLimit = 1000;
    int others = 0;
    bool ended = false, lineLost = false, cutShort = false;
    while (true) {
        std::memset(reply, 0, sizeof reply);
        if (!misses.whole(link, reply, kFrameSize, plan.missLimit - 1)) {
            // A closed connection brings nothing more: the misses are spent.
            if (link.closed()) break;
            // Bytes still waiting one pause after the last miss are a reply
            // that stopped part-way: no normal end, also where the end
            // reply is optional.
            pause(kReadPauseMs);
            cutShort = link.queued() > 0;
            break;
        }
        if (reply[0] == kReplyEnd) {
            ended = true;
            break;
        }
        if (reply[0] != kReplyRecord) {
            if (++others >= kOtherRepliesLimit) break;
            continue;
        }
        others = 0;
        Line line;
        formatRecordLine(reply, req.fieldA, line);
        if (!file.writeLine(line.c_str())) {
            // A record that cannot be stored must not be reported as
            // collected: stop here, keeping the lines already written.
            lineLost = true;
            break;
        }
        ++records;
        misses.reset();
    }
    // The device keeps its records until the host deletes them; the lines
    // are on stable storage before the read-out is reported.
    if (!lineLost && !file.commit()) lineLost = true;
    file.close();

    std::memset(rb.raw(), 0, Request::kSize);
    rb.setText(fileName);
    if (lineLost) return kFileNotCreated;
    if (!ended && (plan.endRequired || cutShort)) return kCommFailure;
    if (!ended || records == 0) return kSuccess;
    return recordsStatus(records);
}

}  // namespace orvi
