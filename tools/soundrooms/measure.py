#!/usr/bin/env python3
"""Measures the room each map's sounds rang in, from a -wavout recording.

Usage: measure.py GAME.wav GAME.log

The program's log names the room the sound layer switched to and when
("Sound environment: cavern (56.30 s played)"). Music and the game's sounds
reach the mix centred (left equals right); the room's tail does not, since
the reverb sends each side its own delay lines. The side signal (L - R) / 2
is therefore the room alone. For each stretch of the recording this prints
the side level against the mid level and, from every clean fall of the side
level (at least half a second, at least 15 dB), the time a 60 dB fall takes.
"""
import argparse
import array
import os
import math
import re
import statistics
import wave

BLOCKS_PER_SECOND = 20


def levels(path):
    w = wave.open(path)
    rate, n = w.getframerate(), w.getnframes()
    a = array.array('h')
    a.frombytes(w.readframes(n))
    blk = rate // BLOCKS_PER_SECOND
    mid, side = [], []
    for b in range(0, n - blk, blk):
        m = s = 0
        for i in range(b, b + blk):
            left, right = a[2 * i], a[2 * i + 1]
            m += (left + right) * (left + right)
            s += (left - right) * (left - right)
        mid.append(10 * math.log10(m / 4 / blk / 32768 ** 2 + 1e-15))
        side.append(10 * math.log10(s / 4 / blk / 32768 ** 2 + 1e-15))
    return mid, side


def stretches(log_path, end):
    marks = []
    for line in open(log_path, errors='replace'):
        m = re.search(r'Sound environment: (\S+) \(([0-9.]+) s played\)', line)
        if m:
            marks.append((m.group(1), float(m.group(2))))
    out = []
    for (name, start), nxt in zip(marks, marks[1:] + [('', end)]):
        if nxt[1] - start >= 2.0:
            out.append((name, start, nxt[1]))
    return out


def falls(side):
    times = []
    i = 1
    while i < len(side) - 10:
        if side[i] > -45 and side[i] >= side[i - 1]:
            j = i
            while j + 1 < len(side) and side[j + 1] < side[j] and side[j + 1] > -100:
                j += 1
            if j - i >= BLOCKS_PER_SECOND // 2 and side[i] - side[j] >= 15:
                slope = (side[j] - side[i]) / ((j - i) / BLOCKS_PER_SECOND)
                times.append(-60.0 / slope)
            i = max(j, i + 1)
        else:
            i += 1
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("wav", metavar="GAME.wav", help="the game's -wavout recording")
    parser.add_argument("log", metavar="GAME.log", help="what the game printed while recording")
    args = parser.parse_args()
    for path in (args.wav, args.log):
        if not os.path.isfile(path):
            parser.error("%s is not a file" % path)
    mid, side = levels(args.wav)
    for name, t0, t1 in stretches(args.log, len(mid) / BLOCKS_PER_SECOND):
        i0, i1 = int(t0 * BLOCKS_PER_SECOND) + 1, int(t1 * BLOCKS_PER_SECOND)
        s, m = side[i0:i1], mid[i0:i1]
        ratio = 10 * math.log10(sum(10 ** (x / 10) for x in s) / max(1e-15, sum(10 ** (x / 10) for x in m)))
        t = falls(s)
        print('%-8s %6.1f-%6.1f s: side/mid %6.1f dB, %2d clean falls, 60 dB fall %s'
              % (name, t0, t1, ratio, len(t), ('median %.2f s' % statistics.median(t)) if t else 'none'))


if __name__ == '__main__':
    main()
