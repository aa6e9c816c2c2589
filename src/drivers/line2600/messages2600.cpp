// Line 2600: the display message tables (personal, common, day of year).
#include <cstring>

#include "drivers/line2600/commands.h"
#include "drivers/line2600/line2600.h"
#include "drivers/line2600/params.h"

namespace orvi {

using namespace line2600;

namespace line2600 {

int dayOfYear(int year, int month, int day) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    auto length = [&](int m) { return kDays[m - 1] + (m == 2 && leap ? 1 : 0); };
    if (day > length(month)) return 0;
    int n = day;
    for (int m = 1; m < month; ++m) n += length(m);
    return n;
}

}  // namespace line2600

namespace {

// A message number: the characters up to ';' (or the end), at most three,
// 1..limit.
bool messageNumber(std::string_view field, int limit, int& number) {
    uint64_t v = 0;
    if (field.size() > 3 || !unsignedField(field, 999, v) || v < 1 || v > static_cast<uint64_t>(limit)) return false;
    number = static_cast<int>(v);
    return true;
}

Status indexPayload(const Request& rb, int limit, Driver2600::Frame& f) {
    int number = 0;
    if (!messageNumber(FieldCursor(rb.textString()).next(), limit, number)) return kInvalidRequest;
    f.put(static_cast<uint8_t>((number - 1) >> 8));
    f.put(static_cast<uint8_t>(number - 1));
    return kSuccess;
}

// The 23-byte message frame; bytes 6..21 are filled by the caller.
void startMessageFrame(uint8_t* frame, uint8_t address, const Command& c, int index, int number) {
    std::memset(frame, 0, kMessageFrameSize);
    frame[0] = address;
    frame[1] = c.len;
    frame[2] = c.code;
    frame[3] = static_cast<uint8_t>(index >> 8);
    frame[4] = static_cast<uint8_t>(index);
    frame[5] = static_cast<uint8_t>(number);
}

// Four two-digit fields from the characters at pos.
void fourFields(std::string_view text, size_t pos, uint8_t* out) {
    for (int i = 0; i < 4; ++i) {
        size_t p = pos + 2 * static_cast<size_t>(i);
        std::string_view s = p < text.size() ? text.substr(p, 2) : std::string_view{};
        out[i] = static_cast<uint8_t>(boundedAtoi(s.data(), s.size()) & 0xFF);
    }
}

}  // namespace

