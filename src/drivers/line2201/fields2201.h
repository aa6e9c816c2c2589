// Parameter fields of line 2201 that the kit's readers do not cover.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvi::line2201 {

// The standard text-to-integer conversion of s; false when the value does
// not fit a byte (negative or above 255).
bool byteValue(std::string_view s, uint8_t& out);
// The standard base-16 conversion of s (leading blanks, digits up to the
// first non-hex character); false when the value exceeds max.
bool hexValue(std::string_view s, uint64_t max, uint64_t& out);
// Splits text at ';' into at most max fields; a ';' at the end opens no
// further field. Returns the number of fields.
size_t splitFields(std::string_view text, std::string_view* out, size_t max);

}  // namespace orvi::line2201
