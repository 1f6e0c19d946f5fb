#!/usr/bin/env python3
"""Compares two generated art folders picture by picture:

    compare.py BEFORE AFTER

PNG and JPEG files are decoded and compared per pixel; every other file byte
for byte. Prints the largest per-pixel difference of each picture that
differs and exits 1 if any file differs, is missing or is new."""

import argparse
import os
import sys

import numpy as np
from PIL import Image


def _files(root):
    found = set()
    for base, _, names in os.walk(root):
        for n in names:
            found.add(os.path.relpath(os.path.join(base, n), root))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before", metavar="BEFORE", help="a generated art folder")
    parser.add_argument("after", metavar="AFTER", help="another one, compared with BEFORE")
    args = parser.parse_args()
    for folder in (args.before, args.after):
        if not os.path.isdir(folder):
            parser.error("%s is not a folder" % folder)
    before, after = args.before, args.after
    a, b = _files(before), _files(after)
    bad = 0
    for rel in sorted(a ^ b):
        print("only in %s: %s" % (before if rel in a else after, rel))
        bad += 1
    largest = 0
    for rel in sorted(a & b):
        pa, pb = os.path.join(before, rel), os.path.join(after, rel)
        if rel.endswith((".png", ".jpg")):
            ia, ib = Image.open(pa), Image.open(pb)
            if ia.size != ib.size or ia.mode != ib.mode:
                print("%s: %s %s against %s %s" % (rel, ia.size, ia.mode, ib.size, ib.mode))
                bad += 1
                continue
            diff = int(np.abs(np.asarray(ia, dtype=int) - np.asarray(ib, dtype=int)).max())
            largest = max(largest, diff)
            if diff:
                print("%s: differs by up to %d" % (rel, diff))
                bad += 1
        else:
            with open(pa, "rb") as fa, open(pb, "rb") as fb:
                if fa.read() != fb.read():
                    print("%s: bytes differ" % rel)
                    bad += 1
    print("%d files compared, %d differ, largest per-pixel difference %d" % (len(a | b), bad, largest))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
