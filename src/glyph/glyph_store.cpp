/*
 * Looks up 16x16 glyphs in two bitmap tables and reshapes them for display. locateTables stores
 * each table's start once, or null when the platform resource is shorter than the full table, and
 * every lookup reads that pointer. fetchGlyph always fills 32 bytes first, so an unknown code or a
 * missing table leaves a blank glyph of FF bytes. The other helpers transform those bitmaps and
 * bytes.
 */
#include "glyph/glyph_store.h"

#include <atomic>
#include <cstring>
#include <span>

#include "platform/platform.h"

namespace orvi::glyph {

namespace {
// The start of each table (null: none); a table is at least its full size.
// Located once at start-up and read by every display call, on any thread.
std::atomic<const uint8_t*> gGb2312{nullptr};
std::atomic<const uint8_t*> gBig5{nullptr};

// The acquire load pairs with the release store in locateTables, so a thread that sees a table
// pointer also sees the table behind it.
const uint8_t* table(const std::atomic<const uint8_t*>& t) { return t.load(std::memory_order_acquire); }
}  // namespace

void locateTables() {
    auto gb = plat::platform().resource(plat::kResourceGb2312);
    auto b5 = plat::platform().resource(plat::kResourceBig5);
    gGb2312.store(gb.size() >= kGb2312TableSize ? gb.data() : nullptr, std::memory_order_release);
    gBig5.store(b5.size() >= kBig5TableSize ? b5.data() : nullptr, std::memory_order_release);
}

bool hasGb2312() { return table(gGb2312) != nullptr; }
bool hasBig5() { return table(gBig5) != nullptr; }

int fetchGlyph(uint8_t lead, uint8_t trail, uint8_t* glyph, bool useGb2312) {
    std::memset(glyph, 0xFF, 32);
    // Lead F9 at most keeps the Big5 row below 89, inside the table's full size.
    if (lead > 0xF9) return 1;
    if (useGb2312) {
        const uint8_t* gb = table(gGb2312);
        if (trail < 0xA1 || trail == 0xFF || lead < 0xA1 || lead > 0xF7 || !gb) return 1;
        // Example: lead A1, trail A2 gives (0 * 94 + 1) * 32 = offset 32.
        size_t off = (static_cast<size_t>(lead - 0xA1) * 94 + (trail - 0xA1)) * 32;
        std::memcpy(glyph, gb + off, 32);
        return 1;
    }
    int index;
    // Two trail ranges give 157 cells per lead: 40..7E map to 0..62 and A1..FE map to 63..156.
    if (trail >= 0x40 && trail <= 0x7E) index = trail - 0x40;
    else if (trail >= 0xA1 && trail <= 0xFE) index = 63 + (trail - 0xA1);
    else return 1;
    const uint8_t* b5 = table(gBig5);
    if (lead < 0xA1 || !b5) return 1;
    size_t off = (static_cast<size_t>(lead - 0xA1) * 157 + static_cast<size_t>(index)) * 32;
    // Big5 bitmaps are inverted on the way out; GB2312 ones are copied as they are.
    for (int i = 0; i < 32; ++i) glyph[i] = static_cast<uint8_t>(~b5[off + static_cast<size_t>(i)]);
    return 1;
}

uint8_t shiftLeftBits(uint8_t value, int n) {
    if (n == 0) n = 1;
    // A negative count shifts everything out, like one of 8 or more.
    return static_cast<uint8_t>(n < 0 || n >= 8 ? 0 : (value << n) & 0xFF);
}

uint8_t shiftRightBits(uint8_t value, int n) {
    if (n == 0) n = 1;
    return static_cast<uint8_t>(n < 0 || n >= 8 ? 0 : value >> n);
}

void toColumnBlocks(const uint8_t* glyph, uint8_t* out) {
    std::memset(out, 0, 32);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            uint8_t rowByte = glyph[2 * r + (c >= 8)];
            if (!((rowByte >> (7 - (c % 8))) & 1)) continue;
            // Example: pixel at row 9, column 10 lands in block 3, byte 26, bit 1.
            int q = 2 * (r >= 8) + (c >= 8);
            out[q * 8 + (c % 8)] |= static_cast<uint8_t>(1u << (r % 8));
        }
}

void asciiFallback(uint8_t byte, uint8_t out[2]) {
    if (byte == 0x20) {
        out[0] = out[1] = 0xA1;
    } else if (byte > 0x20 && byte <= 0x7F) {
        out[0] = 0xA3;
        out[1] = static_cast<uint8_t>(byte + 0x80);
    } else {
        out[0] = out[1] = 0;
    }
}

}  // namespace orvi::glyph
