// Number and hex text codecs of the device lines' fields and record lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvi::codec {

// 0..9 -> '0'..'9'; above 9 -> value + 55 ('A' for 10).
char nibbleToHexChar(uint8_t value);
// value as exactly width digits and a NUL at [width]; 0 when it does not
// fit (the digits before the first overflowing position are written).
int numberToDigits(char* text, uint32_t value, int width);
uint8_t hexPairToByte(const char* chars);
uint8_t hexPairToByteAlt(const char* chars);
// value in radix (2..36), cut or left-padded with '0' to width; a NUL only
// when the text is exactly width long.
void padDigits(int64_t value, char* text, int radix, int width);

}  // namespace orvi::codec
