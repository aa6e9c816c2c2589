#!/usr/bin/env python3
"""Builds the library's 16x16 glyph tables from BDF fonts.

    glyphgen.py gb2312 guob16.bdf gb2312.bin
    glyphgen.py big5 taipei16.bdf big5.bin

Glyph: 32 bytes, rows top to bottom, two bytes a row (columns 0..7, then
8..15), most significant bit leftmost, set bit = lit pixel.

gb2312.bin: 87 rows (lead A1..F7) x 94 glyphs (trail A1..FE), 261696 bytes.
big5.bin:   89 rows (lead A1..F9) x 157 glyphs (trail 40..7E -> 0..62,
            A1..FE -> 63..156), 447136 bytes, every byte inverted.

A code point without a bitmap is stored so that the library returns the
filled glyph (32 x FF) for it: FF bytes in gb2312.bin, 00 bytes (inverted
FF) in big5.bin.

Placement: glyphs are drawn into a 16x16 cell at their BBX, on a baseline
FONT_DESCENT rows above the bottom of the cell. A font shorter than 16 rows
gets its spare rows at the top: taipei16 (ascent 13 + descent 2 = 15 rows)
keeps a blank top row, so both tables share the baseline of guob16
(ascent 14, descent 2) and descenders reach the bottom row. Pixels outside
the cell are dropped (and counted).

Python 3 standard library only.
"""

import argparse
import os
import sys

CELL = 16
GLYPH_BYTES = 32

GB2312_LEADS = 87    # A1..F7
GB2312_TRAILS = 94   # A1..FE
BIG5_LEADS = 89      # A1..F9
BIG5_TRAILS = 157    # 40..7E, A1..FE

# The GB2312 code points (row 1..87: trail ranges, GL form 0x21..0x7E).
# guob16 also holds GB 8565 additions (fill patterns in row 6, half-width
# letters and more in rows 10..15 and 90..94) and a few extra pinyin
# letters in row 8; they are left out, so those codes read as missing.
GB2312_ASSIGNED = {
    1: [(0x21, 0x7E)],
    2: [(0x31, 0x62), (0x65, 0x6E), (0x71, 0x7C)],
    3: [(0x21, 0x7E)],
    4: [(0x21, 0x73)],
    5: [(0x21, 0x76)],
    6: [(0x21, 0x38), (0x41, 0x58)],
    7: [(0x21, 0x41), (0x51, 0x71)],
    8: [(0x21, 0x3A), (0x45, 0x69)],
    9: [(0x24, 0x6F)],
    55: [(0x21, 0x79)],
}
GB2312_ASSIGNED.update({row: [(0x21, 0x7E)] for row in range(16, 88) if row != 55})


def gb2312_assigned(lead, trail):
    ranges = GB2312_ASSIGNED.get(lead - 0xA0, [])
    return any(lo <= (trail & 0x7F) <= hi for lo, hi in ranges)


class BdfError(Exception):
    pass


class Font:
    def __init__(self):
        self.ascent = None
        self.descent = None
        self.bbox = None          # (w, h, xoff, yoff) of FONTBOUNDINGBOX
        self.glyphs = {}          # encoding -> (w, h, xoff, yoff, [row ints])


def parse_bdf(path):
    """Reads the parts of a BDF file that the tables need."""
    font = Font()
    with open(path, "r", encoding="latin-1") as f:
        lines = f.read().splitlines()
    if not lines or not lines[0].startswith("STARTFONT"):
        raise BdfError(f"{path}: not a BDF file")
    i = 0
    n = len(lines)
    while i < n:
        words = lines[i].split()
        i += 1
        if not words:
            continue
        key = words[0]
        if key == "FONTBOUNDINGBOX" and len(words) >= 5:
            font.bbox = tuple(int(w) for w in words[1:5])
        elif key == "FONT_ASCENT" and len(words) >= 2:
            font.ascent = int(words[1])
        elif key == "FONT_DESCENT" and len(words) >= 2:
            font.descent = int(words[1])
        elif key == "STARTCHAR":
            encoding = None
            bbx = font.bbox
            rows = None
            while i < n:
                words = lines[i].split()
                i += 1
                if not words:
                    continue
                if words[0] == "ENCODING" and len(words) >= 2:
                    encoding = int(words[1])
                    # "ENCODING -1 n": unencoded in the font's own charset.
                    if encoding < 0:
                        encoding = None
                elif words[0] == "BBX" and len(words) >= 5:
                    bbx = tuple(int(w) for w in words[1:5])
                elif words[0] == "BITMAP":
                    if bbx is None:
                        raise BdfError(f"{path}:{i}: BITMAP without BBX")
                    rows = []
                    while i < n and lines[i].strip() != "ENDCHAR":
                        text = lines[i].strip()
                        i += 1
                        if text:
                            try:
                                rows.append((int(text, 16), len(text) * 4))
                            except ValueError:
                                raise BdfError(f"{path}:{i}: bad bitmap row {text!r}") from None
                    i += 1  # ENDCHAR
                    break
                elif words[0] == "ENDCHAR":
                    break
            if encoding is not None and rows is not None:
                font.glyphs[encoding] = (bbx, rows)
    if font.descent is None:
        font.descent = -font.bbox[3] if font.bbox else 0
    return font


