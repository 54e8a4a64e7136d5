#!/usr/bin/env python3
"""Writes the CET colour maps as 0-255 integer CSV palettes (256 rows of r,g,b).

Run once by hand when the palettes change; the build only uses the written files.
  apt-get install python3-colorcet   (Debian 12: 2.0.2)
  /usr/bin/python3 tools/palettes/make_cet_palettes.py <shared-data>/cet src/resources/lut

Maps that package lacks are read from the colorcet CSV assets in the folder given first.
Names are made two-digit for the L and D series (CET_L8 -> CET-L08, CET_D1A -> CET-D01A).
"""
import csv
import os
import re
import sys

import colorcet

# Newer maps, from colorcet's assets (same author and licence).
EXTRA = {
    "C3": "cyclic_wrkbw_10-90_c43_n256.csv",
    "C3s": "cyclic_wrkbw_10-90_c43_n256_s25.csv",
    "C6": "cyclic_rygcbmr_50-90_c64_n256.csv",
    "C6s": "cyclic_rygcbmr_50-90_c64_n256_s25.csv",
    "C7": "cyclic_ymcgy_60-90_c67_n256.csv",
    "C7s": "cyclic_ymcgy_60-90_c67_n256_s25.csv",
    "L20": "linear_kbgoy_20-95_c57_n256.csv",
    "R4": "rainbow_bgyr_10-90_c83_n256.csv",
}

# The maps shipped; colorcet's tritanopic set (CBT*) is not among them.
WANTED = [
    "C1", "C1s", "C2", "C2s", "C3", "C3s", "C4", "C4s", "C5", "C5s", "C6", "C6s", "C7", "C7s",
    "CBC1", "CBC2", "CBD1", "CBL1", "CBL2",
    "D1", "D1A", "D2", "D3", "D4", "D6", "D7", "D8", "D9", "D10", "D11", "D12", "D13",
    "I1", "I2", "I3",
    "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11", "L12", "L13", "L14",
    "L15", "L16", "L17", "L18", "L19", "L20",
    "R1", "R2", "R3", "R4",
]


def file_name(cet):
    m = re.fullmatch(r"([LD])(\d+)(A?)", cet)
    if m:
        cet = "%s%02d%s" % (m.group(1), int(m.group(2)), m.group(3))
    return "CET-%s.csv" % cet


def packaged(cet):
    # colorcet keeps the float lists under their descriptive names.
    for descriptive, alias in colorcet.mapping_flipped.items():
        if alias == "CET_" + cet:
            return getattr(colorcet, descriptive.replace("-", "_"))
    return None


def from_assets(folder, cet):
    with open(os.path.join(folder, EXTRA[cet]), newline="") as f:
        return [[float(x) for x in row] for row in csv.reader(f) if row]


def to_byte(x):
    return max(0, min(255, int(x * 255.0 + 0.5)))


def main():
    assets, out = sys.argv[1], sys.argv[2]
    for cet in WANTED:
        rows = from_assets(assets, cet) if cet in EXTRA else packaged(cet)
        if rows is None:
            sys.exit("missing map CET_%s" % cet)
        if len(rows) != 256:
            sys.exit("CET_%s has %d rows" % (cet, len(rows)))
        with open(os.path.join(out, file_name(cet)), "w", newline="") as f:
            for r, g, b in rows:
                f.write("%d,%d,%d\n" % (to_byte(r), to_byte(g), to_byte(b)))
    print("wrote %d palettes" % len(WANTED))


if __name__ == "__main__":
    main()
