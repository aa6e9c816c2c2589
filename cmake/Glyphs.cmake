# Glyph tables: generated at build time from the fonts (see fonts/README).
# Sets ORVI_GLYPH_SOURCES (sources that embed the tables) and
# ORVI_GLYPH_DEPENDS (targets to build first). Without the fonts the
# library builds without tables and look-ups return the filled glyph.
set(ORVI_GLYPH_SOURCES "")
set(ORVI_GLYPH_DEPENDS "")
