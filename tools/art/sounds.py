"""Sound effects, synthesised: 16-bit mono WAV at 22050 Hz."""

import math
import os

import numpy as np

import artlib as A
import synth as S

SR = 22050


def n_of(d):
    return int(d * SR)


def shoot():
    n = n_of(0.25)
    tone = np.sin(S.sweep(1100, 260, n, SR, 0.6)) * S.env_exp(n, SR, 0.07)
    puff = S.lowpass(S.noise(n, 1), 2500, SR) * S.env_exp(n, SR, 0.03)
    return tone + 0.6 * puff


def swap():
    out = np.zeros(n_of(0.15))
    for i, f in enumerate((620, 930)):
        b = S.partials(f, n_of(0.07), SR, [(1, 1), (2, 0.3)], [0.03, 0.02])
        S.place(out, b, n_of(0.06 * i))
    return out


def reload():
    n = n_of(0.2)
    click = S.bandpass(S.noise(n_of(0.01), 2), 2000, 6000, SR)
    out = np.zeros(n)
    S.place(out, click, 0)
    S.place(out, np.sin(S.sweep(420, 760, n_of(0.12), SR)) * S.env_exp(n_of(0.12), SR, 0.05) * 0.6, n_of(0.04))
    return out


def clack(freq=2600, decay=0.035, seed=3):
    n = n_of(0.2)
    body = S.partials(freq, n, SR, [(1, 1), (1.58, 0.7), (2.42, 0.45), (3.9, 0.25)],
                      [decay, decay * 0.8, decay * 0.6, decay * 0.4])
    tick = S.bandpass(S.noise(n, seed), 3000, 9000, SR) * S.env_exp(n, SR, 0.004)
    return body + 0.5 * tick


def hit():
    return clack()


def insert():
    n = n_of(0.3)
    thud = np.sin(S.sweep(190, 110, n, SR)) * S.env_exp(n, SR, 0.06)
    out = 0.7 * thud
    S.place(out, clack(2100, 0.03, 4)[:n] * 0.6, 0)
    S.place(out, clack(2500, 0.02, 5)[:n_of(0.1)] * 0.3, n_of(0.06))
    return out


def miss():
    n = n_of(0.4)
    nz = S.noise(n, 6)
    lo = S.bandpass(nz, 300, 900, SR)
    hi = S.bandpass(nz, 1200, 3000, SR)
    k = np.linspace(0, 1, n)
    return (hi * (1 - k) + lo * k) * np.sin(math.pi * k) ** 1.5


def chord_arp(notes, step, dur, instrument=S.bell, sparkle=0.0, seed=7):
    out = np.zeros(n_of(dur))
    for i, m in enumerate(notes):
        note = instrument(S.note_freq(m), dur - i * step, SR)
        S.place(out, note * (0.85 ** i), n_of(i * step))
    if sparkle:
        nz = S.bandpass(S.noise(len(out), seed), 6000, 10000, SR)
        flick = (np.random.default_rng(seed).random(len(out)) > 0.995).astype(float)
        flick = S.lowpass(flick, 200, SR)
        out += sparkle * nz * np.abs(flick) * 8 * S.env_exp(len(out), SR, dur / 2)
    return out


def collapse(level):
    base = 72 + 2 * (level - 1)  # C5 and up a tone per combo step
    return chord_arp([base, base + 4, base + 7, base + 12], 0.045, 0.5, S.bell, 0.3, level)


def combo():
    return chord_arp([76, 79, 83, 86, 88, 91], 0.06, 0.8, S.bell, 0.5, 11)


def powerup():
    n = n_of(0.9)
    gl = np.sin(S.sweep(300, 1500, n, SR, 0.7)) * S.adsr(n, SR, 0.05, 0.2, 0.6, 0.3) * 0.4
    vib = np.sin(S.sweep(303, 1512, n, SR, 0.7)) * S.adsr(n, SR, 0.05, 0.2, 0.6, 0.3) * 0.3
    out = gl + vib
    S.place(out, chord_arp([84, 88, 91, 96], 0.05, 0.5, S.bell, 0.4, 12), n_of(0.35))
    return out


def coin():
    out = np.zeros(n_of(0.5))
    for i, m in enumerate((83, 88)):
        n = n_of(0.45 - 0.08 * i)
        f = S.note_freq(m)
        sq = S.partials(f, n, SR, [(1, 1), (3, 0.3), (5, 0.15)], [0.2, 0.12, 0.08])
        S.place(out, sq, n_of(0.08 * i))
    return out


