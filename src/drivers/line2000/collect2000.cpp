// Record collection of line 2000: the collect frame, the accepting reply,
// then record replies (91) until the end reply (92).
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/line2000/commands.h"
#include "drivers/line2000/frame.h"
#include "transport/record_file.h"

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
    for (size_t i = 0; i < 3; ++i) out.pairs[i] = pairAt(rb, pairsAt + 2 * i);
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
void formatRecordLine(const uint8_t* reply, const std::string& fieldA, char* line) {
    char* p = line;
    *p++ = '9';
    *p++ = '1';
    for (int i = 1; i <= 7; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02u", static_cast<unsigned>(reply[i]));
        *p++ = digits[0];
        *p++ = digits[1];
    }
    std::memcpy(p, fieldA.data(), fieldA.size());
    p += fieldA.size();
    *p++ = '\n';
    *p = '\0';
}

}  // namespace

Status Driver2000::collect(const CollectPlan& plan, Request& rb) {
    TcpScope tcp(*this);
    int port = 0;
    uint8_t station = 0;
    if (Status s = prologue(rb, plan.link, tcp, port, station)) return s;

    CollectText req;
    if (!parseCollectText(rb, req)) return kInvalidRequest;
    const std::string fileName = req.fileName.empty() ? defaultRecordFileName() : req.fileName;

    RecordFileWriter file;
    if (!file.open(fileName)) return kFileNotCreated;

    uint8_t payload[kPayloadSize] = {};
    size_t k = 0;
    for (char c : req.fieldA) payload[k++] = digitValue(c);
    for (uint8_t pair : req.pairs) payload[k++] = pair;
    const Frame frame = makeFrame(station, plan.code, payload);
    if (writeBytes(port, frame.bytes, kFrameSize) != kFrameSize) return kCommFailure;

    uint8_t reply[kFrameSize] = {};
    if (!readReply(port, reply, kFrameSize, plan.firstReads, kReadPauseMs)) return kCommFailure;
    rb.setHex(reply, kFrameSize);
    if (reply[0] == kReplyRejected) return kRejected;
    if (reply[0] != kReplyAccepted) return kCommFailure;
    if (plan.pauseMs) pause(plan.pauseMs);

    uint32_t records = 0;
    int misses = 0;
    // Replies that are neither a record nor the end are skipped; a device
    // that sends nothing else would keep the loop (and its caller) forever.
    constexpr int kOtherRepliesLimit = 1000;
    int others = 0;
    bool ended = false, lineLost = false;
    char line[2 + 14 + kMaxFieldA + 2];
    while (true) {
        std::memset(reply, 0, sizeof reply);
        if (readBytes(port, reply, kFrameSize) != kFrameSize) {
            pause(kReadPauseMs);
            if (++misses >= plan.missLimit) break;
            continue;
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
        formatRecordLine(reply, req.fieldA, line);
        if (!file.writeLine(line)) {
            // A record that cannot be stored must not be reported as
            // collected: stop here, keeping the lines already written.
            lineLost = true;
            break;
        }
        ++records;
        misses = 0;
    }
    file.close();

    std::memset(rb.raw(), 0, Request::kSize);
    rb.setText(fileName);
    if (lineLost) return kFileNotCreated;
    if (!ended && plan.endRequired) return kCommFailure;
    if (!ended || records == 0) return kSuccess;
    return recordsStatus(records);
}

}  // namespace orvi
