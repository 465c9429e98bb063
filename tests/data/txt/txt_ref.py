#!/usr/bin/env python3
"""Outside reference of the text reader's tests, on Python's codecs.

encode CODEC SRC DST ...: SRC holds UTF-16-LE text; DST gets it in CODEC
(the UTF-16 codecs with their byte-order mark).
decode CODEC DIR N ...: DIR/slice_0 .. slice_<N-1> are decoded with CODEC
and written as UTF-16-LE to DIR/slice_<i>.u16.
Each command takes any number of triples: one Python start for them all.
"""
import sys

BOM = {"utf-16-le": b"\xff\xfe", "utf-16-be": b"\xfe\xff"}


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd not in ("encode", "decode") or len(args) % 3 != 0:
        sys.exit("usage: encode|decode CODEC A B ...")
    for k in range(0, len(args), 3):
        codec, a, b = args[k:k + 3]
        if cmd == "encode":
            text = open(a, "rb").read().decode("utf-16-le")
            open(b, "wb").write(BOM.get(codec, b"") + text.encode(codec))
        else:
            for i in range(int(b)):
                raw = open("%s/slice_%d" % (a, i), "rb").read()
                open("%s/slice_%d.u16" % (a, i), "wb").write(raw.decode(codec).encode("utf-16-le"))


if __name__ == "__main__":
    main()
