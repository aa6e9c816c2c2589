// The GB2312 and Big5 16x16 glyph tables and the bitmap transforms used to
// send Chinese characters to controller displays.
#pragma once

#include <cstdint>

namespace orvi::glyph {

constexpr uint32_t kGb2312TableSize = 87u * 94u * 32u;   // 261696
constexpr uint32_t kBig5TableSize = 89u * 157u * 32u;    // 447136

// Locates both tables through the platform's resources; a missing table
// only makes its look-ups return the filled glyph.
void locateTables();
bool hasGb2312();
bool hasBig5();

// Writes the 32-byte glyph of a double-byte character (all FF when there
// is none); always 1.
int fetchGlyph(uint8_t lead, uint8_t trail, uint8_t* glyph, bool useGb2312);
// Low 8 bits of value shifted by n (n = 0 acts as 1; a count below 0 or
// above 7 gives 0).
uint8_t shiftLeftBits(uint8_t value, int n);
uint8_t shiftRightBits(uint8_t value, int n);
// Four 8x8 blocks (top-left, top-right, bottom-left, bottom-right), one
// byte per column, least significant bit the top row.
void toColumnBlocks(const uint8_t* glyph, uint8_t* out);
// Two-byte GB2312 code standing in for a single-byte character below A1
// (00 00 for control characters and 80..A0).
void asciiFallback(uint8_t byte, uint8_t out[2]);

}  // namespace orvi::glyph
