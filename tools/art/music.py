"""Two music tracks, composed by rule and synthesised: a calm menu theme and
a livelier level theme. Both loop without a seam: notes and reverb that run
past the end wrap round to the start. Encoded to Ogg Vorbis with oggenc."""

import os
import subprocess
import tempfile

import numpy as np

import artlib as A
import synth as S

SR = 44100


def _stereo(buf_l, buf_r):
    return np.stack([buf_l, buf_r], axis=1)


class Track:
    def __init__(self, seconds):
        self.n = int(seconds * SR)
        self.l = np.zeros(self.n)
        self.r = np.zeros(self.n)

    def add(self, sig, at, gain=1.0, pan=0.0):
        start = int(at * SR)
        gl, gr = gain * (1 - pan) ** 0.5 / 2 ** -0.5 * 0.7071, gain * (1 + pan) ** 0.5 / 2 ** -0.5 * 0.7071
        S.place(self.l, sig * gl, start, loop=True)
        S.place(self.r, sig * gr, start, loop=True)

    def finish(self, wet=0.28, seconds=1.8):
        l = S.reverb(self.l, SR, seconds, wet, seed=1, circular=True)
        r = S.reverb(self.r, SR, seconds, wet, seed=2, circular=True)
        x = _stereo(l, r)
        return x / np.max(np.abs(x)) * 0.85


def kick(sr):
    n = int(0.3 * sr)
    return np.sin(S.sweep(120, 45, n, sr, 0.4)) * S.env_exp(n, sr, 0.12)


def snare(sr, seed):
    n = int(0.2 * sr)
    body = np.sin(S.sweep(220, 180, n, sr)) * S.env_exp(n, sr, 0.04)
    nz = S.bandpass(S.noise(n, seed), 1500, 8000, sr) * S.env_exp(n, sr, 0.06)
    return body * 0.6 + nz * 0.8


def hat(sr, seed, open_=False):
    n = int((0.2 if open_ else 0.05) * sr)
    return S.bandpass(S.noise(n, seed), 7000, 14000, sr) * S.env_exp(n, sr, 0.08 if open_ else 0.015)


def shaker(sr, seed):
    n = int(0.08 * sr)
    return S.bandpass(S.noise(n, seed), 5000, 11000, sr) * S.adsr(n, sr, 0.02, 0.02, 0.5, 0.04)


# chords as MIDI notes (root in the bass octave, then the voicing)
MENU_CHORDS = [(38, [62, 65, 69, 72]), (34, [58, 62, 65, 69]), (36, [60, 64, 67, 72]), (33, [57, 60, 64, 67])]
LEVEL_CHORDS = [(45, [57, 60, 64]), (41, [57, 60, 65]), (43, [55, 59, 62]), (40, [55, 59, 64]),
                (45, [57, 60, 64]), (41, [57, 60, 65]), (36, [55, 60, 64]), (43, [55, 59, 62])]
PENTA_D = [62, 65, 67, 69, 72, 74, 77, 79, 81]
PENTA_A = [69, 72, 74, 76, 79, 81, 84, 86]


def motif(rng, scale, length, start):
    """A stepwise phrase over a pentatonic scale: (scale index, beats)."""
    idx = start
    out = []
    rhythm = [1, 0.5, 0.5, 1, 1, 0.5, 0.5, 2, 1, 1, 0.5, 0.5, 1.5, 0.5, 2]
    total = 0.0
    k = 0
    while total < length:
        d = rhythm[k % len(rhythm)]
        d = min(d, length - total)
        out.append((idx, d))
        total += d
        idx = int(np.clip(idx + rng.choice([-2, -1, -1, 1, 1, 2, 0]), 0, len(scale) - 1))
        k += 1
    return out


