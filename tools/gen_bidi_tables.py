#!/usr/bin/env python3
"""Writes wgl/wgl_bidi_tables.cc: the bidirectional classes, mirror pairs,
joining types, letter forms and ligatures of the Arabic text module.

Read from Debian's unicode-data (/usr/share/unicode): UnicodeData.txt for the
classes and the presentation forms, ArabicShaping.txt for the joining types,
BidiMirroring.txt to check the mirror pairs. The module's own choices are
pinned here and override the data:
  - '+' and '-' are ET and '/' is ES (the older data's classes);
  - every character of U+074A-U+077F is AL, and the joining table of that
    range is indexed by the code modulo 48 (U+0750 is entry 0);
  - unassigned code points of the Arabic blocks are AL (as the derived data);
  - only the 37 two-way mirror pairs below are mirrored.

Usage: tools/gen_bidi_tables.py [unicode-dir] [output]
"""
import os
import re
import sys

UDIR = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "wgl", "wgl_bidi_tables.cc")

CLASSES = ["L", "LRE", "LRO", "R", "AL", "RLE", "RLO", "PDF", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B", "S",
           "WS", "ON"]
# Classes of later Unicode versions that this module's numbering lacks.
LATER = {"LRI": "ON", "RLI": "ON", "FSI": "ON", "PDI": "ON"}
PINNED_0000 = {0x2B: "ET", 0x2D: "ET", 0x2F: "ES"}

MIRROR_PAIRS = [
    (0x28, 0x29), (0x3C, 0x3E), (0x5B, 0x5D), (0x7B, 0x7D), (0xAB, 0xBB), (0x2039, 0x203A), (0x2045, 0x2046),
    (0x207D, 0x207E), (0x208D, 0x208E), (0x2264, 0x2265), (0x2266, 0x2267), (0x2268, 0x2269), (0x226A, 0x226B),
    (0x226E, 0x226F), (0x2270, 0x2271), (0x2272, 0x2273), (0x2274, 0x2275), (0x22A2, 0x22A3), (0x22C9, 0x22CA),
    (0x22CB, 0x22CC), (0x22D6, 0x22D7), (0x22D8, 0x22D9), (0x22DC, 0x22DD), (0x22E6, 0x22E7), (0x22F0, 0x22F1),
    (0x2308, 0x2309), (0x230A, 0x230B), (0x2329, 0x232A), (0x3008, 0x3009), (0x300A, 0x300B), (0x300C, 0x300D),
    (0x300E, 0x300F), (0x3010, 0x3011), (0x3014, 0x3015), (0x3016, 0x3017), (0x3018, 0x3019), (0x301A, 0x301B),
]

# Joining types of the module: 1 right, 3 dual, 4 join-causing, 5 non-joining
# letter (listed as U), 6 transparent, 7 not joining (not listed).
JT = {"R": 1, "L": 2, "D": 3, "C": 4, "U": 5, "T": 6}

# Ligature pairs (first, second letter) of each position table.
ISO_PAIRS = [(0x626, 0x62C), (0x626, 0x62D), (0x628, 0x62C), (0x628, 0x62D), (0x628, 0x62E), (0x62A, 0x62C),
             (0x62A, 0x62E), (0x62B, 0x62C), (0x633, 0x631), (0x634, 0x631), (0x644, 0x622), (0x644, 0x623),
             (0x644, 0x625), (0x644, 0x627)] + [(a, b) for a in (0x644, 0x646, 0x64A) for b in (0x62C, 0x62D, 0x62E)]
FIN_PAIRS = [(a, b) for a in (0x626, 0x628, 0x62A, 0x62B, 0x646, 0x64A) for b in (0x631, 0x632, 0x646)] + \
    [(0x633, 0x631), (0x634, 0x631), (0x644, 0x622), (0x644, 0x623), (0x644, 0x625), (0x644, 0x627)]
INI_PAIRS = [(a, b) for a in (0x626, 0x628, 0x62A, 0x644, 0x646, 0x64A) for b in (0x62C, 0x62D, 0x62E)]


