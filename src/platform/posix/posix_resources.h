// Read-only data embedded in the library (the glyph tables).
#pragma once

#include <cstdint>
#include <span>

namespace orvi::plat {

// The embedded data of a resource id, empty when the build has none.
std::span<const uint8_t> posixResource(int id);

}  // namespace orvi::plat
