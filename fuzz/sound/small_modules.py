#!/usr/bin/env python3
"""Short tracker modules of a few KB for the sound fuzzer's seeds: one
pattern of 16 rows over two looped samples, with notes, volumes, a note-off
and a few effects, in each of the four formats. One tick a row at the fastest
tempo and a pattern break on the last row keep the song a fraction of a
second long, so rendering it whole takes milliseconds.

    small_modules.py OUT      writes OUT/small.mod, small.s3m, small.xm, small.it"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "modules"))
import trackerlib as T  # noqa: E402


def song(rate, pattern_break, speed_effects):
    s = T.Song("fuzz", 4, 1, 255)
    square = [0.6 if (i // 16) % 2 else -0.6 for i in range(256)]
    sine = [0.8 * math.sin(2 * math.pi * i / 32) for i in range(128)]
    s.samples = [T.Sample("square", square, rate, loop=(0, 256)),
                 T.Sample("sine", sine, rate, loop=(0, 128), pingpong=True, volume=48)]
    s.instruments = [T.Instrument(0, [(0, 64), (8, 32), (16, 0)], sustain=1, fadeout=200, nna=3),
                     T.Instrument(1)]
    rows = s.pattern(16)
    rows[0][0] = (60, 1, 48)
    rows[0][1] = (67, 2, 40)
    rows[4][2] = (72, 1, 32, 0x4, 0x44)   # vibrato
    rows[6][0] = (T.OFF,)
    rows[8][3] = (55, 2, 60, 0x1, 0x08)   # slide up
    rows[12][1] = (64, 1, None, 0xA, 0x0F)  # volume slide
    rows[14][0] = (48, 2, 30)
    rows[15][3] = (None, None, None, pattern_break, 0)
    if speed_effects:  # MOD has no speed or tempo in its header: effect F sets them
        rows[0][2] = (None, None, None, 0xF, 1)
        rows[0][3] = (None, None, None, 0xF, 255)
    s.orders = [0]
    return s


def main(out):
    os.makedirs(out, exist_ok=True)
    # The break is effect D in MOD and XM, C (3) in S3M and IT.
    for name, writer, rate, pattern_break in (("small.mod", T.write_mod, 8363, 0xD),
                                              ("small.s3m", T.write_s3m, 16744, 3),
                                              ("small.xm", T.write_xm, 16744, 0xD),
                                              ("small.it", T.write_it, 16744, 3)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(writer(song(rate, pattern_break, writer is T.write_mod)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
