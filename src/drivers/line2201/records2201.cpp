// Line 2201: record and registration read-outs into text files, the
// record count, and the lines of the three types.
#include <cstdio>
#include <string>

#include "drivers/line2201/rows.h"
#include "kit/address_step.h"
#include "kit/record_lines.h"

namespace orvi {

using namespace line2201;

namespace line2201 {

namespace {

// A byte of a text field as it goes into a line: NUL, line feed and
// carriage return would cut the line or split it, so they become spaces.
char lineChar(uint8_t b) { return b == 0x00 || b == 0x0A || b == 0x0D ? ' ' : static_cast<char>(b); }

int hexBytes(char* out, const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) std::snprintf(out + 2 * i, 3, "%02x", b[i]);
    return 2 * n;
}

uint32_t word32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

}  // namespace

void recordLine2201(const uint8_t* r, uint8_t station, char* line) {
    int n = hexBytes(line, r, 10);
    std::snprintf(line + n, 64 - static_cast<size_t>(n), "%03d\n", station);
}

void recordLine2700(const uint8_t* r, uint8_t station, char* line) {
    int n = hexBytes(line, r, 11);
    std::snprintf(line + n, 64 - static_cast<size_t>(n), "%03d\n", station);
}

void recordLine100(const uint8_t* r, uint8_t station, char* line) {
    const unsigned date = static_cast<unsigned>(r[4] << 8 | r[5]);
    const unsigned time = static_cast<unsigned>(r[6] << 8 | r[7]);
    // The year keeps its two digits (a year above 99 would widen the line).
    std::snprintf(line, 64, "%08x%02u%02u%02u%02u%02u%02u%03d\n", word32(r), (date >> 9) % 100, (date >> 5) & 0x0F,
                  date & 0x1F, time >> 11, (time >> 5) & 0x3F, 2 * (time & 0x1F), station);
}

void registrationLine2201(const uint8_t* r, uint8_t, char* line) {
    int n = std::snprintf(line, 64, "%08x;", word32(r));
    for (int i = 4; i < 10; ++i) line[n++] = lineChar(r[i]);
    line[n++] = ';';
    line[n++] = lineChar(static_cast<uint8_t>('0' + r[10]));
    line[n++] = ';';
    for (int i = 11; i < 19; ++i) line[n++] = lineChar(r[i]);
    line[n++] = '\n';
    line[n] = '\0';
}

void registrationLine2700(const uint8_t* r, uint8_t, char* line) {
    const bool unset = r[10] == 0xFF;
    int n = std::snprintf(line, 64, "%08x;%02x%02x%02x;%c;", word32(r), r[4], r[5], r[6],
                          unset ? '0' : static_cast<char>('0' + (r[10] >> 4)));
    for (int i = 11; i < 19; ++i) line[n++] = r[i] == 0xFF ? ' ' : lineChar(r[i]);
    n += std::snprintf(line + n, 64 - static_cast<size_t>(n), ";%02d;", unset ? 0 : r[10] & 0x0F);
    for (int i = 7; i < 10; ++i) line[n++] = r[i] == 0xFF ? 'f' : lineChar(static_cast<uint8_t>('0' + r[i]));
    line[n++] = '\n';
    line[n] = '\0';
}

void registrationLine100(const uint8_t* r, uint8_t, char* line) {
    int n = std::snprintf(line, 64, "%08x;%02X%02X%02X;", word32(r), r[4], r[5], r[6]);
    line[n++] = lineChar(static_cast<uint8_t>('0' + r[7]));
    line[n++] = ';';
    for (int i = 8; i < 16; ++i) line[n++] = lineChar(r[i]);
    line[n++] = '\n';
    line[n] = '\0';
}

}  // namespace line2201

namespace {

// clang-format off
// A reply read whole is covered by its own check byte; a record's last
// byte is then not examined (type 2700 prints it as data).
constexpr Layout kRecords2201      {0xFB, 11, true,  recordLine2201};
constexpr Layout kRecords2201Whole {0xFD, 11, false, recordLine2201};
constexpr Layout kRecords2700      {0xFD, 11, false, recordLine2700};
constexpr Layout kRecords100       {0xFD, 8,  false, recordLine100};
constexpr Layout kRegs2201         {0xB8, 20, true,  registrationLine2201};
constexpr Layout kRegs2700         {0xB8, 20, true,  registrationLine2700};
constexpr Layout kRegs100          {0xB8, 16, false, registrationLine100};
// clang-format on

constexpr uint8_t kCollect20 = 0xFD;
constexpr uint8_t kCollectAll = 0xFC;
constexpr uint8_t kRecordCount = 0xB5;
constexpr int kHeadLimitRegs = 5000;
constexpr int kItemLimitRegs = 100;
constexpr int kCountLimit = 100;
// The pause before the body of a long reply: over TCP only.
constexpr ByRoute<uint32_t> kBodyPauseMs{.serial = 0, .converter = 10};

// The record file of a read-out: the text up to its first ';' (at most 255
// characters); the local time when the text begins with ';'. An empty text
// names no file.
bool openRecordFile(const Request& rb, RecordFileWriter& file) {
    if (rb.textString().empty()) return false;
    return file.openOrDefault(recordFileNameUpToSeparator(rb)) != 0;
}

}  // namespace

