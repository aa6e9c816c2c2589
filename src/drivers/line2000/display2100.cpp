// Types 2100 and 60: master card, bells and the dot-matrix display.
#include <cstring>
#include <string>

#include "drivers/line2000/commands.h"
#include "drivers/line2000/frame.h"
#include "glyph/glyph_store.h"

namespace orvi {

using namespace line2000;

namespace {

constexpr size_t kPrefixLength = 4;     // display prefix, text positions 0..3
constexpr size_t kCountAt = 5;          // character count after "pppp;"
constexpr int kMaxCodeBytes = 8;        // four double-byte characters
constexpr size_t kHalfWidthCells = 32;  // four frames of eight cells
constexpr size_t kHalfWidthText = 16;
constexpr uint32_t kAfterCharacterMs = 100;

// The controller's own alphabet for half-width text.
uint8_t alphabetCode(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(26 + c - 'a');
    if (c == ' ' || c == '{') return 52;
    if (c == '.') return 53;
    return 0;
}

// Block frame payload: prefix digits, block number, eight data bytes.
void blockPayload(const Request& rb, uint8_t number, const uint8_t* data, uint8_t* payload) {
    std::memset(payload, 0, kPayloadSize);
    for (size_t i = 0; i < kPrefixLength; ++i) payload[i] = digitValue(rb.textAt(i));
    payload[4] = number;
    std::memcpy(payload + 5, data, 8);
}

}  // namespace

Status Driver2100::SetMasterCard(Request& rb) { return run(kSetMasterCard, rb); }
Status Driver2100::SetBellMode(Request& rb) { return run(kSetBellMode, rb); }
Status Driver2100::SetBellTime(Request& rb) { return run(kSetBellTime, rb); }
Status Driver2100::SetHzCount(Request& rb) { return run(kSetHzCount, rb); }
Status Driver2100::SetDisplay(Request& rb) { return run(kSetDisplay, rb); }

// SetHzCount on a buffer of its own: the caller's port and station, the
// display prefix and the count characters.
Status Driver2100::announce(Request& rb, Link& link, std::string_view countChars) {
    char raw[Request::kSize] = {};
    std::memcpy(raw, rb.raw(), Request::kTextOffset);
    Request count(raw);
    std::string text(rb.textSlice(0, kPrefixLength));
    text += ';';
    text += countChars;
    text += ';';
    count.setText(text);
    return runOn(kSetHzCount, count, link) == kSuccess ? kSuccess : kCommFailure;
}

Status Driver2100::SetHz(Request& rb) {
    auto [link, started] = start(rb, startRule(RouteRule::FirstDigit));
    if (started != kSuccess) return started;
    const uint8_t station = rb.address();

    size_t countLength = 0;
    while (countLength < 2 && rb.textAt(kCountAt + countLength) != ';' && rb.textAt(kCountAt + countLength) != '\0')
        ++countLength;
    size_t textStart = Request::kTextSize;
    for (size_t i = kCountAt + countLength; i < Request::kTextSize; ++i)
        if (rb.textAt(i) == ';') {
            textStart = i + 1;
            break;
        }
    if (static_cast<uint8_t>(rb.textAt(textStart)) < 0xA1) return sendHalfWidthText(rb, link, station);

    const int n = countLength ? digitValue(rb.textAt(kCountAt + countLength - 1)) : 0;
    if (n < 1 || n > 4) return kCommFailure;
    if (announce(rb, link, rb.textSlice(kCountAt, countLength)) != kSuccess) return kCommFailure;

    // Up to four double-byte codes from 2n text bytes; a byte below A1
    // stands for its full-width form.
    uint8_t codes[kMaxCodeBytes] = {};
    int have = 0;
    size_t taken = 0;
    for (; taken < static_cast<size_t>(2 * n); ++taken) {
        const uint8_t b = static_cast<uint8_t>(rb.textAt(textStart + taken));
        if (b >= 0xA1) {
            if (have + 1 > kMaxCodeBytes) break;
            codes[have++] = b;
        } else {
            if (have + 2 > kMaxCodeBytes) break;
            glyph::asciiFallback(b, codes + have);
            have += 2;
        }
    }
    const bool gb2312 = rb.textAt(8 + taken) == '1';

    uint8_t block = 0;
    for (int ch = 0; ch < n; ++ch) {
        uint8_t bitmap[32], columns[32], payload[kPayloadSize];
        glyph::fetchGlyph(codes[2 * ch], codes[2 * ch + 1], bitmap, gb2312);
        glyph::toColumnBlocks(bitmap, columns);
        for (int q = 0; q < 4; ++q) {
            blockPayload(rb, ++block, columns + 8 * q, payload);
            if (Status s = exchange(kDisplayBlock, link, station, payload, nullptr); s != kSuccess) return s;
        }
        pause(kAfterCharacterMs);
    }
    return kSuccess;
}

// A line of Latin letters in the controller's alphabet: count 1, then four
// frames of eight cells.
Status Driver2100::sendHalfWidthText(Request& rb, Link& link, uint8_t station) {
    if (announce(rb, link, "1") != kSuccess) return kCommFailure;
    char cells[kHalfWidthCells];
    std::memset(cells, '{', sizeof cells);
    size_t i = kCountAt;
    while (i < Request::kTextSize && rb.textAt(i) != ';') ++i;
    for (size_t k = 0, at = i + 1; k < kHalfWidthText; ++k, ++at) {
        const char c = rb.textAt(at);
        if (c == ';' || c == '\0') break;
        cells[k] = c;
    }
    for (uint8_t frame = 1; frame <= 4; ++frame) {
        uint8_t data[8], payload[kPayloadSize];
        for (int k = 0; k < 8; ++k) data[k] = alphabetCode(cells[8 * (frame - 1) + k]);
        blockPayload(rb, frame, data, payload);
        if (Status s = exchange(kDisplayBlock, link, station, payload, nullptr); s != kSuccess) return s;
        pause(kAfterCharacterMs);
    }
    return kSuccess;
}

}  // namespace orvi
