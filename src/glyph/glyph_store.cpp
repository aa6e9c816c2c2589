#include "glyph/glyph_store.h"

#include <cstring>
#include <span>

#include "platform/platform.h"

namespace orvi::glyph {

namespace {
std::span<const uint8_t> gGb2312;
std::span<const uint8_t> gBig5;
}  // namespace

void locateTables() {
    auto gb = plat::platform().resource(plat::kResourceGb2312);
    auto b5 = plat::platform().resource(plat::kResourceBig5);
    gGb2312 = gb.size() >= kGb2312TableSize ? gb : std::span<const uint8_t>{};
    gBig5 = b5.size() >= kBig5TableSize ? b5 : std::span<const uint8_t>{};
}

bool hasGb2312() { return !gGb2312.empty(); }
bool hasBig5() { return !gBig5.empty(); }

int fetchGlyph(uint8_t lead, uint8_t trail, uint8_t* glyph, bool useGb2312) {
    std::memset(glyph, 0xFF, 32);
    if (lead > 0xF9) return 1;
    if (useGb2312) {
        if (trail < 0xA1 || trail == 0xFF || lead < 0xA1 || lead > 0xF7 || gGb2312.empty()) return 1;
        size_t off = (static_cast<size_t>(lead - 0xA1) * 94 + (trail - 0xA1)) * 32;
        std::memcpy(glyph, gGb2312.data() + off, 32);
        return 1;
    }
    int index;
    if (trail >= 0x40 && trail <= 0x7E) index = trail - 0x40;
    else if (trail >= 0xA1 && trail <= 0xFE) index = 63 + (trail - 0xA1);
    else return 1;
    if (lead < 0xA1 || gBig5.empty()) return 1;
    size_t off = (static_cast<size_t>(lead - 0xA1) * 157 + static_cast<size_t>(index)) * 32;
    for (int i = 0; i < 32; ++i) glyph[i] = static_cast<uint8_t>(~gBig5[off + static_cast<size_t>(i)]);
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
