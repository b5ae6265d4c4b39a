#!/usr/bin/env python3
"""Plants duplicates and near misses into a mail list (240-byte records) for measuring
`brightpost duplicates`, and scores its CSV report against what was planted.

  plant_duplicates.py plant LIST.m TRUTH --share F [--seed S]
      appends, for about F of the active records, a variant of the record that is the
      same person (a typing slip in a name, first and last swapped, an initial, a short
      form, the street's words written out or abbreviated, the apartment left out, other
      letter case), and as many near misses (another person at the same address, the same
      name in another ZIP code); TRUTH gets one line "dup A B" or "miss A B" a pair.
  plant_duplicates.py score TRUTH REPORT.csv
      prints the precision and recall of the report's pairs (every two records of one
      group) against the planted ones; a reported pair that was not planted counts
      against the precision.
"""
import argparse
import csv
import itertools
import random
import sys

SIZE = 240
FIELDS = {  # offset, width
    "company": (1, 30), "first": (31, 20), "last": (51, 20), "address1": (71, 30),
    "address2": (101, 30), "city": (131, 16), "state": (147, 2), "zip": (149, 9),
}
NICK = {"ROBERT": "BOB", "WILLIAM": "BILL", "JAMES": "JIM", "RICHARD": "DICK",
        "MICHAEL": "MIKE", "ELIZABETH": "LIZ", "THOMAS": "TOM", "JOSEPH": "JOE",
        "MARGARET": "PEGGY", "DANIEL": "DAN", "DAVID": "DAVE", "CHARLES": "CHUCK",
        "PATRICIA": "PAT", "JENNIFER": "JENNY", "STEVEN": "STEVE", "SUSAN": "SUE",
        "ANTHONY": "TONY", "EDWARD": "ED", "KATHERINE": "KATE", "CHRISTOPHER": "CHRIS"}
# Given names that are one person's (a near miss must not be one of these pairs).
SAME_GIVEN = [{"ELIZABETH", "BETTY", "BETH", "BESS", "LIZ", "LIZZIE", "BETSY"},
              {"MARGARET", "PEGGY", "MEG", "MAGGIE"}, {"WILLIAM", "BILL", "BILLY", "WILL"},
              {"ROBERT", "BOB", "BOBBY", "ROB"}, {"RICHARD", "DICK", "RICK", "RICH"},
              {"KATHERINE", "KATE", "KATHY", "KATIE"}, {"EDWARD", "ED", "EDDIE", "TED"}]
SPELLED = {"ST": "STREET", "AVE": "AVENUE", "RD": "ROAD", "DR": "DRIVE", "LN": "LANE",
           "BLVD": "BOULEVARD", "CT": "COURT", "PL": "PLACE", "APT": "APARTMENT",
           "STE": "SUITE", "N": "NORTH", "S": "SOUTH", "E": "EAST", "W": "WEST"}
OTHER_FIRST = ["ZELDA", "QUENTIN", "XAVIER", "YOLANDA", "WINIFRED", "OSWALD", "PERPETUA"]
OTHER_LAST = ["QUIGGLEY", "VANDERHOOF", "ZYBRINSKI", "OKONKWO", "FITZWATER", "LUNDQVIST"]


def get(rec, name):
    off, width = FIELDS[name]
    return rec[off:off + width].decode("cp437").rstrip(" ")


def put(rec, name, value):
    off, width = FIELDS[name]
    rec[off:off + width] = value.encode("cp437", "replace")[:width].ljust(width, b" ")


def slip(word, rnd):
    if len(word) < 5:
        return None
    i = rnd.randrange(1, len(word) - 1)
    kind = rnd.choice(["swap", "drop", "double", "change"])
    if kind == "swap":
        return word[:i] + word[i + 1] + word[i] + word[i + 2:]
    if kind == "drop":
        return word[:i] + word[i + 1:]
    if kind == "double":
        return word[:i] + word[i] + word[i:]
    letter = rnd.choice("AEIOU" if word[i].upper() not in "AEIOU" else "BCDFGKLMNPRST")
    letter = letter if word[i].isupper() else letter.lower()
    return word[:i] + letter + word[i + 1:]


TITLES = {"MR", "MRS", "MS", "DR", "MISS", "PROF", "REV"}


def given_at(first):
    """The index of the given name's word in the first-name field (after a title)."""
    words = first.replace("*", " ").split(" ")
    i = 0
    while i < len(words) - 1 and words[i].upper().rstrip(".") in TITLES:
        i += 1
    return words, i


