#!/usr/bin/python3
"""Reference reader of record database file objects, independent of the
library: parses every object of a file and prints its content as text.

    cdb_ref.py parse FILE [FILE ...]
    cdb_ref.py write SPEC.json FILE

    cdb_ref.py image-write SPEC.json FILE
    cdb_ref.py image-parse FILE

image-write: a memory image (host order of the set: little-endian) of the
first object of the description; image-parse prints
    image dbver=<n> width=<n> max=<n> count=<n> keys=<hex,...> fields=<hex:n,...>
        policy=<n> common=<hex> pad=<hex of bytes 18-19> end=<ok|bad> residue=<hex>
    section type=<n> compressed=<0|1> S=<n> P=<n>
    records=<hex>  strings=<hex>  blobs=<hex>   (plain payloads, joined)

write: objects of metadata version 1 or 3 to 7 from a description:
    {"objects": [{"version": 7, "dbver": 5, "compress": true,
                  "keys": [type, ...], "fields": [[type, count], ...],
                  "max": 16, "policy": 1, "common": "<hex>",
                  "records": [[field value, ...], ...],
                  "strings": ["<hex>" or null, ...], "blobs": [...]}]}
A field value is a list of unsigned element values, or a hex string for a
union field (stored as it is: the tests' union conversion copies). Fields
lie one after the other in the stored record. String and blob lists give
identifier i + 1 at index i (null: a free identifier). "strings_raw" (hex)
replaces the string section's payload as it is, for damaged tables.

One block per object (with several files, each file's blocks follow a line
"file <n>", n counting from 0):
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
import json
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


# Per kind: element width and stored byte order (">" big-endian, "<" host
# order of the set, "=" bytes as they are, "u" union through the conversion).
def kind_rule(kind):
    if kind in (1, 2, 3, 4) or 32 <= kind <= 35:
        return 1, "="
    if kind in (7, 8, 9, 10, 38, 39, 41, 27, 29):
        return 2, ">"
    if kind in (13, 14, 15, 17, 26, 44, 45, 48):
        return 4, ">"
    if kind in (19, 20, 50, 51):
        return 8, ">"
    if kind == 40:
        return 2, "<"
    if kind in (16, 46, 47):
        return 4, "<"
    if kind in (21, 52):
        return 8, "<"
    if kind == 28:
        return 1, "u"
    raise ValueError("kind %d has no stored form" % kind)


def pack_record(fields, values, host=False):
    out = b""
    for (ftype, count), val in zip(fields, values):
        w, order = kind_rule(ftype)
        if order == "u":
            b = bytes.fromhex(val)
            if len(b) != count:
                raise ValueError("union value of the wrong width")
            out += b
            continue
        fmt = {1: "B", 2: "H", 4: "I", 8: "Q"}[w]
        if order == "=" or (host and order == ">"):
            order = "<" if host else ">"
        if len(val) != count:
            raise ValueError("element count differs")
        out += struct.pack(order + fmt * count, *[v & ((1 << (8 * w)) - 1) for v in val])
    return out


def pack_table(entries, off_w, len_w):
    """A string or blob table: A, B, the offset table, the data area."""
    last = max([i + 1 for i, e in enumerate(entries) if e is not None] or [0])
    free = 0xFFFF if off_w == 2 else 0xFFFFFFFF
    offs = []
    area = b""
    for e in entries[:last]:
        if e is None:
            offs.append(free)
            continue
        b = bytes.fromhex(e)
        offs.append(len(area))
        area += (struct.pack(">H", len(b)) if len_w == 2 else struct.pack("B", len(b))) + b
    table = struct.pack(">" + ("H" if off_w == 2 else "I") * len(offs), *offs)
    return struct.pack(">II", len(table), len(area)) + table + area


def kind_of(ftype):
    return ftype & 0x3F


def write_object(o):
    ver = o["version"]
    fields = [(kind_of(t), c) for t, c in o["fields"]]
    widths = [kind_rule(k)[0] * c for k, c in fields]
    offs = [sum(widths[:i]) for i in range(len(widths))]
    rwidth = sum(widths)
    recs = [pack_record(fields, r) for r in o["records"]]
    common = bytes.fromhex(o.get("common", ""))
    strings = o.get("strings", [])
    blobs = o.get("blobs", [])
    covered = []  # the bytes after the metadata the CRC runs over
    if ver >= 5:
        compress = o.get("compress", False)
        data = (b"cl_Zip" if compress else b"").ljust(16, b"\0")

        def section(t, payload):
            stored = payload
            if compress:
                c = zlib.compressobj(9, zlib.DEFLATED, -15)
                stored = c.compress(payload) + c.flush()
                t |= 0x80
            covered.append(stored)
            return struct.pack(">BII", t, len(stored), len(payload)) + stored

        per = max(1, 32768 // rwidth)
        for i in range(0, len(recs), per):
            data += section(1, b"".join(recs[i:i + per]))
        str_form = {5: (2, 1), 6: (4, 1), 7: (4, 2)}[ver]
        blob_form = (4, 2) if ver == 7 else (4, 1)
        if "strings_raw" in o:
            data += section(2, bytes.fromhex(o["strings_raw"]))
        elif any(e is not None for e in strings):
            data += section(2, pack_table(strings, *str_form))
        if any(e is not None for e in blobs):
            data += section(4, pack_table(blobs, *blob_form))
    else:
        data = b"".join(recs)
        covered.append(data)
        if recs:
            data += pack_table(strings, 2, 1)
            if ver == 4:
                data += pack_table(blobs, 4, 1)
    f = len(fields)
    meta = b"" if ver == 1 else struct.pack(">I", o.get("dbver", 0))
    meta += struct.pack(">B%dI" % len(o["keys"]), len(o["keys"]), *o["keys"])
    meta += struct.pack(">B", f) + struct.pack(">%dI" % f, *[t for t, _ in o["fields"]])
    meta += struct.pack(">%dH" % f, *[c for _, c in fields])
    meta += struct.pack(">%dH" % f, *offs) + struct.pack(">%dH" % f, *widths)
    meta += struct.pack(">HHHIH", o.get("max", 16), len(recs), rwidth, o.get("policy", 1), len(common))
    meta += common + struct.pack(">I", len(data))
    magic = o.get("magic", MAGICS[0])
    head = struct.pack(">IBH", magic, ver, len(meta))
    crc = crc_fn()(head + meta + b"".join(covered)) if ver != 1 else 0
    return head + meta + data + struct.pack(">II", crc, ~magic & 0xFFFFFFFF)


def pack_host_table(entries):
    """The image form of a table: host-order A, B and offsets; entries with a
    16-bit big-endian length."""
    t = pack_table(entries, 4, 2)
    a, b = struct.unpack_from(">II", t, 0)
    offs = struct.unpack_from(">%dI" % (a // 4), t, 8)
    return struct.pack("<II", a, b) + struct.pack("<%dI" % len(offs), *offs) + t[8 + a:]


def write_image(o):
    fields = [(kind_of(t), c) for t, c in o["fields"]]
    width = sum(kind_rule(k)[0] * c for k, c in fields)
    recs = [pack_record(fields, r, host=True) for r in o["records"]]
    common = bytes.fromhex(o.get("common", ""))
    compress = o.get("compress", False)
    out = struct.pack("<IIIHHBBHI", o.get("dbver", 0), width, o.get("max", 16), len(recs), len(common),
                      len(o["keys"]), len(fields), 0, o.get("policy", 1))
    out += struct.pack("<%dI" % len(o["keys"]), *o["keys"])
    for t, c in o["fields"]:
        out += struct.pack("<IHH", t, c, 0)
    out += common

    def section(t, payload):
        stored = payload
        if compress:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            stored = c.compress(payload) + c.flush()
        return struct.pack("<BBBBII", 0, 1 if compress else 0, t, 0, len(stored), len(payload)) + stored

    per = max(1, 32768 // width)
    for i in range(0, len(recs), per):
        out += section(1, b"".join(recs[i:i + per]))
    for t, key in ((2, "strings"), (4, "blobs")):
        entries = o.get(key, [])
        if any(e is not None for e in entries):
            out += section(t, pack_host_table(entries))
    out += b"\1" + b"\0" * 11
    return out + struct.pack(">I", crc_fn()(out))


def parse_image(buf):
    dbver, width, mx, cnt, clen, k, f, pad, policy = struct.unpack_from("<IIIHHBBHI", buf, 0)
    pos = 24
    keys = struct.unpack_from("<%dI" % k, buf, pos)
    pos += 4 * k
    flds = [struct.unpack_from("<IHH", buf, pos + 8 * i)[:2] for i in range(f)]
    pos += 8 * f
    common = buf[pos:pos + clen]
    pos += clen
    out = []
    plain = {1: b"", 2: b"", 4: b""}
    secs = []
    while buf[pos] == 0:
        _, comp, t, _, s, p = struct.unpack_from("<BBBBII", buf, pos)
        pos += 12
        body = buf[pos:pos + s]
        pos += s
        if comp:
            body = zlib.decompress(body, -15)
        if len(body) != p:
            raise ValueError("plain length differs")
        secs.append("section type=%d compressed=%d S=%d P=%d" % (t, comp, s, p))
        plain[t] += body
    end = buf[pos:pos + 12] == b"\1" + b"\0" * 11 and pos + 16 == len(buf)
    out.append("image dbver=%d width=%d max=%d count=%d keys=%s fields=%s policy=%d common=%s pad=%04x end=%s "
               "residue=%08x" % (dbver, width, mx, cnt, ",".join("%x" % x for x in keys),
                                 ",".join("%x:%d" % x for x in flds), policy, common.hex(), pad,
                                 "ok" if end else "bad", crc_fn()(buf)))
    out.extend(secs)
    out.append("records=" + plain[1].hex())
    out.append("strings=" + plain[2].hex())
    out.append("blobs=" + plain[4].hex())
    return out


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "image-write":
        spec = json.load(open(sys.argv[2]))
        with open(sys.argv[3], "wb") as out:
            out.write(write_image(spec["objects"][0]))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "image-parse":
        print("\n".join(parse_image(open(sys.argv[2], "rb").read())))
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        spec = json.load(open(sys.argv[2]))
        with open(sys.argv[3], "wb") as out:
            for o in spec["objects"]:
                out.write(write_object(o))
        return 0
    if len(sys.argv) < 3 or sys.argv[1] != "parse":
        sys.stderr.write(__doc__)
        return 2
    out = []
    for n, name in enumerate(sys.argv[2:]):
        if len(sys.argv) > 3:
            out.append("file %d" % n)
        buf = open(name, "rb").read()
        pos = 0
        while pos < len(buf):
            pos = parse_object(buf, pos, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
