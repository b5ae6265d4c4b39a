#!/usr/bin/env python3
"""Changes the benchmarks make to generated lists.

  bench_lists.py random-srt PATH RECORDS  writes a sorted-order file naming every record
                                          number once, in a random (fixed) order
  bench_lists.py wrong-cities PATH        sets the city of every record of the mail file
                                          at PATH to one the ZIP table never gives
"""
import array
import random
import struct
import sys

RECORD = 240  # bytes of a mail record
CITY_AT, CITY_WIDTH = 131, 16


def mbf(v):
    """A whole number as the four bytes of an MBF single."""
    if v == 0:
        return b"\0\0\0\0"
    e = v.bit_length()  # v = 1.m * 2^(e-1)
    m = (v << (24 - e)) & 0x7FFFFF if e <= 24 else 0
    return struct.pack("<I", m)[:3] + bytes([e + 128])


def random_srt(path, n):
    order = array.array("I", range(1, n + 1))  # 40 MB at 10,000,000 records (a list: 360)
    random.Random(7).shuffle(order)
    with open(path, "wb") as f:
        for start in range(0, n, 65536):
            f.write(b"".join(mbf(v) for v in order[start:start + 65536]))


def wrong_cities(path):
    city = b"NOWHERE AT ALL".ljust(CITY_WIDTH)
    with open(path, "r+b") as f:
        while True:
            at = f.tell()
            block = bytearray(f.read(RECORD * 65536))
            if not block:
                break
            for i in range(0, len(block) - RECORD + 1, RECORD):
                block[i + CITY_AT:i + CITY_AT + CITY_WIDTH] = city
            f.seek(at)
            f.write(block)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "random-srt":
        random_srt(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "wrong-cities":
        wrong_cities(sys.argv[2])
    else:
        sys.exit(__doc__)