const Layout& Driver2201::recordLayout() const { return kRecords2201Whole; }
const Layout& Driver2201::registrationLayout() const { return kRegs2201; }
const Layout& Driver2700::recordLayout() const { return kRecords2700; }
const Layout& Driver2700::registrationLayout() const { return kRegs2700; }
const Layout& Driver100::recordLayout() const { return kRecords100; }
const Layout& Driver100::registrationLayout() const { return kRegs100; }

namespace {

// The head of a long reply: station, letter, the command echoed, and a
// length that holds a whole number of items and the check byte. 105, 104
// (another station, letter or a malformed length) or 100 (a refusal).
Status checkHead(const uint8_t* head, uint8_t address, uint8_t letter, uint8_t command, int itemSize) {
    if (head[0] != address || head[1] != letter) return kInvalidRequest;
    if (head[3] != command) return kCommFailure;
    if (head[2] == 0 || (head[2] - 1) % itemSize != 0) return kInvalidRequest;
    return kSuccess;
}

}  // namespace

// Records one by one on a per-call link (Collect).
Status Driver2201::collectOne(Request& rb, const Layout& layout, int limit) {
    Link l = link(rb, RouteRule::DottedQuad);
    if (Status s = open(rb, l); s != kSuccess) return s;
    const uint8_t address = rb.address();
    Frame f = makeFrame(address, 9, layout.command);
    collectWindow(rb, f);
    f.seal(kCheck);
    // The file first: a read-out that cannot be stored is not started.
    RecordFileWriter file;
    if (!openRecordFile(rb, file)) return kFileNotCreated;
    if (Status s = address_step::sendFrame(l, f.data(), f.size(), kWriteIncomplete); s != kSuccess)
        return s;

    reads::Misses misses(kAttemptPauseMs);
    uint8_t head[kHead];
    if (!misses.whole(l, head, kHead, limit)) return kNoDeviceReply;
    if (Status s = checkHead(head, address, familyLetter_, layout.command, layout.itemSize); s != kSuccess) return s;
    const int n = (head[2] - 1) / layout.itemSize;
    uint8_t whole = kCheck(head, kHead);
    for (int k = 0; k < n; ++k) {
        uint8_t item[32];
        if (!misses.whole(l, item, layout.itemSize, limit)) return kNoDeviceReply;
        if (layout.itemCheck && item[layout.itemSize - 1] != kCheck(item, static_cast<size_t>(layout.itemSize - 1)))
            return kCheckError;
        whole ^= kCheck(item, static_cast<size_t>(layout.itemSize));
        char line[64];
        layout.format(item, address, line);
        if (!file.writeLine(line)) return kFileNotCreated;
    }
    // The reply's own check byte confirms the whole before anything is
    // released.
    uint8_t check = 0;
    if (!misses.whole(l, &check, 1, limit)) return kNoDeviceReply;
    if (check != whole) return kCheckError;
    if (!file.commit()) return kFileNotCreated;
    file.close();
    if (sendAck(l, address) != kSuccess) return kWriteIncomplete;
    return recordsStatus(static_cast<uint32_t>(n));
}

// The records in one piece on the standing link (Collect20, CollectAll).
Status Driver2201::collectWhole(Request& rb, const Layout& layout, int limit) {
    Link l = link(rb, RouteRule::Standing);
    if (Status s = open(rb, l); s != kSuccess) return s;
    const uint8_t address = rb.address();
    Frame f = makeFrame(address, 1, layout.command);
    f.seal(kCheck);
    const size_t size = f.size();
    RecordFileWriter file;
    if (!openRecordFile(rb, file)) return kFileNotCreated;
    l.discardPending();
    Status s = address_step::sendAddressed(l, f.data(), size, kWriteIncomplete);
    if (s != kSuccess) return s;

    reads::Misses misses(kAttemptPauseMs);
    uint8_t reply[kHead + 256];
    if (!misses.whole(l, reply, kHead, limit)) return kNoDeviceReply;
    s = checkHead(reply, address, familyLetter_, layout.command, layout.itemSize);
    if (s == kSuccess) {
        const int len = reply[2];
        if (const uint32_t ms = l.pick(kBodyPauseMs)) pause(ms);
        if (!misses.whole(l, reply + kHead, len, limit)) {
            s = kNoDeviceReply;
        } else if (reply[kHead + len - 1] != kCheck(reply, static_cast<size_t>(kHead + len - 1))) {
            s = kCheckError;
        } else {
            const int n = (len - 1) / layout.itemSize;
            for (int k = 0; k < n && s == kSuccess; ++k) {
                char line[64];
                layout.format(reply + kHead + k * layout.itemSize, address, line);
                if (!file.writeLine(line)) s = kFileNotCreated;
            }
            if (s == kSuccess && !file.commit()) s = kFileNotCreated;
            if (s == kSuccess) {
                file.close();
                if (sendAck(l, address) != kSuccess) return kWriteIncomplete;
                return recordsStatus(static_cast<uint32_t>(n));
            }
        }
    }
    l.drain(kDrainReads);
    return s;
}