def render(font, bbx, rows, stats):
    """Draws one BDF glyph into a 16x16 cell; returns 32 bytes."""
    w, h, xoff, yoff = bbx
    baseline = CELL - font.descent        # first row below the baseline
    top = baseline - (h + yoff)
    cell = [0] * CELL
    for r, (value, bits) in enumerate(rows[:h]):
        y = top + r
        for c in range(w):
            if not (value >> (bits - 1 - c)) & 1:
                continue
            x = xoff + c
            if 0 <= y < CELL and 0 <= x < CELL:
                cell[y] |= 0x8000 >> x
            else:
                stats["clipped"] += 1
    out = bytearray()
    for v in cell:
        out += bytes((v >> 8, v & 0xFF))
    return bytes(out)


def gb2312_table(font, stats):
    table = bytearray(b"\xFF" * (GB2312_LEADS * GB2312_TRAILS * GLYPH_BYTES))
    for code, (bbx, rows) in font.glyphs.items():
        # The font may use the 0x2121..0x777E form or the A1A1..F7FE form.
        lead, trail = (code >> 8) | 0x80, (code & 0xFF) | 0x80
        if not (0xA1 <= lead <= 0xF7 and 0xA1 <= trail <= 0xFE) or code > 0xFFFF:
            stats["skipped"] += 1
            continue
        if not gb2312_assigned(lead, trail):
            stats["skipped"] += 1
            continue
        off = ((lead - 0xA1) * GB2312_TRAILS + (trail - 0xA1)) * GLYPH_BYTES
        table[off:off + GLYPH_BYTES] = render(font, bbx, rows, stats)
        stats["stored"] += 1
    return bytes(table)


def big5_index(trail):
    if 0x40 <= trail <= 0x7E:
        return trail - 0x40
    if 0xA1 <= trail <= 0xFE:
        return 63 + trail - 0xA1
    return None


def big5_table(font, stats):
    # Zero bytes: the inverted filled glyph.
    table = bytearray(BIG5_LEADS * BIG5_TRAILS * GLYPH_BYTES)
    for code, (bbx, rows) in font.glyphs.items():
        lead, trail = code >> 8, code & 0xFF
        index = big5_index(trail)
        if not 0xA1 <= lead <= 0xF9 or index is None:
            stats["skipped"] += 1
            continue
        off = ((lead - 0xA1) * BIG5_TRAILS + index) * GLYPH_BYTES
        table[off:off + GLYPH_BYTES] = bytes(b ^ 0xFF for b in render(font, bbx, rows, stats))
        stats["stored"] += 1
    return bytes(table)


def main(argv):
    parser = argparse.ArgumentParser(description="Build a 16x16 glyph table from a BDF font.")
    parser.add_argument("charset", choices=("gb2312", "big5"))
    parser.add_argument("bdf")
    parser.add_argument("output")
    parser.add_argument("--min-glyphs", type=int, default=1000,
                        help="fail when fewer glyphs land in the table (wrong font)")
    args = parser.parse_args(argv)

    try:
        font = parse_bdf(args.bdf)
    except (OSError, BdfError, ValueError) as e:
        print(f"glyphgen: {e}", file=sys.stderr)
        return 1
    stats = {"stored": 0, "skipped": 0, "clipped": 0}
    table = (gb2312_table if args.charset == "gb2312" else big5_table)(font, stats)
    if stats["stored"] < args.min_glyphs:
        print(f"glyphgen: {args.bdf}: only {stats['stored']} {args.charset} glyphs found", file=sys.stderr)
        return 1
    if stats["clipped"]:
        print(f"glyphgen: {args.bdf}: {stats['clipped']} pixels outside the 16x16 cell dropped",
              file=sys.stderr)
    tmp = args.output + ".tmp"
    try:
        with open(tmp, "wb") as f:
            f.write(table)
        os.replace(tmp, args.output)
    except OSError as e:
        print(f"glyphgen: {e}", file=sys.stderr)
        return 1
    print(f"glyphgen: {args.output}: {stats['stored']} glyphs, {stats['skipped']} outside the table")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
