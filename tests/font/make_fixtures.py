#!/usr/bin/env python3
"""Writes the font engine's test fonts into the folder given.

BDF bitmap fonts are written as text; TrueType fonts are built with fontTools.
Every glyph is a plain shape whose width tells which font drew it."""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def bdf(path, name, cell_w, ascent, descent, pixel_size, chars, pattern=None):
    """A BDF font of one strike: ascent + descent rows, PIXEL_SIZE as given;
    pattern(code, width, rows) gives a glyph's rows, else the plain one."""
    rows = ascent + descent
    out = [
        "STARTFONT 2.1",
        f"FONT -test-{name}-medium-r-normal--{pixel_size}-{pixel_size * 10}-75-75-c-{cell_w * 10}-iso10646-1",
        f"SIZE {pixel_size} 75 75",
        f"FONTBOUNDINGBOX {cell_w} {rows} 0 {-descent}",
        "STARTPROPERTIES 6",
        f"PIXEL_SIZE {pixel_size}",
        f"FONT_ASCENT {ascent}",
        f"FONT_DESCENT {descent}",
        "DEFAULT_CHAR 32",
        'CHARSET_REGISTRY "ISO10646"',
        'CHARSET_ENCODING "1"',
        "ENDPROPERTIES",
        f"CHARS {len(chars)}",
    ]
    for code in chars:
        out += [f"STARTCHAR U{code:04X}", f"ENCODING {code}", f"SWIDTH {cell_w * 1000 // pixel_size} 0",
                f"DWIDTH {cell_w} 0", f"BBX {cell_w} {rows} 0 {-descent}", "BITMAP"]
        nbytes = (cell_w + 7) // 8
        if pattern is not None:
            for mask in pattern(code, cell_w, rows):
                bits = 0
                for c in range(cell_w):
                    if mask >> c & 1:
                        bits |= 1 << (nbytes * 8 - 1 - c)
                out.append(f"{bits:0{nbytes * 2}X}")
            out.append("ENDCHAR")
            continue
        for r in range(rows):
            bits = 0
            if code != 32:
                # A pattern of its own per character: a bar whose length and row
                # depend on the code, and a frame column.
                for c in range(cell_w):
                    if c == 0 or (r == (code % rows)) or (c < (code % cell_w) and r % 3 == 0):
                        bits |= 1 << (nbytes * 8 - 1 - c)
            out.append(f"{bits:0{nbytes * 2}X}")
        out.append("ENDCHAR")
    out.append("ENDFONT")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def teletext_codes():
    """Every code point the teletext character sets give, by block: the
    Latin, Greek, Cyrillic and Hebrew letters, the marks and symbols, and the
    private-use glyphs (Hebrew 0x7D, letters with marks, the Arabic-type
    letters, the Turkish lira sign and the 0x4F letters, block and smooth
    mosaics). Whole blocks: a code a set gives is never missing."""
    blocks = [(0x20, 0x7E), (0xA0, 0x2FF), (0x370, 0x3FF), (0x400, 0x45F), (0x5D0, 0x5EA),
              (0x60C, 0x60C), (0x61B, 0x61B), (0x61F, 0x61F), (0x1E00, 0x1EFF), (0x2010, 0x2030), (0x20A0, 0x20AF),
              (0x2122, 0x2122), (0x2126, 0x2126), (0x215B, 0x215E), (0x2190, 0x2193), (0x25A0, 0x25A0),
              (0x266A, 0x266A), (0xE09D, 0xE09D), (0xE100, 0xE131), (0xE600, 0xE67F), (0xE75F, 0xE75F),
              (0xE800, 0xE815), (0xEE00, 0xEEFF)]
    return [c for lo, hi in blocks for c in range(lo, hi + 1)]


