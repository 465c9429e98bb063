#!/usr/bin/env python3
"""Reference packer and verifier of code files, independent of the library:
AES-128 single blocks from the cryptography package with the chaining and the
tail rule done here, MD5 from hashlib.

  codefile_ref.py pack OUT --key K --customer CUST [--version V] [--model M]
                  [--flags F] [--prefix] TAG:ENC:HEXFILE...
  codefile_ref.py verify FILE --key K --customer CUST   (prints one line per block)
  codefile_ref.py resign FILE --key K --customer CUST OUT=CHANGE,CHANGE...
      writes each OUT as FILE tampered with and signed again: a CHANGE is
      xor:OFF:HEX (flip bits) or put:OFF:HEX (overwrite), OFF counted from
      the header (after any prefix), or total:N (the total length inside the
      enciphered header); then the file digest is computed afresh, so that
      only the structure or a block digest can tell the file is wrong.
"""
import argparse
import hashlib
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MAGIC = b"#DH@FiRm"
APP_MAGIC = b"reserved qor inc"


def cbc(data, key, iv, enc):
    ecb = Cipher(algorithms.AES(key), modes.ECB())
    whole = len(data) - len(data) % 16
    out = bytearray()
    for i in range(0, whole, 16):
        blk = data[i:i + 16]
        if enc:
            c = ecb.encryptor().update(bytes(a ^ b for a, b in zip(blk, iv)))
            out += c
            iv = c
        else:
            p = ecb.decryptor().update(blk)
            out += bytes(a ^ b for a, b in zip(p, iv))
            iv = blk
    out += bytes(b ^ key[i] for i, b in enumerate(data[whole:]))
    return bytes(out), iv


def header_key(k):
    return struct.pack("<I", k) * 4


def pack(key, customer, version, model, flags, blocks, prefix):
    akey = customer[:4].ljust(4, b"\0") * 4
    body = b""
    for tag, enc, data in blocks:
        digest = hashlib.md5(data).digest() + bytes(16)
        sealed, iv = cbc(APP_MAGIC + digest, akey, bytes(16), True)
        payload = cbc(data, akey, iv, True)[0] if enc else data
        body += tag + bytes([1 if enc else 0, 0, 0, 0]) + struct.pack("<I", len(data)) + sealed + payload
    hdr = bytearray(112)
    hdr[0:4] = customer[:4].ljust(4, b"\0")
    hdr[4:12] = MAGIC
    hdr[12:12 + len(version)] = version
    hdr[72:76] = struct.pack("<I", 144 + len(body))
    hdr[76] = flags
    hdr[80:80 + len(model)] = model
    enc_hdr = cbc(bytes(hdr), header_key(key), bytes(16), True)[0]
    digest = hashlib.md5(enc_hdr + bytes(32) + body).digest() + bytes(16)
    out = enc_hdr + cbc(digest, header_key(key), bytes(16), True)[0] + body
    return (bytes([0xA5]) * 128 if prefix else b"") + out


def header_offset(data, hk):
    if cbc(data[0:112], hk, bytes(16), False)[0][4:12] == MAGIC:
        return 0
    if cbc(data[128:240], hk, bytes(16), False)[0][4:12] == MAGIC:
        return 128
    raise ValueError("no header")


def resign(data, key, changes):
    hk = header_key(key)
    off = header_offset(data, hk)
    prefix, body = data[:off], bytearray(data[off:])
    for change in filter(None, changes.split(",")):
        what, arg = change.split(":", 1)
        if what == "total":
            hdr = bytearray(cbc(bytes(body[0:112]), hk, bytes(16), False)[0])
            hdr[72:76] = struct.pack("<I", int(arg, 0))
            body[0:112] = cbc(bytes(hdr), hk, bytes(16), True)[0]
            continue
        pos, patch = int(arg.split(":")[0], 0), bytes.fromhex(arg.split(":")[1])
        if what == "xor":
            for i, b in enumerate(patch):
                body[pos + i] ^= b
        elif what == "put":
            body[pos:pos + len(patch)] = patch
        else:
            raise ValueError("unknown change " + what)
    digest = hashlib.md5(bytes(body[0:112]) + bytes(32) + bytes(body[144:])).digest() + bytes(16)
    body[112:144] = cbc(digest, hk, bytes(16), True)[0]
    return prefix + bytes(body)


def verify(data, key, customer):
    hk = header_key(key)
    data = data[header_offset(data, hk):]
    hdr = cbc(data[0:112], hk, bytes(16), False)[0]
    total = struct.unpack("<I", hdr[72:76])[0]
    stored = cbc(data[112:144], hk, bytes(16), False)[0]
    if hashlib.md5(data[0:112] + bytes(32) + data[144:]).digest() + bytes(16) != stored:
        raise ValueError("file digest")
    if total != len(data):
        raise ValueError("total length")
    akey = customer[:4].ljust(4, b"\0") * 4
    pos, out = 144, []
    while pos < len(data):
        tag, enc, n = data[pos:pos + 4], data[pos + 4], struct.unpack("<I", data[pos + 8:pos + 12])[0]
        plain, iv = cbc(data[pos + 12:pos + 60], akey, bytes(16), False)
        if plain[:16] != APP_MAGIC:
            raise ValueError("append magic")
        payload = data[pos + 60:pos + 60 + n]
        if enc:
            payload = cbc(payload, akey, iv, False)[0]
        if hashlib.md5(payload).digest() + bytes(16) != plain[16:]:
            raise ValueError("block digest")
        out.append((tag, enc, payload))
        pos += 60 + n
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cmd", choices=["pack", "verify", "resign"])
    ap.add_argument("file")
    ap.add_argument("--key", required=True, type=lambda s: int(s, 0))
    ap.add_argument("--customer", required=True)
    ap.add_argument("--version", default="1.0.1")
    ap.add_argument("--model", default="MODEL-X")
    ap.add_argument("--flags", default="0", type=lambda s: int(s, 0))
    ap.add_argument("--prefix", action="store_true")
    ap.add_argument("items", nargs="*", help="pack: TAG:ENC:HEX blocks; resign: OUT=CHANGE,... variants")
    a = ap.parse_intermixed_args()
    cust = a.customer.encode()
    if a.cmd == "pack":
        blocks = []
        for spec in a.items:
            tag, enc, hexdata = spec.split(":")
            blocks.append((tag.encode(), enc == "1", bytes.fromhex(hexdata)))
        with open(a.file, "wb") as f:
            f.write(pack(a.key, cust, a.version.encode(), a.model.encode(), a.flags, blocks, a.prefix))
    elif a.cmd == "resign":
        with open(a.file, "rb") as f:
            data = f.read()
        for variant in a.items:
            out, changes = variant.split("=", 1)
            with open(out, "wb") as f:
                f.write(resign(data, a.key, changes))
    else:
        with open(a.file, "rb") as f:
            for tag, enc, payload in verify(f.read(), a.key, cust):
                sys.stdout.write("%s:%d:%s\n" % (tag.decode("latin-1"), enc, payload.hex()))


if __name__ == "__main__":
    main()