def gem():
    return chord_arp([91, 95, 98, 103, 98], 0.05, 0.6, lambda f, d, sr: S.bell(f, d, sr, 1.5), 0.6, 13)


def bomb():
    n = n_of(1.0)
    boom = np.sin(S.sweep(90, 28, n, SR, 0.5)) * S.env_exp(n, SR, 0.3)
    rumble = S.lowpass(S.noise(n, 14), 400, SR) * S.env_exp(n, SR, 0.35) * 1.5
    crack = S.bandpass(S.noise(n, 15), 800, 5000, SR) * S.env_exp(n, SR, 0.05)
    return boom + rumble + crack * 0.6


def lightning():
    n = n_of(1.0)
    rng = np.random.default_rng(16)
    gates = S.lowpass((rng.random(n) > 0.985).astype(float), 60, SR)
    gates = np.clip(gates / max(gates.max(), 1e-6), 0, 1)
    crackle = S.bandpass(S.noise(n, 17), 1500, 9000, SR) * gates
    zap = np.sin(S.sweep(1800, 200, n, SR, 0.5)) * S.env_exp(n, SR, 0.15) * 0.4
    thunder = S.lowpass(S.noise(n, 18), 250, SR) * S.adsr(n, SR, 0.1, 0.3, 0.5, 0.5) * 1.2
    return crackle + zap + thunder * 0.7


def wild():
    out = chord_arp([79, 83, 86, 91, 95], 0.07, 0.6, S.bell, 0.3, 19)
    t = np.arange(len(out)) / SR
    return out * (1 + 0.3 * np.sin(2 * math.pi * 9 * t))


def frenzy():
    out = np.zeros(n_of(0.6))
    for i in range(8):
        f = 500 * 2 ** (i / 6.0)
        b = np.sin(S.sweep(f, f * 1.5, n_of(0.06), SR)) * S.env_exp(n_of(0.06), SR, 0.02)
        S.place(out, b * 0.7, n_of(0.065 * i))
    return out


def color_cloud():
    n = n_of(0.8)
    air = S.bandpass(S.noise(n, 20), 500, 3000, SR) * S.adsr(n, SR, 0.15, 0.2, 0.6, 0.4) * 0.6
    chord = sum(S.pad(S.note_freq(m), 0.8, SR) for m in (72, 76, 79)) * 0.6
    return air + chord


def scorpion():
    out = np.zeros(n_of(0.6))
    rng = np.random.default_rng(21)
    for i in range(12):
        c = S.bandpass(S.noise(n_of(0.015), 22 + i), 2500, 7000, SR) * S.env_exp(n_of(0.015), SR, 0.004)
        S.place(out, c * rng.uniform(0.5, 1.0), n_of(0.045 * i + rng.uniform(0, 0.01)))
    return out


def segment():
    n = n_of(0.5)
    metal = S.partials(1, n, SR, [(1250, 1), (1870, 0.7), (2940, 0.5), (4210, 0.3)], [0.25, 0.2, 0.12, 0.08])
    zing = np.sin(S.sweep(2500, 5000, n, SR)) * S.env_exp(n, SR, 0.1) * 0.3
    return metal + zing


def rolling():
    # exactly periodic: circular filtering and clacks wrapped round
    n = n_of(2.0)
    rumble = S.lowpass(S.noise(n, 23), 180, SR, circular=True)
    grit = S.bandpass(S.noise(n, 24), 800, 2500, SR, circular=True) * 0.08
    out = rumble + grit
    out = out / np.max(np.abs(out)) * 0.5
    rng = np.random.default_rng(25)
    for i in range(16):
        c = clack(rng.uniform(1800, 2800), 0.015, 30 + i)[:n_of(0.08)] * 0.12
        S.place(out, c, int(i * n / 16 + rng.uniform(0, 600)), loop=True)
    return out


def warning():
    out = np.zeros(n_of(0.8))
    for i, f in enumerate((880, 660, 880, 660)):
        b = S.partials(f, n_of(0.18), SR, [(1, 1), (2, 0.3), (3, 0.15)]) * S.adsr(n_of(0.18), SR, 0.01, 0.05, 0.7,
                                                                                  0.05)
        S.place(out, b, n_of(0.2 * i))
    return out


