"""Small synthesiser shared by the sound effects and the music."""

import io
import math
import wave

import numpy as np


def t_axis(dur, sr):
    return np.arange(int(dur * sr)) / sr


def env_exp(n, sr, decay, attack=0.002):
    t = np.arange(n) / sr
    a = np.clip(t / max(attack, 1e-6), 0, 1)
    return a * np.exp(-t / decay)


def adsr(n, sr, a, d, s, r):
    t = np.arange(n) / sr
    dur = n / sr
    e = np.where(t < a, t / max(a, 1e-6), np.where(t < a + d, 1 - (1 - s) * (t - a) / max(d, 1e-6), s))
    rel = np.clip((dur - t) / max(r, 1e-6), 0, 1)
    return e * rel


def sweep(f0, f1, n, sr, curve=1.0):
    """Phase of a tone gliding from f0 to f1 over n samples."""
    k = np.linspace(0, 1, n) ** curve
    f = f0 * (f1 / f0) ** k if f0 > 0 and f1 > 0 else f0 + (f1 - f0) * k
    return 2 * math.pi * np.cumsum(f) / sr


def partials(freq, n, sr, parts, decays=None, phase=0.0):
    """Sum of sine partials: parts = [(ratio, amp)], each with its own decay."""
    t = np.arange(n) / sr
    out = np.zeros(n)
    for i, (ratio, amp) in enumerate(parts):
        e = np.exp(-t / decays[i]) if decays else 1.0
        out += amp * e * np.sin(2 * math.pi * freq * ratio * t + phase * i)
    # short ramps at both ends: a note cut off mid-decay would click
    ramp = np.minimum(1.0, np.minimum(t / 0.003, (n / sr - t) / 0.012))
    return out * np.clip(ramp, 0, 1)


def bell(freq, dur, sr, bright=1.0):
    n = int(dur * sr)
    return partials(freq, n, sr, [(1, 1.0), (2.76, 0.5 * bright), (5.4, 0.25 * bright), (8.93, 0.12 * bright)],
                    [dur * 0.5, dur * 0.25, dur * 0.12, dur * 0.07]) * env_exp(n, sr, 10, 0.001)


def marimba(freq, dur, sr):
    n = int(dur * sr)
    return partials(freq, n, sr, [(1, 1.0), (3.93, 0.35), (9.2, 0.08)], [0.45, 0.08, 0.03]) * env_exp(n, sr, 10, 0.003)


def pluck(freq, dur, sr, bright=0.6):
    n = int(dur * sr)
    parts = [(k, bright ** (k - 1) / k) for k in range(1, 8)]
    return partials(freq, n, sr, parts, [0.6 / k for k in range(1, 8)]) * env_exp(n, sr, 10, 0.002)


def pad(freq, dur, sr, rng=None):
    n = int(dur * sr)
    out = np.zeros(n)
    t = np.arange(n) / sr
    for det in (-0.006, 0.0, 0.007):
        for k in range(1, 7):
            out += (0.6 ** (k - 1)) / k * np.sin(2 * math.pi * freq * (1 + det) * k * t + k * 1.3 + det * 100)
    return out * adsr(n, sr, min(0.6, dur / 3), 0.3, 0.8, min(0.8, dur / 3)) / 3


def flute(freq, dur, sr):
    n = int(dur * sr)
    t = np.arange(n) / sr
    vib = 1 + 0.006 * np.sin(2 * math.pi * 5.2 * t) * np.clip(t / 0.3, 0, 1)
    ph = 2 * math.pi * freq * np.cumsum(vib) / sr
    tone = np.sin(ph) + 0.25 * np.sin(2 * ph) + 0.08 * np.sin(3 * ph)
    rng = np.random.default_rng(int(freq))
    breath = lowpass(rng.normal(size=n), 3000, sr) * 0.05
    return (tone + breath) * adsr(n, sr, 0.06, 0.1, 0.85, min(0.15, dur / 2))