// Registrations one by one on the standing link (GetRegInfoEx).
Status Driver2201::regInfo(Request& rb, const Layout& layout) {
    Link l = link(rb, RouteRule::Standing);
    if (Status s = open(rb, l); s != kSuccess) return s;
    RecordFileWriter file;
    if (!openRecordFile(rb, file)) {
        // Ends the standing link (a serial port stays as it is).
        l.close();
        return kFileNotCreated;
    }
    const uint8_t address = rb.address();
    Frame f = makeFrame(address, 1, layout.command);
    f.seal(kCheck);
    const size_t size = f.size();
    l.discardPending();
    Status s = address_step::sendAddressed(l, f.data(), size, kWriteIncomplete);
    if (s != kSuccess) return s;

    reads::Misses misses(kAttemptPauseMs);
    uint8_t head[kHead];
    if (!misses.whole(l, head, kHead, kHeadLimitRegs)) return kNoDeviceReply;
    s = checkHead(head, address, familyLetter_, layout.command, layout.itemSize);
    const int n = s == kSuccess ? (head[2] - 1) / layout.itemSize : 0;
    uint8_t whole = kCheck(head, kHead);
    // A registration with its own check byte is written once it checks;
    // one without waits for the reply's check byte.
    std::string held;
    for (int k = 0; k < n && s == kSuccess; ++k) {
        uint8_t item[32];
        if (!misses.whole(l, item, layout.itemSize, kItemLimitRegs)) return kNoDeviceReply;
        if (layout.itemCheck && item[layout.itemSize - 1] != kCheck(item, static_cast<size_t>(layout.itemSize - 1))) {
            s = kCheckError;
            break;
        }
        whole ^= kCheck(item, static_cast<size_t>(layout.itemSize));
        char line[64];
        layout.format(item, address, line);
        if (!layout.itemCheck) held += line;
        else if (!file.writeLine(line)) s = kFileNotCreated;
    }
    if (s == kSuccess) {
        uint8_t check = 0;
        if (!misses.whole(l, &check, 1, kItemLimitRegs)) return kNoDeviceReply;
        if (check != whole) s = kCheckError;
    }
    if (s == kSuccess && !held.empty() && !file.writeLine(held.c_str())) s = kFileNotCreated;
    if (s == kSuccess && !file.commit()) s = kFileNotCreated;
    if (s != kSuccess) {
        l.drain(kDrainReads);
        return s;
    }
    file.close();
    if (sendAck(l, address) != kSuccess) return kWriteIncomplete;
    return recordsStatus(static_cast<uint32_t>(n));
}

Status Driver2201::Collect(Request& rb) {
    return collectOne(rb, kRecords2201, 200 * workMode_.load() + 100);
}

Status Driver2201::Collect20(Request& rb) {
    Layout layout = recordLayout();
    layout.command = kCollect20;
    return collectWhole(rb, layout, recordLimit());
}

Status Driver2201::CollectAll(Request& rb) {
    Layout layout = recordLayout();
    layout.command = kCollectAll;
    return collectWhole(rb, layout, recordLimit());
}

Status Driver2201::GetRegInfoEx(Request& rb) { return regInfo(rb, registrationLayout()); }

Status Driver2201::GetNewRecordCount(Request& rb) {
    Link l = link(rb, RouteRule::DottedQuad);
    if (Status s = open(rb, l); s != kSuccess) return s;
    const uint8_t address = rb.address();
    Frame f = makeFrame(address, 1, kRecordCount);
    f.seal(kCheck);
    if (Status s = address_step::sendFrame(l, f.data(), f.size(), kWriteIncomplete); s != kSuccess)
        return s;
    reads::Misses misses(kAttemptPauseMs);
    uint8_t reply[kHead + 3];
    if (!misses.whole(l, reply, kHead, kCountLimit)) return kNoDeviceReply;
    if (reply[0] != address || reply[1] != familyLetter_) return kInvalidRequest;
    if (reply[3] != kRecordCount) return kCommFailure;
    if (!misses.whole(l, reply + kHead, 3, kCountLimit)) return kNoDeviceReply;
    if (reply[6] != kCheck(reply, 6)) return kCheckError;
    const unsigned count = static_cast<unsigned>(reply[5] << 8 | reply[4]);
    char text[8];
    std::snprintf(text, sizeof text, "%05u", count);
    rb.setText(text);
    return kSuccess;
}

}  // namespace orvi