def heartbeat():
    n = n_of(0.8)
    out = np.zeros(n)
    for start, amp in ((0.0, 1.0), (0.22, 0.7)):
        m = n_of(0.18)
        thump = np.sin(S.sweep(70, 45, m, SR)) * S.env_exp(m, SR, 0.05)
        S.place(out, thump * amp, n_of(start), loop=True)
    return out


def win():
    out = np.zeros(n_of(2.5))
    line = [(67, 0.0, 0.15), (72, 0.15, 0.15), (76, 0.3, 0.15), (79, 0.45, 0.3), (76, 0.75, 0.15), (79, 0.9, 1.5)]
    for m, st, d in line:
        S.place(out, S.brass(S.note_freq(m), d + 0.1, SR) * 0.6, n_of(st))
    for m in (60, 64, 67, 72):
        S.place(out, S.pad(S.note_freq(m), 1.6, SR) * 0.5, n_of(0.9))
    S.place(out, chord_arp([84, 88, 91, 96], 0.04, 1.2, S.bell, 0.5, 26) * 0.6, n_of(0.9))
    return S.reverb(out, SR, 1.0, 0.2)


def lose():
    out = np.zeros(n_of(2.5))
    for i, m in enumerate((67, 66, 65)):
        S.place(out, S.brass(S.note_freq(m), 0.45, SR) * 0.6, n_of(0.45 * i))
    n = n_of(1.1)
    t = np.arange(n) / SR
    f = S.note_freq(64) * (1 + 0.02 * np.sin(2 * math.pi * 6 * t))
    ph = 2 * math.pi * np.cumsum(f) / SR
    tail = sum(np.sin(k * ph) / k * 0.85 ** k for k in range(1, 8)) * S.adsr(n, SR, 0.04, 0.3, 0.6, 0.5)
    S.place(out, tail * 0.6, n_of(1.35))
    return S.reverb(out, SR, 1.0, 0.2)


def click():
    n = n_of(0.08)
    tick = S.bandpass(S.noise(n, 27), 1500, 6000, SR) * S.env_exp(n, SR, 0.006)
    body = np.sin(2 * math.pi * 900 * np.arange(n) / SR) * S.env_exp(n, SR, 0.015) * 0.5
    return tick + body


def whoosh():
    n = n_of(0.4)
    nz = S.noise(n, 28)
    k = np.linspace(0, 1, n)
    bands = [S.bandpass(nz, lo, lo * 2.5, SR) for lo in (300, 700, 1600, 3500)]
    pos = k * 3
    out = sum(b * np.clip(1 - np.abs(pos - i), 0, 1) for i, b in enumerate(bands))
    return out * np.sin(math.pi * k)


def stage_start():
    n = n_of(1.5)
    gong = S.partials(98, n, SR, [(1, 1), (2.1, 0.6), (2.9, 0.4), (4.2, 0.3), (5.4, 0.2)], [1.0, 0.7, 0.5, 0.3, 0.2])
    out = gong * 0.7
    S.place(out, chord_arp([74, 79, 83, 86], 0.09, 1.0, S.bell, 0.4, 29) * 0.7, n_of(0.3))
    return S.reverb(out, SR, 1.2, 0.25)


SOUNDS = {
    "shoot": shoot, "swap": swap, "reload": reload, "hit": hit, "insert": insert, "miss": miss,
    "combo": combo, "powerup": powerup, "coin": coin, "gem": gem, "bomb": bomb, "lightning": lightning,
    "wild": wild, "frenzy": frenzy, "color_cloud": color_cloud, "scorpion": scorpion, "segment": segment,
    "rolling": rolling, "warning": warning, "heartbeat": heartbeat, "win": win, "lose": lose,
    "click": click, "whoosh": whoosh, "stage_start": stage_start,
}
LOOPS = {"rolling", "heartbeat"}


def generate(out):
    items = list(SOUNDS.items()) + [("collapse_%d" % k, (lambda k=k: collapse(k))) for k in range(1, 6)]
    for name, make in items:
        x = S.normalise(make(), 0.8 if name not in LOOPS else 0.6)
        if name not in LOOPS:
            x = S.fade(x, SR)
        A.write_if_changed(os.path.join(out, "data/sounds/%s.wav" % name), S.wav_bytes(x, SR))
