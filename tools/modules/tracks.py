#!/usr/bin/env python3
"""The game's music as tracker modules, composed by rule and written by
trackerlib: a calm menu theme (XM), a livelier level theme (IT) and a tense
danger theme (MOD). Each loops back to its first order without a seam.

    tracks.py OUT      writes OUT/data/music/menu.xm, level.it, danger.mod

generate(out) is the same for the art generator, which tracks written files
through its artlib when that is importable."""

import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trackerlib as T  # noqa: E402

# Samples are made so that note 60 plays one 64-frame cycle of middle C.
RATE = 16744
MOD_RATE = 8363  # MOD's C-2; a 32-frame cycle there


def _lowpass(x, a):
    y, out = 0.0, []
    for v in x:
        y += a * (v - y)
        out.append(y)
    return out


def _norm(x, peak=0.9):
    m = max(1e-9, max(abs(v) for v in x))
    return [v * peak / m for v in x]


def pad(rate, cycle):
    """Three saws a cycle apart over the loop, so the loop joins itself."""
    cycles = 48
    n = cycle * cycles
    x = []
    for i in range(n):
        t = i / cycle
        v = 0.0
        for k, detune in enumerate((0, 1, -1)):
            phase = (t * (1 + detune / cycles) + k / 3.0) % 1.0
            v += 2 * phase - 1
        x.append(v)
    return T.Sample("pad", _norm(_lowpass(x, 0.18), 0.7), rate, loop=(0, n))


def bass(rate, cycle):
    body = [math.sin(2 * math.pi * i / cycle) + 0.35 * math.sin(4 * math.pi * i / cycle) for i in range(cycle * 8)]
    return T.Sample("bass", _norm(body, 0.9), rate, loop=(0, len(body)))


