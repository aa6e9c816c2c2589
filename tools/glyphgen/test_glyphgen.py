#!/usr/bin/env python3
"""Placement and layout checks of glyphgen on small hand-made BDF fonts.

    python3 -B tools/glyphgen/test_glyphgen.py
"""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import glyphgen  # noqa: E402


def bdf(ascent, descent, chars):
    """chars: (encoding, "w h xoff yoff", [hex rows])"""
    out = [
        "STARTFONT 2.1",
        "FONT -test-16",
        f"FONTBOUNDINGBOX 16 {ascent + descent} 0 {-descent}",
        "STARTPROPERTIES 2",
        f"FONT_ASCENT {ascent}",
        f"FONT_DESCENT {descent}",
        "ENDPROPERTIES",
        f"CHARS {len(chars)}",
    ]
    for enc, bbx, rows in chars:
        out += [f"STARTCHAR c{enc}", f"ENCODING {enc}", "DWIDTH 16 0", f"BBX {bbx}", "BITMAP"]
        out += rows
        out.append("ENDCHAR")
    out.append("ENDFONT")
    return "\n".join(out) + "\n"


def pixels(glyph):
    """The lit pixels of a 32-byte glyph as a set of (row, col)."""
    return {(r, c) for r in range(16) for c in range(16)
            if (glyph[2 * r + (c >= 8)] >> (7 - c % 8)) & 1}