def menu_track():
    bpm = 96
    beat = 60.0 / bpm
    bars = 16
    tr = Track(bars * 4 * beat)
    rng = np.random.default_rng(8)
    for bar in range(bars):
        root, chord = MENU_CHORDS[(bar // 2) % 4]
        t0 = bar * 4 * beat
        if bar % 2 == 0:
            for i, m in enumerate(chord):
                tr.add(S.pad(S.note_freq(m), 8 * beat, SR), t0, 0.09, pan=-0.4 + 0.25 * i)
            tr.add(S.pluck(S.note_freq(root), 4 * beat, SR, 0.4), t0, 0.45)
        else:
            tr.add(S.pluck(S.note_freq(root + 7), 2 * beat, SR, 0.4), t0, 0.35)
            tr.add(S.pluck(S.note_freq(root), 2 * beat, SR, 0.4), t0 + 2 * beat, 0.35)
        # marimba arpeggio in eighths
        arp = chord + [chord[1] + 12]
        order = [0, 2, 1, 3, 4, 3, 2, 1]
        for k in range(8):
            m = arp[order[k] % len(arp)]
            tr.add(S.marimba(S.note_freq(m + 12), 0.6, SR), t0 + k * beat / 2, 0.18,
                   pan=0.35 if k % 2 else -0.35)
        for k in range(8):
            tr.add(shaker(SR, 100 + bar * 8 + k), t0 + k * beat / 2, 0.05 if k % 2 else 0.08, pan=0.5)
    # the melody: a phrase stated, answered, stated again and resolved
    a = motif(rng, PENTA_D, 16, 4)
    b = motif(rng, PENTA_D, 16, 6)
    phrases = [None, a, b, a]
    for p, phrase in enumerate(phrases):
        if phrase is None:
            continue
        t = p * 16 * beat
        for idx, d in phrase:
            if rng.random() > 0.12:
                tr.add(S.flute(S.note_freq(PENTA_D[idx]), d * beat * 0.95, SR), t, 0.22, pan=0.1)
            t += d * beat
    return tr.finish(0.3, 2.0)


def level_track():
    bpm = 120
    beat = 60.0 / bpm
    bars = 24
    tr = Track(bars * 4 * beat)
    rng = np.random.default_rng(21)
    for bar in range(bars):
        root, chord = LEVEL_CHORDS[bar % 8]
        t0 = bar * 4 * beat
        section = bar // 8  # intro-ish, full, full with lead
        for b in range(4):
            tr.add(kick(SR), t0 + b * beat, 0.55)
            if b in (1, 3) and section > 0:
                tr.add(snare(SR, bar * 4 + b), t0 + b * beat, 0.3, pan=0.05)
            for h in range(2):
                tr.add(hat(SR, 500 + bar * 8 + b * 2 + h, open_=(h == 1 and b == 3)), t0 + (b + h / 2) * beat,
                       0.1 if h else 0.14, pan=0.4)
        # bass in eighths, root and fifth
        for k in range(8):
            m = root + (7 if k in (3, 7) else 0) + (12 if k == 6 else 0)
            tr.add(S.pluck(S.note_freq(m), beat * 0.5, SR, 0.5), t0 + k * beat / 2, 0.4)
        # marimba sixteenths
        arp = chord + [chord[0] + 12, chord[1] + 12]
        for k in range(16):
            m = arp[(k * 3) % len(arp)]
            tr.add(S.marimba(S.note_freq(m + 12), 0.35, SR), t0 + k * beat / 4, 0.11 if k % 4 else 0.16,
                   pan=-0.45 if k % 2 else 0.2)
        if bar % 2 == 0:
            for i, m in enumerate(chord):
                tr.add(S.pad(S.note_freq(m), 8 * beat, SR), t0, 0.06, pan=-0.3 + 0.3 * i)
    a = motif(rng, PENTA_A, 16, 3)
    b = motif(rng, PENTA_A, 16, 5)
    for p, phrase in enumerate([a, b, a, b]):
        t = (8 + p * 4) * 4 * beat
        for idx, d in phrase:
            tr.add(S.brass(S.note_freq(PENTA_A[idx]), d * beat * 0.9, SR), t, 0.12, pan=-0.1)
            tr.add(S.flute(S.note_freq(PENTA_A[idx] + 12), d * beat * 0.9, SR), t, 0.08, pan=0.15)
            t += d * beat
    return tr.finish(0.22, 1.5)


PARTS = 2


def generate(out, part=0):
    name, make = [("menu", menu_track), ("level", level_track)][part]
    pcm = S.wav_bytes(make(), SR)
    target = os.path.join(out, "data/music/%s.ogg" % name)
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, name + ".wav")
        ogg = os.path.join(tmp, name + ".ogg")
        with open(wav, "wb") as f:
            f.write(pcm)
        subprocess.run(["oggenc", "-Q", "-q", "4", "-s", "1", "-o", ogg, wav], check=True)
        with open(ogg, "rb") as f:
            A.write_if_changed(target, f.read())
