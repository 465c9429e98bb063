#!/usr/bin/python3
"""Reference reader of record database file objects, independent of the
library: parses every object of a file and prints its content as text.

    cdb_ref.py parse FILE

One block per object:
    object magic=<hex> meta=<v> L=<n> dbver=<n> keys=<hex,...> types=<hex,...>
        counts=<n,...> offs=<n,...> widths=<n,...> max=<n> count=<n> width=<n>
        policy=<n> common=<hex> D=<n> engine=<name> residue=<hex> end=<ok|bad>
    section type=<n> compressed=<0|1> S=<n> P=<n>     (one line per section)
    records=<hex of the plain record sections, joined>
    strings=<hex of the plain string section payload>  (when present)
    blobs=<hex of the plain blob section payload>      (when present)

The CRC is crcmod's "crc-32-mpeg" (polynomial 0x04C11DB7, MSB first, initial
value 0xFFFFFFFF, no final inversion); sections are raw deflate (wbits -15).
"""
import struct
import sys
import zlib

import crcmod.predefined

MAGICS = (0x0CDB0CDB, 0xF324F324)


def crc_fn():
    return crcmod.predefined.mkPredefinedCrcFun("crc-32-mpeg")


def parse_object(buf, pos, out):
    crc = crc_fn()
    start = pos
    magic, meta_ver, mlen = struct.unpack_from(">IBH", buf, pos)
    if magic not in MAGICS:
        raise ValueError("bad start magic at %d" % pos)
    pos += 7
    meta = buf[pos:pos + mlen]
    if len(meta) != mlen:
        raise ValueError("short metadata")
    pos += mlen
    m = 0
    if meta_ver >= 3:
        (dbver,) = struct.unpack_from(">I", meta, m)
        m += 4
    else:
        dbver = 0
    k = meta[m]
    m += 1
    keys = struct.unpack_from(">%dI" % k, meta, m)
    m += 4 * k
    f = meta[m]
    m += 1
    types = struct.unpack_from(">%dI" % f, meta, m)
    m += 4 * f
    counts = struct.unpack_from(">%dH" % f, meta, m)
    m += 2 * f
    offs = struct.unpack_from(">%dH" % f, meta, m)
    m += 2 * f
    widths = struct.unpack_from(">%dH" % f, meta, m)
    m += 2 * f
    mx, cnt, width, policy, clen = struct.unpack_from(">HHHIH", meta, m)
    m += 12
    common = meta[m:m + clen]
    m += clen
    (dsize,) = struct.unpack_from(">I", meta, m)
    m += 4
    if m != mlen:
        raise ValueError("metadata does not add up: %d != %d" % (m, mlen))
    covered = bytearray(buf[start:pos])
    data = buf[pos:pos + dsize]
    if len(data) != dsize:
        raise ValueError("short data part")
    engine = data[:16].rstrip(b"\0").decode("ascii")
    d = 16
    secs = []
    plain = {1: b"", 2: None, 4: None}
    while d < dsize:
        t, s, p = struct.unpack_from(">BII", data, d)
        d += 9
        payload = data[d:d + s]
        d += s
        covered += payload
        comp = 1 if t & 0x80 else 0
        body = zlib.decompress(payload, -15) if comp else bytes(payload)
        if len(body) != p:
            raise ValueError("plain length differs")
        secs.append("section type=%d compressed=%d S=%d P=%d" % (t & 0x7F, comp, s, p))
        t &= 0x7F
        if t == 1:
            plain[1] += body
        else:
            plain[t] = body
    pos += dsize
    trailer = buf[pos:pos + 8]
    stored_crc, end = struct.unpack_from(">II", trailer, 0)
    residue = crc(bytes(covered) + trailer[:4])
    out.append(
        "object magic=%08x meta=%d L=%d dbver=%d keys=%s types=%s counts=%s offs=%s widths=%s max=%d count=%d "
        "width=%d policy=%d common=%s D=%d engine=%s residue=%08x end=%s" %
        (magic, meta_ver, mlen, dbver, ",".join("%x" % x for x in keys), ",".join("%x" % x for x in types),
         ",".join(map(str, counts)), ",".join(map(str, offs)), ",".join(map(str, widths)), mx, cnt, width, policy,
         common.hex(), dsize, engine, residue, "ok" if end == (~magic & 0xFFFFFFFF) else "bad"))
    out.extend(secs)
    out.append("records=" + plain[1].hex())
    if plain[2] is not None:
        out.append("strings=" + plain[2].hex())
    if plain[4] is not None:
        out.append("blobs=" + plain[4].hex())
    return pos + 8


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "parse":
        sys.stderr.write(__doc__)
        return 2
    buf = open(sys.argv[2], "rb").read()
    out = []
    pos = 0
    while pos < len(buf):
        pos = parse_object(buf, pos, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