class GlyphgenTest(unittest.TestCase):
    def build(self, charset, text):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "f.bdf")
            with open(path, "w") as f:
                f.write(text)
            font = glyphgen.parse_bdf(path)
        stats = {"stored": 0, "skipped": 0, "clipped": 0}
        make = glyphgen.gb2312_table if charset == "gb2312" else glyphgen.big5_table
        return make(font, stats), stats

    @staticmethod
    def gb(table, lead, trail):
        off = ((lead - 0xA1) * 94 + trail - 0xA1) * 32
        return table[off:off + 32]

    @staticmethod
    def big5(table, lead, trail):
        i = trail - 0x40 if trail <= 0x7E else 63 + trail - 0xA1
        off = ((lead - 0xA1) * 157 + i) * 32
        return bytes(b ^ 0xFF for b in table[off:off + 32])

    def test_full_cell_and_bbx_offsets(self):
        table, stats = self.build("gb2312", bdf(14, 2, [
            (0x2121, "16 16 0 -2", ["0000"] * 16),
            (0x2122, "16 16 0 -2", ["8000"] + ["0000"] * 14 + ["0001"]),
            # 8x16 half-width glyph: left half of the cell.
            (0x2123, "8 16 0 -2", ["FF"] + ["00"] * 15),
            # 3x2 box, 4 columns in, bottom row on the baseline.
            (0x2124, "3 2 4 0", ["E0", "A0"]),
            # 1x1 below the baseline, on the bottom row.
            (0x2125, "1 1 15 -2", ["80"]),
            # Row wider than its BBX: padding bits are not pixels.
            (0x2126, "2 1 0 5", ["FF"]),
        ]))
        self.assertEqual(len(table), 261696)
        self.assertEqual(stats["stored"], 6)
        self.assertEqual(self.gb(table, 0xA1, 0xA1), bytes(32))
        self.assertEqual(pixels(self.gb(table, 0xA1, 0xA2)), {(0, 0), (15, 15)})
        self.assertEqual(pixels(self.gb(table, 0xA1, 0xA3)), {(0, c) for c in range(8)})
        self.assertEqual(pixels(self.gb(table, 0xA1, 0xA4)), {(12, 4), (12, 5), (12, 6), (13, 4), (13, 6)})
        self.assertEqual(pixels(self.gb(table, 0xA1, 0xA5)), {(15, 15)})
        self.assertEqual(pixels(self.gb(table, 0xA1, 0xA6)), {(8, 0), (8, 1)})
        # Code points without a bitmap: the filled glyph, stored as is.
        self.assertEqual(self.gb(table, 0xA1, 0xA7), b"\xFF" * 32)
        self.assertEqual(self.gb(table, 0xF7, 0xFE), b"\xFF" * 32)

    def test_fifteen_row_font_gets_a_blank_top_row(self):
        table, _ = self.build("big5", bdf(13, 2, [
            (0xA440, "16 15 0 -2", ["FFFF"] + ["0000"] * 13 + ["8001"]),
        ]))
        self.assertEqual(pixels(self.big5(table, 0xA4, 0x40)),
                         {(1, c) for c in range(16)} | {(15, 0), (15, 15)})

    def test_big5_indices_inversion_and_missing(self):
        one = ["0000"] * 15 + ["0001"]
        table, stats = self.build("big5", bdf(14, 2, [
            (0xA140, "16 16 0 -2", one), (0xA17E, "16 16 0 -2", one),
            (0xA1A1, "16 16 0 -2", one), (0xF9FE, "16 16 0 -2", one),
            (0xFA40, "16 16 0 -2", one), (0xA1A0, "16 16 0 -2", one),
        ]))
        self.assertEqual(len(table), 447136)
        self.assertEqual(stats["stored"], 4)
        self.assertEqual(stats["skipped"], 2)
        # Stored inverted: a glyph with one pixel is 31 bytes FF and one FE.
        self.assertEqual(table[:32], b"\xFF" * 31 + b"\xFE")
        for lead, trail in ((0xA1, 0x40), (0xA1, 0x7E), (0xA1, 0xA1), (0xF9, 0xFE)):
            self.assertEqual(pixels(self.big5(table, lead, trail)), {(15, 15)})
        # Missing: stored 00, so the look-up gives the filled glyph.
        self.assertEqual(self.big5(table, 0xA1, 0x41), b"\xFF" * 32)

    def test_gb2312_forms_and_rows(self):
        one = ["8000"] + ["0000"] * 15
        table, stats = self.build("gb2312", bdf(14, 2, [
            (0x3021, "16 16 0 -2", one),    # GL form of B0A1
            (0xB0A2, "16 16 0 -2", one),    # GR form
            (0x2A21, "16 16 0 -2", one),    # GB 8565 row: left out
            (0x26E0, "16 16 0 -2", one),    # GB 8565 fill pattern in row 6: left out
            (0x2221, "16 16 0 -2", one),    # unassigned in row 2: left out
            (0x2231, "16 16 0 -2", one),    # first assigned in row 2
            (0x577A, "16 16 0 -2", one),    # beyond the end of row 55: left out
            (0x7A21, "16 16 0 -2", one),    # beyond row 87
            (0x3020, "16 16 0 -2", one),    # trail outside 21..7E
        ]))
        self.assertEqual(stats["stored"], 3)
        self.assertEqual(pixels(self.gb(table, 0xB0, 0xA1)), {(0, 0)})
        self.assertEqual(pixels(self.gb(table, 0xA2, 0xB1)), {(0, 0)})
        self.assertEqual(pixels(self.gb(table, 0xB0, 0xA2)), {(0, 0)})
        for lead, trail in ((0xAA, 0xA1), (0xA6, 0xE0), (0xA2, 0xA1), (0xD7, 0xFA)):
            self.assertEqual(self.gb(table, lead, trail), b"\xFF" * 32)

    def test_pixels_outside_the_cell_are_dropped(self):
        table, stats = self.build("gb2312", bdf(14, 2, [
            (0x2121, "4 1 14 14", ["F0"]),   # above the top row
            (0x2122, "4 1 14 0", ["F0"]),    # two past the right edge
        ]))
        self.assertEqual(pixels(self.gb(table, 0xA1, 0xA1)), set())
        self.assertEqual(pixels(self.gb(table, 0xA1, 0xA2)), {(13, 14), (13, 15)})
        self.assertEqual(stats["clipped"], 6)

    def test_main_rejects_a_wrong_font_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "f.bdf")
            out = os.path.join(d, "out.bin")
            with open(src, "w") as f:
                f.write(bdf(14, 2, [(0x2121, "16 16 0 -2", ["0000"] * 16)]))
            self.assertEqual(glyphgen.main(["gb2312", src, out]), 1)
            self.assertFalse(os.path.exists(out))
            self.assertEqual(glyphgen.main(["gb2312", src, out, "--min-glyphs", "1"]), 0)
            self.assertEqual(os.path.getsize(out), 261696)
            with open(src, "w") as f:
                f.write("not a font\n")
            self.assertEqual(glyphgen.main(["big5", src, out, "--min-glyphs", "0"]), 1)


if __name__ == "__main__":
    unittest.main()
