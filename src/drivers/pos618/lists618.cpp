// Terminal 618: loading, deleting and reading the data lists (blocked
// cards, menu prices, time slots, rates, keys, passwords, type, ration,
// limits, expenditure).
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "drivers/pos618/commands.h"
#include "drivers/pos618/pos618.h"
#include "drivers/pos618/text_list.h"

namespace orvi {

using namespace pos618;

namespace {

int32_t signed32(const uint8_t* b) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                                static_cast<uint32_t>(b[2]) << 8 | b[3]);
}

}  // namespace

Status Driver618::startRead(Request& rb, Link& link, uint8_t code, bool collecting) {
    Frame f = frameOf(rb.address(), code);
    seal(f);
    if (Status s = send(link, f.data(), f.count()); s != kSuccess) return s;
    uint8_t reply = 0;
    const Status s = readTerminalReply(link, rb.address(), &reply);
    return s == kSuccess ? s : refusal(rb, s, reply, collecting);
}

bool Driver618::openNamedFile(const Request& rb, RecordFileWriter& file) {
    const std::string_view t = rb.textString();
    size_t n = 0;
    while (n < t.size() && n < 255 && t[n] != ';') ++n;
    return n > 0 && file.open(std::string(t.substr(0, n)));
}

// --- loading and deleting ----------------------------------------------------------

Status Driver618::DownloadBlackListEx(Request& rb) { return command(rows::kDownloadBlackList, rb); }
Status Driver618::DownloadBlackList1Ex(Request& rb) { return command(rows::kDownloadBlackList1, rb); }
Status Driver618::DelBlackListEx(Request& rb) { return command(rows::kDelBlackList, rb); }
Status Driver618::DelAllBlackListEx(Request& rb) { return command(rows::kDelAllBlackList, rb); }
Status Driver618::DownloadMenuPriceEx(Request& rb) { return command(rows::kDownloadMenuPrice, rb); }
Status Driver618::DownloadTimeEx(Request& rb) { return command(rows::kDownloadTime, rb); }
Status Driver618::SetRateEx(Request& rb) { return command(rows::kSetRate, rb); }
Status Driver618::DownloadPwdEx(Request& rb) { return command(rows::kDownloadPwd, rb); }
Status Driver618::SetAdminPwdEx(Request& rb) { return command(rows::kSetAdminPwd, rb); }
Status Driver618::SetTypeEx(Request& rb) { return command(rows::kSetType, rb); }
Status Driver618::SetRationEx(Request& rb) { return command(rows::kSetRation, rb); }
Status Driver618::SetUpperlimitEx(Request& rb) { return command(rows::kSetUpperlimit, rb); }
Status Driver618::SetUpperlimitOfDayEx(Request& rb) { return command(rows::kSetUpperlimitOfDay, rb); }

// --- reading ---------------------------------------------------------------------------

Status Driver618::UploadTimeEx(Request& rb) { return readFixedList(rb, FixedList::Time); }
Status Driver618::UploadMenuPriceEx(Request& rb) { return readFixedList(rb, FixedList::MenuPrice); }

Status Driver618::readFixedList(Request& rb, FixedList which) {
    const bool time = which == FixedList::Time;
    const uint8_t code = time ? cmd::kUploadTime : cmd::kUploadMenuPrice;
    const int count = time ? kTimeSlots : kMenuEntries;
    const uint8_t address = rb.address();
    Link l = perCall(rb);
    if (Status s = checkRoute(rb, l); s != kSuccess) return s;
    if (Status s = connect(rb, l); s != kSuccess) return s;
    if (Status s = startRead(rb, l, code); s != kSuccess) return s;
    TextList list(rb);
    for (int i = 0; i < count; ++i) {
        uint8_t p[kTimePacket] = {};
        if (Status s = readPacket(l, address, p, kTimePacket); s != kSuccess) return s;
        if (p[3] != code) {
            if (!time) sendAnswer(l, address, false);
            return kCommFailure;
        }
        char entry[40];
        if (time)
            std::snprintf(entry, sizeof entry, "%02x;%02x:%02x;%02x:%02x;|", p[4], p[5], p[6], p[7], p[8]);
        else
            std::snprintf(entry, sizeof entry, "%02u;%06d;|", static_cast<unsigned>(p[4]), signed32(p + 5));
        list.add(entry);
        sendAnswer(l, address, true);
    }
    return kSuccess;
}

Status Driver618::UploadRateEx(Request& rb) {
    const uint8_t address = rb.address();
    Link l = perCall(rb);
    if (Status s = checkRoute(rb, l); s != kSuccess) return s;
    if (Status s = connect(rb, l); s != kSuccess) return s;
    if (Status s = startRead(rb, l, cmd::kUploadRate); s != kSuccess) return s;
    TextList list(rb);
    // After a rejection the terminal may send the same entry again or the
    // next one, and no packet tells which: the list is then not known to
    // be complete.
    bool rejected = false;
    for (int packets = 0; packets < kRateEntries; ++packets) {
        uint8_t p[kRatePacket] = {};
        if (Status s = readPacket(l, address, p, kRatePacket); s != kSuccess) return s;
        // Another code ends the list.
        if (p[3] != cmd::kUploadRate) break;
        if (p[20] != kFrameCheck(p, 20)) {
            sendAnswerAndRead(l, address, false);
            rejected = true;
            continue;
        }
        char entry[80];
        std::snprintf(entry, sizeof entry, "%02u;%03u;%03u;%06d;%06d;%06u;|", static_cast<unsigned>(p[4]),
                      static_cast<unsigned>(p[5]), static_cast<unsigned>(p[6]), signed32(p + 7), signed32(p + 11),
                      static_cast<unsigned>(p[15] << 8 | p[16]));
        list.add(entry);
        sendAnswer(l, address, true);
    }
    return rejected ? kCommFailure : kSuccess;
}