def pluck(rate, cycle, seconds=0.45):
    n = int(rate * seconds)
    x = [(1 if (i % cycle) < cycle // 2 else -1) * math.exp(-6 * i / n) for i in range(n)]
    return T.Sample("pluck", _norm(_lowpass(x, 0.35), 0.8), rate)


def bell(rate, cycle, seconds=1.2):
    n = int(rate * seconds)
    x = [(math.sin(2 * math.pi * i / cycle) + 0.4 * math.sin(2 * math.pi * i * 2.76 / cycle) * math.exp(-5 * i / n))
         * math.exp(-3 * i / n) for i in range(n)]
    return T.Sample("bell", _norm(x, 0.8), rate)


def kick(rate):
    n = int(rate * 0.22)
    phase, x = 0.0, []
    for i in range(n):
        f = 40 + 110 * math.exp(-18 * i / n)
        phase += 2 * math.pi * f / rate
        x.append(math.sin(phase) * math.exp(-4 * i / n))
    return T.Sample("kick", _norm(x, 0.95), rate)


def snare(rate, seed=3):
    rng = random.Random(seed)
    n = int(rate * 0.18)
    x = [(0.7 * rng.uniform(-1, 1) + 0.3 * math.sin(2 * math.pi * 190 * i / rate)) * math.exp(-7 * i / n) for i in range(n)]
    return T.Sample("snare", _norm(x, 0.8), rate)


def hat(rate, seed=5):
    rng = random.Random(seed)
    n = int(rate * 0.05)
    prev, x = 0.0, []
    for i in range(n):
        v = rng.uniform(-1, 1)
        x.append((v - prev) * math.exp(-5 * i / n))
        prev = v
    return T.Sample("hat", _norm(x, 0.5), rate)


# Chords as IT notes: root in the bass octave, then three chord tones.
MINOR = [(45, [57, 60, 64]), (41, [57, 60, 65]), (48, [55, 60, 64]), (43, [55, 59, 62])]   # Am F C G
LEVEL = [(45, [57, 60, 64]), (43, [55, 59, 62]), (41, [57, 60, 65]), (40, [56, 59, 64]),   # Am G F E
         (45, [57, 60, 64]), (48, [55, 60, 64]), (50, [57, 62, 65]), (40, [56, 59, 64])]   # Am C Dm E
DANGER = [(45, [57, 60, 64]), (46, [58, 62, 65]), (45, [57, 60, 64]), (44, [56, 59, 64])]  # Am Bb Am G#

PENTA = [57, 60, 62, 64, 67, 69, 72, 74, 76]


def motif(rng, length):
    """A stepwise phrase over the pentatonic scale: (scale index, rows)."""
    idx, out, left = 4, [], length
    while left > 0:
        rows = min(left, rng.choice([2, 4, 4, 6, 8]))
        out.append((idx, rows))
        idx = max(0, min(len(PENTA) - 1, idx + rng.choice([-2, -1, -1, 1, 1, 2, 0])))
        left -= rows
    return out


def menu():
    s = T.Song("Zarvo menu", 8, 6, 96)
    s.samples = [pad(RATE, 64), bass(RATE, 64), pluck(RATE, 64), bell(RATE, 64), hat(RATE)]
    s.instruments = [T.Instrument(0, [(0, 0), (24, 48), (40, 40), (80, 0)], sustain=2, fadeout=300),
                     T.Instrument(1, [(0, 64), (30, 40), (60, 0)], fadeout=512),
                     T.Instrument(2), T.Instrument(3), T.Instrument(4)]
    rng = random.Random(7)
    for p in range(4):
        rows = s.pattern(64)
        for bar in range(4):
            root, chord = MINOR[bar]
            at = bar * 16
            rows[at][0] = (root, 2, 48)
            rows[at + 10][0] = (root + 12, 2, 36)
            for k, n in enumerate(chord):
                rows[at][1 + k] = (n, 1, 40 - 4 * k)
                rows[at + 14][1 + k] = (T.OFF,)
            for i in range(8):
                n = chord[i % 3] + (12 if i >= 4 else 0)
                rows[at + 2 * i][4] = (n + 12, 3, 28 if i % 2 else 36)
            if p % 2 == 1:
                rows[at + 4][6] = (96, 5, 20)
                rows[at + 12][6] = (96, 5, 26)
        t = 0
        for idx, length in motif(rng, 64):
            if p >= 1 and rng.random() < 0.8:
                rows[t][5] = (PENTA[idx] + 12, 4, 44)
            t += length
    s.orders = [0, 1, 2, 3]
    return s


def level():
    s = T.Song("Zarvo level", 10, 6, 120)
    s.samples = [kick(RATE), snare(RATE), hat(RATE), bass(RATE, 64), pluck(RATE, 64), pad(RATE, 64), bell(RATE, 64)]
    s.instruments = [T.Instrument(0), T.Instrument(1), T.Instrument(2),
                     T.Instrument(3, [(0, 64), (8, 44), (20, 0)], fadeout=256),
                     T.Instrument(4, nna=1),
                     T.Instrument(5, [(0, 0), (16, 40), (48, 32)], sustain=2, fadeout=200),
                     T.Instrument(6, nna=1)]
    rng = random.Random(11)
    for p in range(4):
        rows = s.pattern(64)
        for bar in range(4):
            root, chord = LEVEL[(p % 2) * 4 + bar]
            at = bar * 16
            for b in range(4):
                rows[at + 4 * b][0] = (60, 1, 56)
                if b % 2:
                    rows[at + 4 * b][1] = (60, 2, 44)
                rows[at + 4 * b + 2][2] = (72, 3, 22)
            for i in range(8):
                rows[at + 2 * i][3] = (root + (12 if i % 4 == 3 else 0), 4, 48)
            for k, n in enumerate(chord):
                rows[at][4 + k] = (n, 6, 26)
                rows[at + 12][4 + k] = (T.OFF,)
            for i in range(0, 16, 3):
                rows[at + i][7] = (chord[(i // 3) % 3] + 12, 5, 30)
        if p >= 2:
            t = 0
            for idx, length in motif(rng, 64):
                rows[t][8] = (PENTA[idx] + 12, 7, 40)
                t += length
    s.orders = [0, 1, 0, 1, 2, 3, 2, 3]
    return s


def danger():
    s = T.Song("Zarvo danger", 4, 5, 140)
    s.samples = [bass(MOD_RATE, 32), pluck(MOD_RATE, 32, 0.3), kick(MOD_RATE), snare(MOD_RATE), bell(MOD_RATE, 32, 0.8)]
    for p in range(2):
        rows = s.pattern(64)
        for bar in range(4):
            root, chord = DANGER[bar]
            at = bar * 16
            for i in range(8):
                rows[at + 2 * i][0] = (root + 12 * (i % 2) + 12, 1, 48)
            for i in range(16):
                rows[at + i][1] = (chord[i % 3] + 12, 2, 30 if i % 2 else 40)
            for b in range(4):
                rows[at + 4 * b][2] = (60, 3 if b % 2 == 0 else 4, 52)
            if p == 1:
                rows[at][3] = (chord[2] + 12, 5, 40)
                rows[at + 8][3] = (chord[1] + 12, 5, 34)
    s.orders = [0, 0, 1, 1]
    return s


TRACKS = [("menu.xm", menu, T.write_xm), ("level.it", level, T.write_it), ("danger.mod", danger, T.write_mod)]


def _write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "art"))
        import artlib
        artlib.write_if_changed(path, data)
        return
    except (ImportError, AttributeError):
        pass
    if os.path.exists(path) and open(path, "rb").read() == data:
        return
    with open(path, "wb") as f:
        f.write(data)


def generate(out):
    for name, compose, write in TRACKS:
        _write(os.path.join(out, "data", "music", name), write(compose()))


if __name__ == "__main__":
    generate(T.output_folder_argument(__doc__))