def teletext_rows(code, cell_w, rows):
    """A teletext glyph's rows as bit masks (column 0 the leftmost): block
    mosaics as their 2 x 3 blocks (separated ones with gaps), printable
    ASCII as the older pattern, every other code its 16 bits as short bars
    under a full bottom row."""
    if 0xEE00 <= code < 0xEE80:
        col = code - 0xEE00
        separated, bits = (col & 0x20) == 0, col | 0x20
        cells = [(0, 0, 0), (1, 1, 0), (2, 0, 1), (3, 1, 1), (4, 0, 2), (6, 1, 2)]
        tops, heights = [0, 3, 7], [3, 4, 3]
        out = [0] * rows
        for bit, x, y in cells:
            if bits >> bit & 1:
                w, h = cell_w // 2 - (1 if separated else 0), heights[y] - (1 if separated else 0)
                for r in range(tops[y], tops[y] + h):
                    for c in range(x * cell_w // 2, x * cell_w // 2 + w):
                        out[r] |= 1 << c
        return out
    out = [0] * rows
    if code == 32:
        return out
    if code < 0x7F:
        for r in range(rows):
            for c in range(cell_w):
                if c == 0 or (r == (code % rows)) or (c < (code % cell_w) and r % 3 == 0):
                    out[r] |= 1 << c
        return out
    for r in range(rows):
        out[r] |= 1  # the frame column
    out[rows - 1] = (1 << cell_w) - 1
    for k in range(16):
        if code >> k & 1:
            r, c = 1 + (k // 4) * 2, 2 + (k % 4) * 2
            out[r] |= 3 << c
    return out


def rect(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def ttf(path, family, glyph_widths, ascent=800, descent=-200, upem=1000, notdef_advance=500, advance_max=None):
    """A TrueType font mapping each code to a bar of the given width (font units);
    advance_max, when given, is written as the header's maximum advance as it is."""
    fb = FontBuilder(upem, isTTF=True)
    names = [".notdef"] + [f"g{c:04X}" for c in glyph_widths]
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({c: f"g{c:04X}" for c in glyph_widths})
    glyphs = {}
    metrics = {}
    pen = TTGlyphPen(None)
    rect(pen, 50, 0, 450, 700)
    glyphs[".notdef"] = pen.glyph()
    metrics[".notdef"] = (notdef_advance, 50)
    for c, w in glyph_widths.items():
        pen = TTGlyphPen(None)
        rect(pen, 50, 0, 50 + w, 600)
        glyphs[f"g{c:04X}"] = pen.glyph()
        metrics[f"g{c:04X}"] = (w + 100, 50)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ascent, descent=descent, lineGap=0)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=descent, usWinAscent=max(ascent, 0), usWinDescent=-descent)
    fb.setupPost()
    if advance_max is not None:
        fb.font.recalcBBoxes = False
        fb.font["hhea"].advanceWidthMax = advance_max
    fb.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    printable = list(range(0x20, 0x7F))
    # Teletext cells: 12 wide, 10 rows; every code of the teletext sets.
    bdf(os.path.join(out, "teletext12x10.bdf"), "teletext", 12, 8, 2, 10, teletext_codes(), teletext_rows)
    # A strike whose nominal pixel size (14) is not its height (13 + 3 = 16).
    bdf(os.path.join(out, "strikes.bdf"), "strikes", 8, 13, 3, 14, printable)
    bdf(os.path.join(out, "strike16.bdf"), "strike16", 9, 12, 4, 16, printable)
    # Faces for the fallback: each maps its own letters, bars of its own width.
    ttf(os.path.join(out, "fallback_a.ttf"), "FallA", {c: 100 for c in range(0x41, 0x44)} | {0x20: 1})
    ttf(os.path.join(out, "fallback_b.ttf"), "FallB", {c: 300 for c in range(0x44, 0x47)} | {0x20: 1})
    ttf(os.path.join(out, "fallback_c.ttf"), "FallC", {c: 500 for c in range(0x47, 0x4A)} | {0x20: 1})
    # A scalable face with neither ascender nor line height.
    ttf(os.path.join(out, "noascent.ttf"), "NoAscent", {0x41: 300}, ascent=0, descent=0)
    # Kerning pairs are tested on DejaVu Sans; this one is a plain face of
    # known bars for measuring.
    ttf(os.path.join(out, "kern.ttf"), "Bars", {0x41: 400, 0x42: 600, 0x43: 800})
    # The largest metric a face can carry, on the finest em: scaling it at
    # 300 dpi and 255 pixels overflows 32 bits on the way.
    ttf(os.path.join(out, "bigunits.ttf"), "BigUnits", {0x41: 8000}, ascent=32767, descent=0, upem=16384)
    # A face that cannot tell its maximum advance: the header says 0 and the
    # characters a measure would sample fall on a .notdef of no advance; only
    # the digits have width.
    ttf(os.path.join(out, "zeromax.ttf"), "ZeroMax", {c: 500 for c in range(0x30, 0x3A)}, notdef_advance=0,
        advance_max=0)


if __name__ == "__main__":
    main()