size_t Driver2600::layoutMessageLine(std::string_view text, size_t pos, int columns, bool skipReturns, uint8_t* out) {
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
        if (b > 0x80) {
            if (odd) {
                // A blank keeps the character on an aligned column pair.
                ++col;
                ++step;
                odd = false;
            }
            place(b);
            ++pos;
            ++doubleBytes;
        } else if (b == 0x0D && skipReturns) {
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

Status Driver2600::writeMessageFrame(int port, Request& rb, const uint8_t* frame) {
    if (writeBytes(port, frame, kMessageFrameSize) != kMessageFrameSize) return kWriteIncomplete;
    return awaitCompletion(rb);
}

Status Driver2600::DownLoadMsgEx(Request& rb) { return downloadMessage(rb, MessageTable::Personal, cmd::kDownLoadMsg); }
Status Driver2600::DownLoadCommMsgEx(Request& rb) {
    return downloadMessage(rb, MessageTable::Common, cmd::kDownLoadCommMsg);
}

Status Driver2600::downloadMessage(Request& rb, MessageTable table, const Command& c) {
    Target t;
    if (Status s = target(rb, Via::Request, t, Order::AddressFirst); s != kSuccess) return s;
    const bool personal = table == MessageTable::Personal;
    const std::string_view text = rb.textString();
    FieldCursor fields(text);
    int number = 0;
    if (!messageNumber(fields.next(), personal ? 100 : 10, number)) return kInvalidRequest;

    uint8_t frame[kMessageFrameSize];
    startMessageFrame(frame, t.address, c, number - 1, 0);
    if (personal) {
        std::string_view cardField = fields.next();
        uint64_t card = 0;
        if (cardField.size() > 9 || !unsignedField(cardField, 999999999, card)) return kInvalidRequest;
        frame[6] = static_cast<uint8_t>(card >> 24);
        frame[7] = static_cast<uint8_t>(card >> 16);
        frame[8] = static_cast<uint8_t>(card >> 8);
        frame[9] = static_cast<uint8_t>(card);
        fourFields(text, fields.pos(), frame + 10);
    } else {
        fourFields(text, fields.pos(), frame + 6);
    }
    frame[22] = sumChecksum(frame, 21);
    // Eight digits and one separator precede the message text.
    const size_t textStart = fields.pos() + 9;
    const std::string_view body = textStart < text.size() ? text.substr(textStart) : std::string_view{};

    TcpScope link(*this);
    if (t.tcp && !link.connect(rb, true)) return kCommFailure;
    if (Startup(rb) != kSuccess) return kSelectFailed;
    if (writeBytes(t.port, frame, kMessageFrameSize) != kMessageFrameSize) return kCommFailure;
    if (Status s = awaitCompletion(rb); s != kSuccess) {
        Stopx(rb);
        return s;
    }
    if (!personal) pause(5);
    size_t pos = 0;
    for (int n = 1; n <= 3; ++n) {
        startMessageFrame(frame, t.address, c, number - 1, n);
        pos = layoutMessageLine(body, pos, kMessageColumns, true, frame + 6);
        frame[22] = sumChecksum(frame, 21);
        if (!personal) pause(5);
        if (Status s = writeMessageFrame(t.port, rb, frame); s != kSuccess) {
            Stopx(rb);
            return s;
        }
    }
    Stopx(rb);
    return kSuccess;
}

Status Driver2600::DownLoadMsg365Ex(Request& rb) {
    Target t;
    if (Status s = target(rb, Via::Request, t, Order::AddressFirst); s != kSuccess) return s;
    const int year = static_cast<int>(boundedAtoi(rb.textSlice(0, 4).data(), rb.textSlice(0, 4).size()));
    const int month = static_cast<int>(boundedAtoi(rb.textSlice(4, 2).data(), 2));
    const int day = static_cast<int>(boundedAtoi(rb.textSlice(6, 2).data(), 2));
    const int yday = dayOfYear(year, month, day);
    if (yday == 0) return kInvalidRequest;
    const std::string_view text = rb.textString();
    const std::string_view body = text.size() > 9 ? text.substr(9) : std::string_view{};

    TcpScope link(*this);
    if (t.tcp && !link.connect(rb, true)) return kCommFailure;
    if (Startup(rb) != kSuccess) return kSelectFailed;
    uint8_t frame[kMessageFrameSize];
    size_t pos = 0;
    for (int n = 0; n <= 3; ++n) {
        startMessageFrame(frame, t.address, cmd::kDownLoadMsg365, yday - 1, n);
        if (n == 0)
            pos = layoutMessageLine(body, pos, kMessageColumns - 2, true, frame + 8);
        else
            pos = layoutMessageLine(body, pos, kMessageColumns, false, frame + 6);
        frame[22] = sumChecksum(frame, 21);
        if (Status s = writeMessageFrame(t.port, rb, frame); s != kSuccess) {
            Stopx(rb);
            return s;
        }
        pause(5);
    }
    Stopx(rb);
    return kSuccess;
}

Status Driver2600::DeleteMsgEx(Request& rb) {
    return commandExchange(rb, cmd::kDeleteMsg,
                           [](const Request& r, uint8_t, Frame& f) { return indexPayload(r, 100, f); });
}
Status Driver2600::DeleteCommMsgEx(Request& rb) {
    return commandExchange(rb, cmd::kDeleteCommMsg,
                           [](const Request& r, uint8_t, Frame& f) { return indexPayload(r, 10, f); });
}
Status Driver2600::DeleteAllMsgEx(Request& rb) { return commandExchange(rb, cmd::kDeleteAllMsg, noPayload); }
Status Driver2600::DeleteAllCommMsgEx(Request& rb) { return commandExchange(rb, cmd::kDeleteAllCommMsg, noPayload); }
Status Driver2600::DeleteMsg365Ex(Request& rb) { return commandExchange(rb, cmd::kDeleteMsg365, noPayload); }

}  // namespace orvi