Status Driver618::UploadExpenditureEx(Request& rb) {
    const uint8_t address = rb.address();
    Link l = perCall(rb);
    if (Status s = checkRoute(rb, l); s != kSuccess) return s;
    if (Status s = connect(rb, l); s != kSuccess) return s;
    if (Status s = startRead(rb, l, cmd::kUploadExpenditure); s != kSuccess) {
        if (l.usable()) sendAnswerAndRead(l, address, false);
        return s;
    }
    uint8_t p[kExpenditurePacket] = {};
    Status s = readPacket(l, address, p, kExpenditurePacket);
    if (s == kSuccess && p[3] != cmd::kUploadExpenditure) s = kCommFailure;
    if (s != kSuccess) {
        sendAnswerAndRead(l, address, false);
        return s;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d;", signed32(p + 4));
    rb.setText(text);
    sendAnswerAndRead(l, address, true);
    return kSuccess;
}

Status Driver618::UploadAllBlackListEx(Request& rb) {
    const uint8_t address = rb.address();
    Link l = perCall(rb);
    if (Status s = checkRoute(rb, l); s != kSuccess) return s;
    // The file is made once the converter is connected: a link that fails
    // leaves an existing file of the name as it was.
    if (Status s = connect(rb, l); s != kSuccess) return s;
    RecordFileWriter file;
    if (!openNamedFile(rb, file)) return kFileNotCreated;
    if (Status s = startRead(rb, l, cmd::kUploadAllBlackList); s != kSuccess) return s;
    // A rejected packet may be sent again or followed by the next card:
    // the list is then not known to be complete.
    int rejected = 0;
    bool anyRejected = false;
    // One packet per blocked card; the list cannot be longer than the
    // terminal's 16-bit pointers reach.
    for (long packets = 0; packets <= 0xFFFF + kPacketFailuresInARow; ++packets) {
        uint8_t p[kBlackListPacket] = {};
        if (Status s = readPacket(l, address, p, kBlackListPacket); s != kSuccess) return s;
        // A foreign code cuts the list short.
        if (p[3] != cmd::kUploadAllBlackList) {
            sendAnswer(l, address, false);
            return kCommFailure;
        }
        // The check comes first: a damaged packet is never taken for the end.
        if (p[8] != kFrameCheck(p, 8)) {
            sendAnswerAndRead(l, address, false);
            anyRejected = true;
            if (++rejected >= kPacketFailuresInARow) return kCommFailure;
            continue;
        }
        rejected = 0;
        if (p[4] == 0 && p[5] == 0 && p[6] == 0 && p[7] == 0) {
            sendAnswer(l, address, true);
            return anyRejected ? kCommFailure : kSuccess;
        }
        char line[12];
        std::snprintf(line, sizeof line, "%02X%02X%02X%02X\n", p[4], p[5], p[6], p[7]);
        // Acknowledged only once the line is on stable storage.
        if (!file.writeLine(line) || !file.commit()) return kFileNotCreated;
        sendAnswer(l, address, true);
    }
    return kCommFailure;
}

Status Driver618::UploadBlackList25Ex(Request& rb) {
    const uint8_t address = rb.address();
    Link l = perCall(rb);
    if (Status s = checkRoute(rb, l); s != kSuccess) return s;
    if (Status s = connect(rb, l); s != kSuccess) return s;
    if (Status s = startRead(rb, l, cmd::kUploadBlackList25, true); s != kSuccess) return s;
    uint8_t head[kReplySize] = {};
    if (!reads::whole(l, head, kReplySize, {kReplyAttempts, kAttemptPauseMs})) return kNoDeviceReply;
    if (Status s = judgeHead(head, address); s != kSuccess) return s;
    const int n = head[3];
    rb.clearText();
    constexpr int kFit = (static_cast<int>(Request::kTextSize) - 1) / kItemText;  // 113
    int k = 0;
    for (; k < n; ++k) {
        uint8_t item[kItemSize] = {};
        if (!reads::whole(l, item, kItemSize, {1, 0})) break;
        if (item[4] != kSumCheck(item, 4)) break;
        if (k < kFit)
            std::snprintf(rb.text() + kItemText * k, kItemText + 1, "%02X%02X%02X%02X;", item[0], item[1], item[2],
                          item[3]);
    }
    // Items that do not fit the text would be released without reaching
    // the host: the batch is refused like an incomplete one.
    if (k < n || n > kFit) {
        sendAnswerAndRead(l, address, false);
        return kCommFailure;
    }
    sendAnswerAndRead(l, address, true);
    return recordsStatus(static_cast<uint32_t>(n));
}

}  // namespace orvi