def brass(freq, dur, sr):
    n = int(dur * sr)
    t = np.arange(n) / sr
    bright = np.clip(t / 0.08, 0, 1)
    out = np.zeros(n)
    for k in range(1, 10):
        out += np.sin(2 * math.pi * freq * k * t) / k * (bright ** (k * 0.4)) * (0.85 ** k)
    return out * adsr(n, sr, 0.03, 0.15, 0.75, min(0.25, dur / 2))


def lowpass(x, cutoff, sr, circular=False):
    """Smooth FFT low-pass (gentle roll-off above cutoff)."""
    n = len(x)
    m = n if circular else 1 << int(math.ceil(math.log2(max(n, 2) * 2)))
    spec = np.fft.rfft(x, m)
    f = np.fft.rfftfreq(m, 1 / sr)
    spec *= 1 / np.sqrt(1 + (f / cutoff) ** 4)
    return np.fft.irfft(spec, m)[:n]


def bandpass(x, lo, hi, sr, circular=False):
    n = len(x)
    m = n if circular else 1 << int(math.ceil(math.log2(max(n, 2) * 2)))
    spec = np.fft.rfft(x, m)
    f = np.fft.rfftfreq(m, 1 / sr)
    spec *= 1 / np.sqrt(1 + (f / hi) ** 4) * (1 - 1 / np.sqrt(1 + (f / lo) ** 4))
    return np.fft.irfft(spec, m)[:n]


def noise(n, seed):
    return np.random.default_rng(seed).normal(size=n)


def place(buf, sig, start, loop=False):
    """Adds sig into buf at sample start; with loop, what runs off the end wraps to the start."""
    n = len(buf)
    if loop:
        pos = start % n
        done = 0
        while done < len(sig):
            take = min(n - pos, len(sig) - done)
            buf[pos:pos + take] += sig[done:done + take]
            done += take
            pos = 0
    else:
        end = min(n, start + len(sig))
        if end > start:
            buf[start:end] += sig[:end - start]


def reverb(x, sr, seconds=1.4, wet=0.25, seed=3, circular=False):
    n_ir = int(seconds * sr)
    rng = np.random.default_rng(seed)
    ir = rng.normal(size=n_ir) * np.exp(-np.arange(n_ir) / (sr * seconds / 5))
    ir = lowpass(ir, 5000, sr)
    ir /= np.sqrt(np.sum(ir * ir))
    n = len(x)
    if circular:
        ir_full = np.zeros(n)
        ir_full[:min(n_ir, n)] = ir[:n]
        y = np.fft.irfft(np.fft.rfft(x) * np.fft.rfft(ir_full), n)
    else:
        m = 1 << int(math.ceil(math.log2(n + n_ir)))
        y = np.fft.irfft(np.fft.rfft(x, m) * np.fft.rfft(ir, m), m)[:n]
    return x * (1 - wet) + y * wet * 2.0


def normalise(x, peak=0.8):
    m = np.max(np.abs(x))
    return x * (peak / m) if m > 0 else x


def fade(x, sr, fin=0.002, fout=0.01):
    n = len(x)
    a = min(n, int(fin * sr))
    b = min(n, int(fout * sr))
    x = x.copy()
    if a:
        x[:a] *= np.linspace(0, 1, a)
    if b:
        x[-b:] *= np.linspace(1, 0, b)
    return x


def wav_bytes(x, sr):
    """16-bit PCM; x is (n,) mono or (n, 2) stereo in -1..1."""
    data = np.clip(x, -1, 1)
    pcm = (data * 32767).astype("<i2")
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1 if data.ndim == 1 else data.shape[1])
        w.setsampwidth(2)
        w.setframerate(sr)
        w.writeframes(pcm.tobytes())
    return buf.getvalue()


def note_freq(midi):
    return 440.0 * 2 ** ((midi - 69) / 12.0)
