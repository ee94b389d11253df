#!/usr/bin/env python3
"""Writes kernel/string/CaseMapTables.cpp: the 16-bit lower- and upper-case tables of the kernel.

Reads UnicodeData.txt and DerivedAge.txt of a Unicode Character Database (Debian package
unicode-data, /usr/share/unicode). The player's tables hold the simple one-to-one mappings
of an early Unicode version on a fixed set of pages, so the newer database is cut back:
only characters (and targets) of the first version are kept, and the mappings that version
did not have yet are left out. The per-page pair counts are checked before anything is
written.

Usage: tools/gen_case_table.py [--ucd DIR] [--out FILE]
"""

import argparse
import os
import sys

# page -> pair count, per table.
LOWER_PAGES = {0x00: 56, 0x01: 123, 0x02: 12, 0x03: 40, 0x04: 112, 0x05: 38, 0x10: 38,
               0x1E: 120, 0x1F: 69, 0x21: 16, 0x24: 26, 0xFF: 26}
UPPER_PAGES = {0x00: 57, 0x01: 105, 0x02: 30, 0x03: 41, 0x04: 112, 0x05: 38,
               0x1E: 120, 0x1F: 69, 0x21: 16, 0x24: 26, 0xFF: 26}

FIRST_VERSION = (1, 1)

# Mappings of first-version characters that later versions added.
LATER_LOWER = {
    0x01A6,                  # LATIN LETTER YR became a cased letter later
    0x2126, 0x212A, 0x212B,  # OHM, KELVIN and ANGSTROM signs
}
LATER_UPPER = {
    0x00B5,                  # MICRO SIGN
    0x0280,                  # LATIN LETTER SMALL CAPITAL R, partner of YR
    0x0345,                  # COMBINING GREEK YPOGEGRAMMENI
    0x03D0, 0x03D1, 0x03D5, 0x03D6, 0x03F0, 0x03F1,  # Greek symbol forms
    0x1FBE,                  # GREEK PROSGEGRAMMENI
}

# The early tables covered the first Cyrillic row as one range, which includes two letters
# of the row that the database dates later.
EXTRA_LOWER = {0x0400: 0x0450, 0x040D: 0x045D}
EXTRA_UPPER = {0x0450: 0x0400, 0x045D: 0x040D}

# Early Georgian: the capitals mapped to the letters of the same block. The database now
# maps them elsewhere (to a block of a later version), so the pairs are written out here.
for c in range(0x10A0, 0x10C6):
    EXTRA_LOWER[c] = c + 0x30


def read_ages(path):
    ages = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            codes, age = (x.strip() for x in line.split(";"))
            lo, _, hi = codes.partition("..")
            version = tuple(int(x) for x in age.split("."))
            for c in range(int(lo, 16), int(hi or lo, 16) + 1):
                ages[c] = version
    return ages


def read_mappings(path):
    upper, lower, category = {}, {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            c = int(fields[0], 16)
            if c > 0xFFFF:
                continue
            category[c] = fields[2]
            if fields[12]:
                upper[c] = int(fields[12], 16)
            if fields[13]:
                lower[c] = int(fields[13], 16)
    return upper, lower, category


def select(mapping, pages, later, extra, ages, category):
    pairs = {}
    for c, to in mapping.items():
        if (c >> 8) not in pages or to > 0xFFFF or c in later:
            continue
        if ages.get(c, (99,)) > FIRST_VERSION or ages.get(to, (99,)) > FIRST_VERSION:
            continue
        # Title-case letters and their partners had no simple mapping then.
        if category[c] == "Lt" or category.get(to) == "Lt":
            continue
        pairs[c] = to
    pairs.update(extra)
    return sorted(pairs.items())


def check(name, pairs, pages):
    counts = {}
    for c, _ in pairs:
        counts[c >> 8] = counts.get(c >> 8, 0) + 1
    ok = True
    for page, want in pages.items():
        if counts.get(page, 0) != want:
            print(f"{name}: page {page:02X} has {counts.get(page, 0)} pairs, want {want}", file=sys.stderr)
            ok = False
    for page in counts:
        if page not in pages:
            print(f"{name}: unexpected page {page:02X}", file=sys.stderr)
            ok = False
    return ok


def build_index(pairs):
    """Page index (256 words) followed by one 16-word bit set per page that has pairs."""
    pages = sorted({c >> 8 for c, _ in pairs})
    words = [0] * (256 + 16 * len(pages))
    for n, page in enumerate(pages):
        words[page] = 256 + 16 * n
    for c, _ in pairs:
        base = words[c >> 8]
        words[base + ((c >> 4) & 15)] |= 1 << (c & 15)
    return words


def emit_words(out, words, per_line=12):
    for i in range(0, len(words), per_line):
        out.append("    " + ", ".join(f"0x{w:04X}" for w in words[i:i + per_line]) + ",")


def emit_table(out, name, pairs):
    index = build_index(pairs)
    out.append(f"const uint16_t kCaseMap{name}Index[{len(index)}] = {{")
    emit_words(out, index)
    out.append("};")
    out.append("")
    out.append(f"const CasePair kCaseMap{name}Pairs[{len(pairs)}] = {{")
    for i in range(0, len(pairs), 5):
        out.append("    " + " ".join(f"{{0x{a:04X}, 0x{b:04X}}}," for a, b in pairs[i:i + 5]))
    out.append("};")
    out.append("")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--ucd", default="/usr/share/unicode")
    default_out = os.path.normpath(os.path.join(here, "..", "kernel", "string", "CaseMapTables.cpp"))
    parser.add_argument("--out", default=default_out)
    args = parser.parse_args()

    ages = read_ages(os.path.join(args.ucd, "DerivedAge.txt"))
    upper, lower, category = read_mappings(os.path.join(args.ucd, "UnicodeData.txt"))
    lower_pairs = select(lower, LOWER_PAGES, LATER_LOWER, EXTRA_LOWER, ages, category)
    upper_pairs = select(upper, UPPER_PAGES, LATER_UPPER, EXTRA_UPPER, ages, category)
    if not (check("lower", lower_pairs, LOWER_PAGES) & check("upper", upper_pairs, UPPER_PAGES)):
        return 1

    out = [
        "// Generated by tools/gen_case_table.py from the Unicode Character Database: do not edit.",
        "// Simple one-to-one case mappings of 16-bit characters, as page index plus sorted pairs.",
        '#include "kernel/string/CaseMap.h"',
        "",
        "namespace Rediduduv {",
        "",
    ]
    emit_table(out, "Lower", lower_pairs)
    emit_table(out, "Upper", upper_pairs)
    out.append("const CaseTable kCaseMapLowerTable = {kCaseMapLowerIndex, kCaseMapLowerPairs, "
               f"{len(lower_pairs)}}};")
    out.append("const CaseTable kCaseMapUpperTable = {kCaseMapUpperIndex, kCaseMapUpperPairs, "
               f"{len(upper_pairs)}}};")
    out.append("")
    out.append("} // namespace Rediduduv")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    print(f"wrote {args.out}: {len(lower_pairs)} lower, {len(upper_pairs)} upper pairs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
