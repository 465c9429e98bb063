#!/usr/bin/env python3
"""Writes a table file for the e-fuse word scrambler (TVMW_DLM_EFUSE_TABLES).

Every program that scrambles or unscrambles the same e-fuse data must use the
same file. The file shipped in data/dlm/ was made once with the default seed;
an integrator makes its own with another seed and keeps it private:

    tools/gen_efuse_tables.py --seed N > my_efuse_tables.txt

Format: one table per line, its name then its values in decimal.
  efunc 24 values 0..15     expansion: input bit of each of the 24 output bits
  sbox  256 values 0..15    four boxes of 64 entries, 6 bits in, 4 bits out
  pswap 16 values           permutation of 0..15: output bit of each input bit
  tail  1 value 0..255      constant XOR-ed into trailing bytes
"""
import argparse
import random


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=20261214)
    seed = ap.parse_args().seed
    rnd = random.Random(seed)
    # Each input bit feeds at least one output bit, eight feed two.
    efunc = list(range(16)) + rnd.sample(range(16), 8)
    rnd.shuffle(efunc)
    sbox = []
    for _ in range(4):
        box = [v for v in range(16) for _ in range(4)]  # balanced: each value 4 times
        rnd.shuffle(box)
        sbox += box
    pswap = list(range(16))
    rnd.shuffle(pswap)
    print("# e-fuse scrambler tables, tools/gen_efuse_tables.py --seed %d" % seed)
    print("efunc " + " ".join(map(str, efunc)))
    print("sbox " + " ".join(map(str, sbox)))
    print("pswap " + " ".join(map(str, pswap)))
    print("tail %d" % rnd.randrange(256))


if __name__ == "__main__":
    main()
