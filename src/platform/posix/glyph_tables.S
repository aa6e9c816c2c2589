// The generated glyph tables, embedded read-only. The build passes their
// paths as ORVI_GB2312_BIN and ORVI_BIG5_BIN (cmake/Glyphs.cmake).
// Symbols: orvi_glyph_gb2312 / orvi_glyph_big5 (the bytes) and
// orvi_glyph_gb2312_size / orvi_glyph_big5_size (32-bit byte counts),
// hidden: the shared library does not export them.

#define ORVI_EMBED(name, path)          \
    .globl name;                        \
    .hidden name;                       \
    .type name, %object;                \
    .balign 16;                         \
name:                                   \
    .incbin path;                       \
name##_end:                             \
    .size name, name##_end - name;      \
    .globl name##_size;                 \
    .hidden name##_size;                \
    .type name##_size, %object;         \
    .balign 4;                          \
name##_size:                            \
    .long name##_end - name;            \
    .size name##_size, 4

    .section .rodata.orvi_glyphs, "a"
ORVI_EMBED(orvi_glyph_gb2312, ORVI_GB2312_BIN)
ORVI_EMBED(orvi_glyph_big5, ORVI_BIG5_BIN)

// No executable stack.
    .section .note.GNU-stack, "", %progbits
