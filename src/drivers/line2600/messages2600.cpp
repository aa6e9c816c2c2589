// Line 2600: the display message tables (personal, common, day of year).
#include <cstring>

#include "drivers/line2600/commands.h"
#include "drivers/line2600/line2600.h"
#include "drivers/line2600/params.h"
#include "drivers/line2600/rows.h"

namespace orvi {

using namespace line2600;

namespace {

// A message number: the characters up to ';' (or the end), at most three,
// 1..limit.
bool messageNumber(std::string_view field, int limit, int& number) {
    uint64_t v = 0;
    // Three characters at most, and a value from 1 to limit: with limit 10, "10" passes, while "0"
    // and "11" fail.
    if (field.size() > 3 || !fields::unsignedField(field, 999, v) || v < 1 || v > static_cast<uint64_t>(limit)) return false;
    number = static_cast<int>(v);
    return true;
}

Status messageIndexPayload(const Request& rb, int limit, Frame& f) {
    int number = 0;
    if (!messageNumber(fields::Cursor(rb.textString()).next(), limit, number)) return kInvalidRequest;
    // The controller index is the number minus one, high byte first: 100 gives 0x00, 0x63.
    f.put(static_cast<uint8_t>((number - 1) >> 8));
    f.put(static_cast<uint8_t>(number - 1));
    return kSuccess;
}

// A message frame: address, LEN, command, the message's index, the
// frame's number within the message, 16 content bytes, the check byte.
constexpr size_t kMessageHead = 6;
// 6 head bytes, 16 content columns and 1 check byte must add up to the 23-byte frame.
static_assert(kMessageHead + kMessageColumns + 1 == kMessageFrameSize);

Frame messageFrame(uint8_t address, const Command& c, int index, int number) {
    Frame f;
    f.put(address);
    f.put(c.len);
    f.put(c.code);
    f.put16(static_cast<uint32_t>(index));
    // Frame number 0 carries the head fields; frames 1..3, or 0..3 for day messages, carry the
    // text lines.
    f.put(static_cast<uint8_t>(number));
    return f;
}

// Zeros after the content up to the check byte, then the check.
void sealMessage(Frame& f) {
    while (f.size() < kMessageFrameSize - 1) f.put(0);
    // Padding stops at 22 bytes, so the sealed frame is 23 bytes. A personal head (6 + 4 card + 8
    // digits as 4 bytes = 14) gets eight zeros.
    f.seal(kCheck);
}

// Four two-digit fields from the characters at pos.
void putFourFields(std::string_view text, size_t pos, Frame& f) {
    // Reads eight characters: pos, pos+2, pos+4, pos+6.
    for (int i = 0; i < 4; ++i) f.put(fields::twoDigits(text, pos + 2 * static_cast<size_t>(i)));
}

}  // namespace

namespace line2600 {
Status personalMessageNumber(const Request& rb, uint8_t, Frame& f) { return messageIndexPayload(rb, 100, f); }
Status commonMessageNumber(const Request& rb, uint8_t, Frame& f) { return messageIndexPayload(rb, 10, f); }
}  // namespace line2600

size_t Driver2600::layoutMessageLine(std::string_view text, size_t pos, int columns, bool skipReturns, uint8_t* out) {
    // Columns are filled with spaces first. Past the text, NUL bytes are placed, so trailing
    // columns become zero rather than space.
    std::memset(out, 0x20, static_cast<size_t>(columns));
    // Past the text's end the steps read NUL bytes.
    auto at = [&](size_t i) -> uint8_t { return i < text.size() ? static_cast<uint8_t>(text[i]) : 0; };
    int col = 0, doubleBytes = 0;
    bool odd = false;
    auto place = [&](uint8_t b) {
        if (col < columns) out[col] = b;
        ++col;
    };
    for (int step = 0; step < columns; ++step) {
        const uint8_t b = at(pos);
        // Bytes above 0x80 are treated as halves of double-byte characters; 0x80 itself counts as
        // single. odd tracks whether single bytes have left the column unaligned.
        if (b > 0x80) {
            if (odd) {
                // A blank keeps the character on an aligned column pair.
                ++col;
                // The skipped column uses up a step. Example: "A" followed by a double-byte
                // character puts A at column 0, leaves column 1 blank, and puts the pair at
                // columns 2–3.
                ++step;
                odd = false;
            }
            place(b);
            ++pos;
            ++doubleBytes;
        } else if (b == 0x0D && skipReturns) {
            // A return takes a step but no column, and it consumes two bytes.
            pos += 2;
        } else {
            place(b);
            odd = !odd;
            ++pos;
        }
    }
    // A lead byte without room for its second byte starts the next line.
    if (doubleBytes % 2) --pos;
    return pos;
}

Status Driver2600::writeMessageFrame(Link& link, const Frame& f) {
    if (!link.write(f.data(), f.count()).complete(f.count())) return kWriteIncomplete;
    // Each frame must get its acknowledgement and completion before the next one is built.
    return awaitCompletion(link);
}

Status Driver2600::DownLoadMsgEx(Request& rb) { return downloadMessage(rb, MessageTable::Personal, cmd::kDownLoadMsg); }
Status Driver2600::DownLoadCommMsgEx(Request& rb) {
    return downloadMessage(rb, MessageTable::Common, cmd::kDownLoadCommMsg);
}

Status Driver2600::downloadMessage(Request& rb, MessageTable table, const Command& c) {
    Link l = link(rb, kStartStationFirst.route);
    // The checks run and the text is parsed before connectLast, so a bad parameter fails before
    // anything is connected or written.
    if (Status s = beginOn(rb, l, kChecksStationFirst); s != kSuccess) return s;
    const bool personal = table == MessageTable::Personal;
    const std::string_view text = rb.textString();
    fields::Cursor cursor(text);
    int number = 0;
    if (!messageNumber(cursor.next(), personal ? 100 : 10, number)) return kInvalidRequest;

    Frame head = messageFrame(rb.address(), c, number - 1, 0);
    if (personal) {
        std::string_view cardField = cursor.next();
        uint64_t card = 0;
        // Only personal messages carry a card number: nine digits at most, up to 999999999, sent
        // in 32 bits.
        if (cardField.size() > 9 || !fields::unsignedField(cardField, 999999999, card)) return kInvalidRequest;
        head.put32(static_cast<uint32_t>(card));
    }
    putFourFields(text, cursor.pos(), head);
    sealMessage(head);
    // Eight digits and one separator precede the message text.
    const size_t textStart = cursor.pos() + 9;
    const std::string_view body = textStart < text.size() ? text.substr(textStart) : std::string_view{};

    if (Status s = connectLast(rb, l, kStartStationFirst); s != kSuccess) return s;
    // Any selection failure becomes kSelectFailed, and a failed head write becomes kCommFailure.
    if (select(rb, l) != kSuccess) return kSelectFailed;
    if (!l.write(head.data(), head.count()).complete(head.count())) return kCommFailure;
    if (Status s = awaitCompletion(l); s != kSuccess) {
        release(rb, l);
        return s;
    }
    // Only the common table pauses, both here and before each content frame.
    if (!personal) pause(5);
    size_t pos = 0;
    for (int n = 1; n <= 3; ++n) {
        Frame f = messageFrame(rb.address(), c, number - 1, n);
        uint8_t line[kMessageColumns];
        // Each line continues from where the previous one stopped; text beyond three lines of 16
        // columns is not sent.
        pos = layoutMessageLine(body, pos, kMessageColumns, true, line);
        f.put(line, kMessageColumns);
        sealMessage(f);
        if (!personal) pause(5);
        if (Status s = writeMessageFrame(l, f); s != kSuccess) {
            release(rb, l);
            return s;
        }
    }
    release(rb, l);
    return kSuccess;
}

Status Driver2600::DownLoadMsg365Ex(Request& rb) {
    Link l = link(rb, kStartStationFirst.route);
    if (Status s = beginOn(rb, l, kChecksStationFirst); s != kSuccess) return s;
    // The date is read as YYYYMMDD from characters 0..7; a dayOfYear result of 0 rejects the
    // request.
    const int year = static_cast<int>(boundedAtoi(rb.textSlice(0, 4).data(), rb.textSlice(0, 4).size()));
    const int month = static_cast<int>(boundedAtoi(rb.textSlice(4, 2).data(), 2));
    const int day = static_cast<int>(boundedAtoi(rb.textSlice(6, 2).data(), 2));
    const int yday = fields::dayOfYear(year, month, day);
    if (yday == 0) return kInvalidRequest;
    const std::string_view text = rb.textString();
    // The text starts at character 9, after the eight date characters and one more.
    const std::string_view body = text.size() > 9 ? text.substr(9) : std::string_view{};

    if (Status s = connectLast(rb, l, kStartStationFirst); s != kSuccess) return s;
    if (select(rb, l) != kSuccess) return kSelectFailed;
    size_t pos = 0;
    for (int n = 0; n <= 3; ++n) {
        // The index is the day of the year minus one, so day 1 becomes 0.
        Frame f = messageFrame(rb.address(), cmd::kDownLoadMsg365, yday - 1, n);
        uint8_t line[kMessageColumns];
        // The first frame's line starts two zero bytes in.
        if (n == 0) {
            f.put16(0);
            // Frame 0 carries two zero bytes and 14 columns, then frames 1..3 carry 16 each: 62
            // columns in all. Returns are skipped only in frame 0.
            pos = layoutMessageLine(body, pos, kMessageColumns - 2, true, line);
            f.put(line, kMessageColumns - 2);
        } else {
            pos = layoutMessageLine(body, pos, kMessageColumns, false, line);
            f.put(line, kMessageColumns);
        }
        sealMessage(f);
        if (Status s = writeMessageFrame(l, f); s != kSuccess) {
            release(rb, l);
            return s;
        }
        // The pause of 5 follows every frame, including the last, before the release.
        pause(5);
    }
    release(rb, l);
    return kSuccess;
}

Status Driver2600::DeleteMsgEx(Request& rb) { return run(rows::kDeleteMsg, rb); }
Status Driver2600::DeleteCommMsgEx(Request& rb) { return run(rows::kDeleteCommMsg, rb); }
Status Driver2600::DeleteAllMsgEx(Request& rb) { return run(rows::kDeleteAllMsg, rb); }
Status Driver2600::DeleteAllCommMsgEx(Request& rb) { return run(rows::kDeleteAllCommMsg, rb); }
Status Driver2600::DeleteMsg365Ex(Request& rb) { return run(rows::kDeleteMsg365, rb); }

}  // namespace orvi
