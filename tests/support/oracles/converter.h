// The converter's control packets as the tests expect them on the wire,
// written here apart from the library's own copy.
#pragma once

namespace orvi::oracle::converter {

// Mark parity for the next byte (the station address), then space again.
inline constexpr char kMark[] = "FF FF FF 15 01";
inline constexpr char kSpace[] = "FF FF FF 15 02";

}  // namespace orvi::oracle::converter