def variant(rec, rnd):
    """The same person written another way; None when the record does not lend itself."""
    v = bytearray(rec)
    first, last, a1 = get(rec, "first"), get(rec, "last"), get(rec, "address1")
    kind = rnd.choice(["last slip", "first slip", "swap", "initial", "nick", "spelled",
                       "no unit", "case", "case"])
    words, g = given_at(first)
    if kind == "last slip":
        surname = last.replace("*", " ").split(" ")
        s = slip(surname[0], rnd)
        if not s:
            return None, kind
        put(v, "last", " ".join([s] + surname[1:]))
    elif kind == "first slip":
        s = slip(words[g], rnd)
        if not s:
            return None, kind
        put(v, "first", " ".join(words[:g] + [s] + words[g + 1:]))
    elif kind == "swap":
        # The given name typed into the last name's box and the other way round.
        if not words[g] or not last:
            return None, kind
        put(v, "first", last)
        put(v, "last", words[g])
    elif kind == "initial":
        if not words[g]:
            return None, kind
        put(v, "first", " ".join(words[:g] + [words[g][0] + rnd.choice(["", "."])] + words[g + 1:]))
    elif kind == "nick":
        nick = NICK.get(words[g].upper())
        if not nick:
            return None, kind
        nick = nick if words[g].isupper() else nick.title()
        put(v, "first", " ".join(words[:g] + [nick] + words[g + 1:]))
    elif kind == "spelled":
        words = a1.split(" ")
        changed = [SPELLED.get(w.upper().rstrip("."), w) for w in words]
        if changed == words:
            return None, kind
        put(v, "address1", " ".join(changed))
    elif kind == "no unit":
        a2 = get(rec, "address2")
        if not a2:
            return None, kind
        put(v, "address2", "")
    else:
        for name in ("first", "last", "address1", "address2", "city"):
            value = get(rec, name)
            put(v, name, value.lower() if value.isupper() else value.upper())
    return v, kind


def near_miss(rec, rnd, zips, givens):
    v = bytearray(rec)
    kind = rnd.choice(["other person", "household", "other zip"])
    if kind == "other person":
        put(v, "first", rnd.choice(OTHER_FIRST))
        put(v, "last", rnd.choice(OTHER_LAST))
    elif kind == "household":
        # Another member of the household: the same last name and address, another given
        # name drawn from the list's own (not the same name, nor its short form).
        words, g = given_at(get(rec, "first"))
        other = rnd.choice(givens)
        mine, theirs = words[g].upper(), other.upper()
        if not mine or mine == theirs or NICK.get(theirs) == mine or NICK.get(mine) == theirs \
                or any(mine in same and theirs in same for same in SAME_GIVEN):
            return None
        put(v, "first", " ".join(words[:g] + [other] + words[g + 1:]))
    else:
        zip5 = get(rec, "zip")[:5]
        other = rnd.choice(zips)
        if other == zip5:
            return None
        put(v, "zip", other)
    return v


def plant(args):
    rnd = random.Random(args.seed)
    with open(args.list, "rb") as f:
        data = f.read()
    count = len(data) // SIZE
    active = [n for n in range(1, count + 1) if data[(n - 1) * SIZE] != ord("D")]
    zips = sorted({data[(n - 1) * SIZE + 149:(n - 1) * SIZE + 154].decode() for n in active[:5000]})
    givens = sorted({given_at(get(data[(n - 1) * SIZE:n * SIZE], "first"))[0][0]
                     for n in active[:5000]} - {""})
    givens = [g for g in givens if g.upper().rstrip(".") not in TITLES and len(g) > 1]
    chosen = rnd.sample(active, int(len(active) * args.share))
    out = []
    truth = []
    kinds = {}
    next_n = count + 1
    for n in chosen:
        rec = data[(n - 1) * SIZE:n * SIZE]
        v, kind = variant(rec, rnd)
        if v is None:
            continue
        out.append(bytes(v))
        truth.append(("dup", n, next_n))
        kinds[kind] = kinds.get(kind, 0) + 1
        next_n += 1
    for n in rnd.sample(active, int(len(active) * args.share)):
        v = near_miss(data[(n - 1) * SIZE:n * SIZE], rnd, zips, givens)
        if v is None:
            continue
        out.append(bytes(v))
        truth.append(("miss", n, next_n))
        next_n += 1
    with open(args.list, "ab") as f:
        f.write(b"".join(out))
    with open(args.truth, "w") as f:
        for kind, a, b in truth:
            f.write(f"{kind} {a} {b}\n")
    print(f"planted {sum(1 for t in truth if t[0] == 'dup')} duplicates "
          f"({', '.join(f'{k} {c}' for k, c in sorted(kinds.items()))}) and "
          f"{sum(1 for t in truth if t[0] == 'miss')} near misses")


def score(args):
    planted = set()
    with open(args.truth) as f:
        for line in f:
            kind, a, b = line.split()
            if kind == "dup":
                planted.add((int(a), int(b)))
    groups = {}
    with open(args.report, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            groups.setdefault(row["group"], []).append(int(row["record"]))
    reported = set()
    for records in groups.values():
        for a, b in itertools.combinations(sorted(records), 2):
            reported.add((a, b))
    hits = len(planted & reported)
    precision = hits / len(reported) if reported else 1.0
    recall = hits / len(planted) if planted else 1.0
    print(f"precision {precision:.4f} ({hits} of {len(reported)} reported pairs planted), "
          f"recall {recall:.4f} ({hits} of {len(planted)} planted pairs found)")
    return 0 if precision >= args.min_precision and recall >= args.min_recall else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("plant")
    p.add_argument("list")
    p.add_argument("truth")
    p.add_argument("--share", type=float, default=0.01)
    p.add_argument("--seed", type=int, default=1)
    s = sub.add_parser("score")
    s.add_argument("truth")
    s.add_argument("report")
    s.add_argument("--min-precision", type=float, default=0.98)
    s.add_argument("--min-recall", type=float, default=0.9)
    args = parser.parse_args()
    return plant(args) or 0 if args.command == "plant" else score(args)


if __name__ == "__main__":
    sys.exit(main())
