/*
 * Text codecs for the fixed-width number and hex fields. hexValue accepts either letter case for
 * both hex pair readers. The two pair readers differ only when a character is not hex:
 * hexPairToByte("5Z") gives 5 and ("Z5") gives 5, while hexPairToByteAlt("5Z") gives 0x50 and
 * ("Z5") gives 0x55. padDigits writes lowercase letters, unlike nibbleToHexChar.
 */
#include "kit/codecs.h"

#include <cstring>

namespace orvi::codec {

char nibbleToHexChar(uint8_t value) {
    return static_cast<char>(value <= 9 ? '0' + value : value + 55);
}

int numberToDigits(char* text, uint32_t value, int width) {
    text[width] = '\0';
    uint64_t divisor = 1;
    // divisor becomes 10^(width-1), so the first digit is the highest place: 42 at width 4 gives
    // "0042".
    for (int i = 1; i < width; ++i) divisor *= 10;
    for (int i = 0; i < width; ++i, divisor /= 10) {
        uint64_t d = value / divisor;
        // A quotient above 9 means value needs more than width digits, for example 1234 at width
        // 3. The NUL at [width] is already written.
        if (d > 9) return 0;
        text[i] = static_cast<char>('0' + d);
        value = static_cast<uint32_t>(value - d * divisor);
    }
    return 1;
}

static int hexValue(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint8_t hexPairToByte(const char* chars) {
    int hi = hexValue(chars[0]);
    if (hi < 0) hi = 0;
    int lo = hexValue(chars[1]);
    return static_cast<uint8_t>(lo < 0 ? hi : hi * 16 + lo);
}

uint8_t hexPairToByteAlt(const char* chars) {
    int lo = hexValue(chars[1]);
    if (lo < 0) lo = 0;
    int hi = hexValue(chars[0]);
    if (hi < 0) hi = lo;
    return static_cast<uint8_t>(hi * 16 + lo);
}

void padDigits(int64_t value, char* text, int radix, int width) {
    // A radix outside 2..36 falls back to decimal instead of failing.
    if (radix < 2 || radix > 36) radix = 10;
    // 72 bytes hold 64 binary digits, a sign and the NUL.
    char tmp[72];
    char* p = tmp + sizeof tmp;
    *--p = '\0';
    bool neg = value < 0 && radix == 10;
    // A sign is kept only in decimal; other radices print the two's-complement bits. Subtracting
    // from 0 in unsigned form also negates INT64_MIN without overflow.
    uint64_t u = neg ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        unsigned d = static_cast<unsigned>(u % static_cast<unsigned>(radix));
        *--p = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        u /= static_cast<unsigned>(radix);
    } while (u);
    if (neg) *--p = '-';
    int len = static_cast<int>(std::strlen(p));
    if (len == width) {
        std::memcpy(text, p, static_cast<size_t>(len) + 1);
    } else if (len > width) {
        // The leading digits are kept and no NUL is written: 12345 at width 3 gives "123".
        std::memcpy(text, p, static_cast<size_t>(width));
    } else {
        std::memset(text, '0', static_cast<size_t>(width - len));
        // 255 in radix 16 at width 4 gives "00ff", with no NUL.
        std::memcpy(text + (width - len), p, static_cast<size_t>(len));
    }
}

}  // namespace orvi::codec
