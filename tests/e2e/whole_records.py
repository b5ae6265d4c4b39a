#!/usr/bin/env python3
"""Checks that every record of a record file is entirely as it was or entirely as a
finished rewrite leaves it.

    whole_records.py OLD NEW NOW LENGTH

Prints how much is new and exits 0, or names the first torn record
(1-based) and exits 1.
"""
import sys


def main():
    old_path, new_path, now_path, length = sys.argv[1:5]
    length = int(length)
    with open(old_path, "rb") as f:
        old = f.read()
    with open(new_path, "rb") as f:
        new = f.read()
    with open(now_path, "rb") as f:
        now = f.read()
    if not len(old) == len(new) == len(now):
        print(f"lengths differ: old {len(old)}, new {len(new)}, now {len(now)}")
        return 1
    chunk = 4096 * length
    changed = 0  # records new in a block that is partly new
    fresh = 0
    for start in range(0, len(now), chunk):
        end = min(start + chunk, len(now))
        o, n, c = old[start:end], new[start:end], now[start:end]
        if o == n:
            if c != o:
                break  # torn somewhere: found below
            continue
        if c == o:
            continue
        if c == n:
            fresh += 1  # counted in blocks: a block entirely as the rewrite leaves it
            continue
        for at in range(0, end - start, length):
            ro, rn, rc = o[at:at + length], n[at:at + length], c[at:at + length]
            if rc != ro and rc != rn:
                print(f"torn: record {(start + at) // length + 1}")
                return 1
            changed += rc == rn and ro != rn
    else:
        print(f"whole: {fresh} blocks of 4096 records and {changed} more records new")
        return 0
    for at in range(start, end, length):
        if now[at:at + length] not in (old[at:at + length], new[at:at + length]):
            print(f"torn: record {at // length + 1}")
            return 1
    return 1


if __name__ == "__main__":
    sys.exit(main())
