#!/usr/bin/env python3
"""Golden raw-deflate streams of the "cl_Zip" tests, made by Python's zlib.

    make_golden.py            rewrite the corpus (*.in) and the streams (*.<set>.deflate)
    make_golden.py check DIR  raw-inflate every DIR/<input>.<set>.deflate (made by the
                              tests) and compare it with <input>.in; exit 1 on a mismatch

Run it from anywhere; it writes next to itself. Goldens are regenerated only
deliberately: the streams are what zlib 1.2.13 makes with these parameters.
"""
import os
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# name: (level, window bits, memory level, strategy); "default" is what the
# engine uses without a parameter record.
PARAM_SETS = {
    "default": (9, 15, 8, 0),
    "fast": (1, 15, 8, 0),
    "stored": (0, 15, 8, 0),
    "small": (6, 9, 4, 0),
    "filtered": (9, 12, 9, 1),
    "huffman": (9, 15, 8, 2),
    "rle": (9, 15, 8, 3),
}


def corpus():
    words = ("news weather film sport drama documentary children music quiz "
             "series episode live repeat subtitles audio description").split()
    lines = []
    for i in range(120):
        w = [words[(i * 7 + k * 3) % len(words)] for k in range(1 + i % 6)]
        lines.append("%02d:%02d %s (%d min)" % (i % 24, (i * 5) % 60, " ".join(w), 5 + i % 90))
    text = ("\n".join(lines) + "\n").encode()
    x = 12345
    noise = bytearray()
    for _ in range(1500):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append((x >> 16) & 0xFF)
    return {
        "one": b"A",
        "hello": b"Hello, world! Hello, world!\n",
        "guide": text,
        "noise": bytes(noise),
        "zeros": bytes(20000),
    }


def deflate_raw(data, level, wbits, memlevel, strategy):
    c = zlib.compressobj(level, zlib.DEFLATED, -wbits, memlevel, strategy)
    return c.compress(data) + c.flush()


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def check(folder):
    bad = 0
    names = sorted(n for n in os.listdir(folder) if n.endswith(".deflate"))
    for name in names:
        src, set_name, _ = name.split(".")
        with open(os.path.join(folder, name), "rb") as f:
            stream = f.read()
        with open(os.path.join(HERE, src + ".in"), "rb") as f:
            want = f.read()
        try:
            ok = zlib.decompress(stream, -PARAM_SETS[set_name][1]) == want
        except zlib.error as e:
            ok = False
            print("%s: %s" % (name, e))
        if not ok:
            print("%s: does not inflate to %s.in" % (name, src))
            bad += 1
    print("%d streams checked, %d bad" % (len(names), bad))
    return 1 if bad or not names else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    for name, data in corpus().items():
        write(name + ".in", data)
        for set_name, params in PARAM_SETS.items():
            stream = deflate_raw(data, *params)
            assert zlib.decompress(stream, -params[1]) == data
            write("%s.%s.deflate" % (name, set_name), stream)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
