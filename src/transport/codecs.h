// Field codecs and frame checks shared by every device line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvi::codec {

// Exclusive-or of bytes 0..n-1; byte 0 alone for n <= 1.
uint8_t xorChecksum(const uint8_t* bytes, int n);
// Sum of bytes 0..n inclusive (n + 1 bytes) modulo 256.
uint8_t sumChecksum(const uint8_t* bytes, int n);
// 0..9 -> '0'..'9'; above 9 -> value + 55 ('A' for 10).
char nibbleToHexChar(uint8_t value);
// value as exactly width digits and a NUL at [width]; 0 when it does not
// fit (the digits before the first overflowing position are written).
int numberToDigits(char* text, uint32_t value, int width);
// In place: text[0] becomes two hex characters, text[2] a NUL.
void byteToHexPair(char* text);
uint8_t decimalPairToByte(const char* chars);
// Reads up to 255 characters of the NUL-terminated text as digits without
// checking them, stores the 16-bit value big-endian in text[0..1] and
// returns its low byte. maxLen bounds the read and must be >= 2.
uint8_t decimalToWord(char* text, size_t maxLen);
uint8_t hexPairToByte(const char* chars);
uint8_t hexPairToByteAlt(const char* chars);
// value in radix (2..36), cut or left-padded with '0' to width; a NUL only
// when the text is exactly width long.
void padDigits(int64_t value, char* text, int radix, int width);

}  // namespace orvi::codec
