// Line 5400: registered cards, the blacklist and the card records.
#include <cstdio>
#include <string>

#include "drivers/line5400/line5400.h"
#include "drivers/line5400/rows.h"
#include "kit/codecs.h"
#include "transport/record_file.h"

namespace orvi {

using namespace line5400;

namespace line5400 {

namespace {

// A card number: the field must hold digits (an empty field is not card 0).
bool card(std::string_view field, uint32_t& number) {
    // decimal reports through digits whether any digit was read. So "" or "x" fails here, while
    // "0" gives card 0. Text after the digits is ignored ("12ab" is card 12), and the 64-bit value
    // is cut to its low 32 bits.
    bool digits = false;
    number = static_cast<uint32_t>(decimal(field, &digits));
    return digits;
}

// The card entry of RegisterCard, RegisterCardDr and ChangeCard.
Status cardEntry(const Fields& f, Frame& p, size_t lastField, size_t bit7Field, bool number5, bool number7) {
    // Field lastField must exist: 6 for registerCard, 7 for registerCardDr, 5 for changeCard.
    if (!f.has(lastField)) return kInvalidRequest;
    uint32_t number = 0;
    if (!card(f[0], number)) return kInvalidRequest;
    // Bit 7 is the flag's; an attribute that sets it is refused.
    const int64_t attribute = decimal(f[1]);
    // The range test is made on the 64-bit value, so an empty attribute passes as 0.
    if (attribute < 0 || attribute > 127) return kInvalidRequest;
    p.put32(number);
    // Only the text "1" in the flag field leaves bit 7 clear; any other text, an empty field
    // included, sets it. Attribute 5 with flag "0" goes out as 0x85, and flag() reads it back as
    // "0;".
    p.put(static_cast<uint8_t>(attribute | (f[bit7Field] == "1" ? 0x00 : 0x80)));
    const std::string_view name = f[2];
    // The name takes eight bytes. A shorter name gets one zero byte and then spaces ("AB" gives A,
    // B, 0 and five spaces); a longer one is cut to eight.
    for (size_t i = 0; i < 8; ++i) {
        if (i < name.size())
            p.put(static_cast<uint8_t>(name[i]));
        else
            p.put(i == name.size() ? 0x00 : 0x20);
    }
    const std::string_view h = f[3];
    // Field 3 goes out as three bytes, one for each pair of characters. Past the field's end, '\0'
    // stands in for each missing character.
    for (size_t i = 0; i < 6; i += 2) {
        const char pair[2] = {i < h.size() ? h[i] : '\0', i + 1 < h.size() ? h[i + 1] : '\0'};
        p.put(codec::hexPairToByte(pair));
    }
    // Four FF bytes follow, then the optional numbers. registerCard adds field 5 as 4 bytes;
    // registerCardDr also adds field 7's low 16 bits; changeCard adds neither. The payloads come
    // to 24, 26 and 20 bytes.
    p.put32(0xFFFFFFFFu);
    if (number5) p.put32(decimal32(f[5]));
    if (number7) p.put16(static_cast<uint32_t>(decimal(f[7]) & 0xFFFF));
    return kSuccess;
}

void appendf(std::string& s, const char* format, long long v) {
    // Each piece is formatted into 32 bytes and appended. Callers' values are widened to long long
    // to match the ll formats.
    char piece[32];
    std::snprintf(piece, sizeof piece, format, v);
    s += piece;
}

void identity(std::string& s, const uint8_t* r) {
    // Reads twenty record bytes. Bytes 0..3 are a big-endian number read as signed 32 bits and
    // padded to 8 digits. Byte 4 gives the attribute without bit 7. The name runs up to its first
    // zero byte or 8 bytes. Bytes 13..15 and 16..19 are printed as lowercase hex. Each piece ends
    // in ';'.
    appendf(s, "%08lld;", static_cast<int32_t>(be32(r)));
    appendf(s, "%03lld;", r[4] & 0x7F);
    for (int i = 5; i < 13 && r[i]; ++i) s += static_cast<char>(r[i]);
    s += ';';
    for (int i = 13; i < 16; ++i) appendf(s, "%02llx", r[i]);
    s += ';';
    for (int i = 16; i < 20; ++i) appendf(s, "%02llx", r[i]);
    s += ';';
}

void account(std::string& s, const uint8_t* a) {
    // Reads twenty-one bytes: two 32-bit numbers, one byte, then six big-endian 16-bit values at
    // offsets 9 to 19, each with its width from forms.
    appendf(s, "%08lld;", static_cast<int32_t>(be32(a)));
    appendf(s, "%08lld;", static_cast<int32_t>(be32(a + 4)));
    appendf(s, "%03lld;", a[8]);
    const char* forms[6] = {"%08lld;", "%08lld;", "%08lld;", "%03lld;", "%05lld;", "%05lld;"};
    for (int i = 0; i < 6; ++i) appendf(s, forms[i], be16(a + 9 + 2 * i));
}

// 1 for a card whose attribute has bit 7 clear.
void flag(std::string& s, uint8_t attribute) { s += attribute & 0x80 ? "0;" : "1;"; }

}  // namespace

int cardRecordSize(int kind) {
    // The sizes match the layouts in formatCardRecord. Kind 0 has 20 identity bytes and an account
    // at 32, ending at 53. Kind 1 has its account at 22, ending at 43. Kind 2 is 22 bytes, of
    // which identity reads 20. Kind 3 is a number plus an account (4 + 21). Kind 4 is bytes 0..8.
    constexpr int kSizes[5] = {53, 43, 22, 25, 9};
    return kind >= 0 && kind < 5 ? kSizes[kind] : 0;
}

std::string formatCardRecord(int kind, const uint8_t* r) {
    std::string s;
    switch (kind) {
        case 0:
        case 1:
            identity(s, r);
            account(s, r + (kind == 0 ? 32 : 22));
            flag(s, r[4]);
            break;
        case 2:
            identity(s, r);
            flag(s, r[4]);
            break;
        case 3:
            appendf(s, "%08lld;", static_cast<int32_t>(be32(r)));
            account(s, r + 4);
            break;
        case 4:
            appendf(s, "%08lld;", static_cast<int32_t>(be32(r)));
            appendf(s, "%03lld;", r[4] & 0x7F);
            appendf(s, "%08lld;", static_cast<int32_t>(be32(r + 5)));
            flag(s, r[4]);
            break;
        // Any other kind yields an empty string, just as cardRecordSize yields 0 for it.
        default:
            break;
    }
    return s;
}

Status registerCard(const Fields& f, Frame& p) { return cardEntry(f, p, 6, 6, true, false); }
Status registerCardDr(const Fields& f, Frame& p) { return cardEntry(f, p, 7, 6, true, true); }
Status changeCard(const Fields& f, Frame& p) { return cardEntry(f, p, 5, 5, false, false); }

Status cardNumber(const Fields& f, Frame& p) {
    uint32_t number = 0;
    if (!card(f[0], number)) return kInvalidRequest;
    p.put32(number);
    return kSuccess;
}

Status blacklistFlag(const Fields& f, Frame& p) {
    // Only "0" sends 0; every other text, an empty field included, sends 1.
    p.put(f[0] == "0" ? 0 : 1);
    return kSuccess;
}

Status regInfoX(const Fields& f, Frame& p) {
    // Field 2 must exist because GetRegInfoX takes its file name from it. The payload sends field
    // 1 before field 0.
    if (!f.has(2)) return kInvalidRequest;
    p.put(decimal8(f[1]));
    p.put(decimal8(f[0]));
    return kSuccess;
}

Status regInfoEx(const Fields& f, Frame& p) {
    if (!f.has(1)) return kInvalidRequest;
    const int64_t kind = decimal(f[0]);
    uint32_t number = 0;
    // Kind is limited to the five record layouts. GetRegInfoEx reads the same field, so once this
    // succeeds it never formats an unknown kind.
    if (kind < 0 || kind > 4 || !card(f[1], number)) return kInvalidRequest;
    p.put(static_cast<uint8_t>(kind));
    p.put32(number);
    return kSuccess;
}

}  // namespace line5400

// Each of these six is a single exchange: the row's payload goes out, then checkStatusReply judges
// the status reply.
Status Driver5400::RegisterCard(Request& rb) { return run(rows::kRegisterCard, rb); }
Status Driver5400::RegisterCardDr(Request& rb) { return run(rows::kRegisterCardDr, rb); }
Status Driver5400::ChangeCard(Request& rb) { return run(rows::kChangeCard, rb); }
Status Driver5400::UnRegisterCard(Request& rb) { return run(rows::kUnRegisterCard, rb); }
Status Driver5400::DownloadBlackListEx(Request& rb) { return run(rows::kDownloadBlackList, rb); }
Status Driver5400::DelBlackListEx(Request& rb) { return run(rows::kDelBlackList, rb); }

// The check byte of a block reply: exclusive-or of the head and of the
// continuation before it.
static bool blockChecks(const uint8_t* head, size_t headSize, const uint8_t* cont, int n) {
    // Because kCheck is an exclusive-or, this equals the check over the head and the first n-1
    // continuation bytes taken as one run. Callers make sure n is at least 1 before calling.
    return static_cast<uint8_t>(kCheck(head, headSize) ^ kCheck(cont, static_cast<size_t>(n - 1))) == cont[n - 1];
}

Status Driver5400::UploadBlackList25Ex(Request& rb) {
    Link l = link(rb, kStart.route);
    if (Status s = open(rb, l, rows::kUploadBlackList25.code, rows::kUploadBlackList25.payload); s != kSuccess)
        return s;
    uint8_t head[kBlockHeadSize] = {};
    if (Status s = awaitBytes(l, head, kBlockHeadSize); s != kSuccess) return s;
    // Whole 4-byte numbers and the check byte.
    const int n = head[2] - 3;
    if (head[1] != kMarker || n < 1 || (n - 1) % 4 != 0) return kInvalidRequest;
    // head[2] is a single byte, so n is at most 252 and 256 bytes always hold it.
    uint8_t cont[256] = {};
    if (Status s = awaitBytes(l, cont, n); s != kSuccess) return s;
    if (!blockChecks(head, kBlockHeadSize, cont, n)) return kCheckError;
    const int count = (n - 1) / 4;
    std::string text;
    for (int i = 0; i < count; ++i) appendf(text, "%08lld;", static_cast<int32_t>(be32(cont + 4 * i)));
    // The text is set before the receipt goes out. A failed receipt therefore returns its status
    // with the numbers already in the request.
    rb.setText(text);
    if (Status s = sendReceipt(l, rb, rows::kUploadBlackList25.code, head); s != kSuccess)
        return s;
    return recordsStatus(static_cast<uint32_t>(count));
}

Status Driver5400::GetRegInfoX(Request& rb) {
    const Fields f(rb.textString());
    const int64_t kind = decimal(f[0]);
    const std::string name(f[2].substr(0, 254));
    Link l = link(rb, kStart.route);
    if (Status s = open(rb, l, rows::kGetRegInfoX.code, rows::kGetRegInfoX.payload); s != kSuccess) return s;
    uint8_t head[kBlockHeadSize] = {};
    if (Status s = awaitBytes(l, head, kBlockHeadSize); s != kSuccess) return s;
    // An 0xAA in byte 3 means no record, and it is tested before the marker or the length.
    if (head[3] == 0xAA) return kNoCardRecord;
    // Two bytes, the records, the check byte; whole records of the kind
    // asked for, within the buffer.
    const int n = be16(head + 2) - 2;
    const int size = cardRecordSize(static_cast<int>(kind));
    // Example: kind 2 with two records gives n of 2 + 44 + 1 = 47, from a length field of 49. A
    // kind outside 0..4 has size 0 and skips the whole-record test.
    if (head[1] != kMarker || n < 3 || n > kBlockBuffer || (size && (n - 3) % size != 0)) return kInvalidRequest;
    uint8_t block[kBlockBuffer] = {};
    // A short continuation is reported as kCommFailure, not as awaitBytes' own status.
    if (awaitBytes(l, block, n) != kSuccess) return kCommFailure;
    if (!blockChecks(head, kBlockHeadSize, block, n)) return kCheckError;
    const int count = size ? (n - 3) / size : 0;
    std::string lines;
    for (int i = 0; i < count; ++i) lines += formatCardRecord(static_cast<int>(kind), block + 2 + i * size) + "\n";
    RecordFileWriter file;
    // The file is opened and committed even when there is no record, so kNoCardRecord still leaves
    // an empty file.
    if (!file.open(name)) return kFileNotCreated;
    if (count && !file.writeLine(lines.c_str())) return kFileNotCreated;
    if (!file.commit()) return kFileNotCreated;
    file.close();
    if (!count) return kNoCardRecord;
    return recordsStatus(static_cast<uint32_t>(count));
}

Status Driver5400::GetRegInfoEx(Request& rb) {
    const int kind = static_cast<int>(decimal(Fields(rb.textString())[0]));
    Link l = link(rb, kStart.route);
    if (Status s = open(rb, l, rows::kGetRegInfoEx.code, rows::kGetRegInfoEx.payload); s != kSuccess) return s;
    uint8_t head[kRegInfoHead] = {};
    // Here too a short read becomes kCommFailure.
    if (awaitBytes(l, head, kRegInfoHead) != kSuccess) return kCommFailure;
    const int n = head[2] - 1;
    if (head[1] != kMarker || n < 1 || n > kRegInfoBuffer) return kInvalidRequest;
    uint8_t record[kRegInfoBuffer] = {};
    if (awaitBytes(l, record, n) != kSuccess) return kCommFailure;
    if (!blockChecks(head, kRegInfoHead, record, n)) return kCheckError;
    // An n of 1 is the check byte alone, which means no record, so the request text is cleared.
    if (n == 1) {
        rb.clearText();
        return kNoCardRecord;
    }
    // The record of the kind asked for must have come whole.
    if (n - 1 < cardRecordSize(kind)) return kInvalidRequest;
    rb.setText(formatCardRecord(kind, record));
    return kSuccess;
}

}  // namespace orvi