def read_unicode_data():
    bidi, gc, decomp = {}, {}, {}
    first = None
    with open(os.path.join(UDIR, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fld = line.rstrip("\n").split(";")
            cp = int(fld[0], 16)
            if fld[1].endswith(", First>"):
                first = cp
                continue
            lo = first if fld[1].endswith(", Last>") else cp
            first = None
            for c in range(lo, cp + 1):
                bidi[c] = fld[4]
                gc[c] = fld[2]
            if fld[5]:
                decomp[cp] = fld[5]
    return bidi, gc, decomp


def read_joining(gc):
    jt = {}
    with open(os.path.join(UDIR, "ArabicShaping.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            fld = [x.strip() for x in line.split(";")]
            jt[int(fld[0], 16)] = fld[2]

    def of(c):
        if c in jt:
            return JT[jt[c]]
        if gc.get(c) in ("Mn", "Me", "Cf"):
            return JT["T"]
        return 7
    return of


def check_mirrors():
    pairs = {}
    with open(os.path.join(UDIR, "BidiMirroring.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if line:
                a, b = (int(x.strip(), 16) for x in line.split(";"))
                pairs[a] = b
    for a, b in MIRROR_PAIRS:
        if pairs.get(a) != b or pairs.get(b) != a:
            sys.exit("mirror pair %04X %04X is not in BidiMirroring.txt" % (a, b))


def cls(bidi, c, default):
    name = bidi.get(c)
    if name is None:
        name = default
    name = LATER.get(name, name)
    return CLASSES.index(name)


def main():
    bidi, gc, decomp = read_unicode_data()
    joining = read_joining(gc)
    check_mirrors()

    b0000 = []
    for c in range(256):
        b0000.append(CLASSES.index(PINNED_0000[c]) if c in PINNED_0000 else cls(bidi, c, "L"))
    b0600 = [cls(bidi, 0x600 + i, "AL") for i in range(256)]
    b0750 = [CLASSES.index("AL")] * 48
    j0600 = [joining(0x600 + i) for i in range(256)]
    j0750 = [joining(0x750 + i) for i in range(48)]

    # Positional forms of the letters U+0622-U+06D3.
    forms = {}
    ligs = {}
    kind_at = {"final": 0, "medial": 1, "initial": 2}
    for cp, d in sorted(decomp.items()):
        m = re.match(r"<(initial|medial|final|isolated)> ([0-9A-F]{4})$", d)
        if m:
            letter = int(m.group(2), 16)
            if 0x622 <= letter <= 0x6D3 and m.group(1) in kind_at:
                forms.setdefault(letter, [0, 0, 0])
                if forms[letter][kind_at[m.group(1)]] == 0:
                    forms[letter][kind_at[m.group(1)]] = cp
            continue
        m = re.match(r"<(initial|medial|final|isolated)> ([0-9A-F]{4}) ([0-9A-F]{4})$", d)
        if m:
            key = (m.group(1), int(m.group(2), 16), int(m.group(3), 16))
            ligs.setdefault(key, cp)

    def lig_table(kind, pairs):
        rows = []
        for a, b in sorted(pairs):
            if (kind, a, b) not in ligs:
                sys.exit("no %s ligature for %04X %04X" % (kind, a, b))
            rows.append((ligs[(kind, a, b)], a, b))
        return rows

    iso = lig_table("isolated", ISO_PAIRS)
    fin = lig_table("final", FIN_PAIRS)
    ini = lig_table("initial", INI_PAIRS)
    assert (len(iso), len(fin), len(ini)) == (23, 24, 18)

    def rows(vals, per=16, fmt="%d"):
        out = []
        for i in range(0, len(vals), per):
            out.append("    " + ", ".join(fmt % v for v in vals[i:i + per]) + ",")
        return "\n".join(out)

    mirror = sorted([(a, b) for a, b in MIRROR_PAIRS] + [(b, a) for a, b in MIRROR_PAIRS])
    with open(OUT, "w", encoding="utf-8") as o:
        o.write("// Generated by tools/gen_bidi_tables.py from Debian's unicode-data; do not edit.\n")
        o.write("// clang-format off\n")
        o.write('#include "wgl/wgl_bidi_tables.h"\n\n')
        o.write("extern \"C\" {\n\n")
        o.write("const int32_t Bidi_Type_Block0000[256] = {\n%s\n};\n\n" % rows(b0000))
        o.write("const int32_t Bidi_Type_Block0600[256] = {\n%s\n};\n\n" % rows(b0600))
        o.write("const int32_t Bidi_Type_Block0750[48] = {\n%s\n};\n\n" % rows(b0750))
        o.write("const BIDI_MIRROR_T Bidi_Mirroring_Char[74] = {\n%s\n};\n\n" %
                "\n".join("    {0x%04X, 0x%04X}," % p for p in mirror))
        o.write("const uint8_t Joining_Block0600[256] = {\n%s\n};\n\n" % rows(j0600))
        o.write("const uint8_t Joining_Block0750[48] = {\n%s\n};\n\n" % rows(j0750))
        o.write("}  // extern \"C\"\n\nnamespace tvmw::bidi {\n\n")
        o.write("const ArabForm kForms[%d] = {\n%s\n};\n\n" % (
            len(forms), "\n".join("    {0x%04X, 0x%04X, 0x%04X, 0x%04X}," % (k, *v) for k, v in sorted(forms.items()))))
        for name, tbl in (("kLigIsolated", iso), ("kLigFinal", fin), ("kLigInitial", ini)):
            o.write("const ArabLigature %s[%d] = {\n%s\n};\n\n" % (
                name, len(tbl), "\n".join("    {0x%04X, 0x%04X, 0x%04X}," % r for r in tbl)))
        o.write("}  // namespace tvmw::bidi\n")
    print("wrote %s: %d letters with forms" % (OUT, len(forms)))


main()
