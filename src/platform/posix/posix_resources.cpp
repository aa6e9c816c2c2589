/*
 * Hands out the glyph tables linked into the library when the build defines ORVI_EMBEDDED_GLYPHS,
 * as a span over each table's symbol and its size symbol.
 */
#include "platform/posix/posix_resources.h"

#include "platform/platform.h"

#ifdef ORVI_EMBEDDED_GLYPHS
// glyph_tables.S
extern "C" {
__attribute__((visibility("hidden"))) extern const uint8_t orvi_glyph_gb2312[];
__attribute__((visibility("hidden"))) extern const uint32_t orvi_glyph_gb2312_size;
__attribute__((visibility("hidden"))) extern const uint8_t orvi_glyph_big5[];
__attribute__((visibility("hidden"))) extern const uint32_t orvi_glyph_big5_size;
}
#endif

namespace orvi::plat {

std::span<const uint8_t> posixResource(int id) {
#ifdef ORVI_EMBEDDED_GLYPHS
    switch (id) {
    case kResourceGb2312:
        return {orvi_glyph_gb2312, orvi_glyph_gb2312_size};
    case kResourceBig5:
        return {orvi_glyph_big5, orvi_glyph_big5_size};
    default:
        break;
    }
#else
    (void)id;
#endif
    // Unknown ids and builds without embedded glyphs get an empty span rather than an error.
    return {};
}

}  // namespace orvi::plat
