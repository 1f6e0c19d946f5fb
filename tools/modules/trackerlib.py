"""Writers for the four tracker formats the audio library plays (MOD, S3M,
XM, IT), from one format-neutral song description.

Notes are numbered as in IT: 60 is C-5, the note at which a sample plays at
its own sample rate. Cells are (note, instrument, volume, effect, parameter)
with None for what is empty; note OFF releases, CUT stops. Effects are given
per format by the composer (letters A-Z as 1-26 in S3M and IT, hex digits
and letters as numbers in MOD and XM)."""

import argparse
import os
import struct

OFF = 255
CUT = 254


class Sample:
    def __init__(self, name, pcm, rate, loop=None, pingpong=False, volume=64):
        self.name = name
        self.pcm = list(pcm)          # floats -1..1, mono
        self.rate = rate              # Hz at note 60
        self.loop = loop              # (start, length) in frames, or None
        self.pingpong = pingpong
        self.volume = volume


class Instrument:
    """XM and IT instrument over one sample: a volume envelope of
    (tick, 0..64) points with an optional sustain point, a fade-out and,
    in IT, a new-note action (0 cut, 1 continue, 2 off, 3 fade)."""

    def __init__(self, sample, envelope=None, sustain=None, fadeout=0, nna=0):
        self.sample = sample
        self.envelope = envelope or []
        self.sustain = sustain
        self.fadeout = fadeout
        self.nna = nna


class Song:
    def __init__(self, name, channels, speed, tempo):
        self.name = name
        self.channels = channels
        self.speed = speed
        self.tempo = tempo
        self.samples = []
        self.instruments = []   # one per sample when empty
        self.patterns = []      # each: list of rows, each a list of cells per channel
        self.orders = []
        self.pans = None        # 0..255 per channel

    def pattern(self, rows=64):
        p = [[None] * self.channels for _ in range(rows)]
        self.patterns.append(p)
        return p


def _u8(v): return struct.pack("<B", v & 0xFF)
def _s8(v): return struct.pack("<b", v)
def _u16(v): return struct.pack("<H", v & 0xFFFF)
def _u32(v): return struct.pack("<I", v & 0xFFFFFFFF)
def _be16(v): return struct.pack(">H", v & 0xFFFF)
def _text(s, n): return s.encode("ascii")[:n].ljust(n, b"\0")


def _pcm8(pcm): return bytes((max(-128, min(127, int(round(v * 127)))) & 0xFF) for v in pcm)
def _pcm16(pcm): return b"".join(struct.pack("<h", max(-32768, min(32767, int(round(v * 32767))))) for v in pcm)


def _cells(song, row):
    for c in range(song.channels):
        cell = row[c]
        yield c, (cell + (None,) * (5 - len(cell))) if cell else (None,) * 5


def _entries(song, row):
    """S3M rows may hold several entries for one channel (a list of cells);
    trackers keep what the later ones carry."""
    for c in range(song.channels):
        cells = row[c] if isinstance(row[c], list) else [row[c]]
        for cell in cells:
            yield c, (cell + (None,) * (5 - len(cell))) if cell else (None,) * 5


# ---- MOD ---------------------------------------------------------------------

_PT_PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
               428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
               214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]


def write_mod(song):
    """4 channels, 8-bit samples that must be made at 8363 Hz; notes 48-83."""
    out = bytearray(_text(song.name, 20))
    for i in range(31):
        s = song.samples[i] if i < len(song.samples) else None
        n = len(s.pcm) // 2 * 2 if s else 0
        loop = s.loop if s and s.loop else (0, 2)
        out += _text(s.name if s else "", 22) + _be16(n // 2) + _u8(0) + _u8(s.volume if s else 0)
        out += _be16(loop[0] // 2) + _be16(max(1, loop[1] // 2))
    out += _u8(len(song.orders)) + _u8(127) + bytes(song.orders).ljust(128, b"\0") + b"M.K."
    for p in song.patterns:
        for r in range(64):
            for c, (note, ins, vol, eff, par) in _cells(song, p[r] if r < len(p) else [None] * song.channels):
                period = _PT_PERIODS[note - 48] if note and note < 254 else 0
                ins = ins or 0
                if vol is not None and not eff:
                    eff, par = 0xC, vol
                out += bytes([(ins & 0xF0) | (period >> 8), period & 0xFF, ((ins & 0x0F) << 4) | (eff or 0), par or 0])
    for s in song.samples:
        out += _pcm8(s.pcm[:len(s.pcm) // 2 * 2])
    return bytes(out)


# ---- S3M ---------------------------------------------------------------------

def write_s3m(song):
    """Up to 16 channels, 16-bit samples; volume cells are 0-64."""
    head = bytearray(_text(song.name, 28) + b"\x1a\x10\0\0")
    head += _u16(len(song.orders) + 1) + _u16(len(song.samples)) + _u16(len(song.patterns))
    head += _u16(0) + _u16(0x1320) + _u16(2) + b"SCRM"
    head += bytes([64, song.speed, song.tempo, 0xB0, 0, 0xFC]) + b"\0" * 10
    for i in range(32):
        head += _u8((i // 2 if i % 2 == 0 else 8 + i // 2) if i < song.channels else 255)
    head += bytes(song.orders) + b"\xff"
    pointers = len(head)
    head += b"\0\0" * (len(song.samples) + len(song.patterns))
    pans = song.pans or [64 if i % 2 == 0 else 192 for i in range(song.channels)]
    head += bytes([(0x10 | (pans[i] >> 4)) if i < song.channels else 0 for i in range(32)])
    out = bytearray(head)

    def align():
        while len(out) % 16:
            out.append(0)

    headers = []
    for i, s in enumerate(song.samples):
        align()
        struct.pack_into("<H", out, pointers + 2 * i, len(out) // 16)
        headers.append(len(out))
        loop = s.loop or (0, 0)
        out += b"\x01" + _text("", 12) + b"\0\0\0" + _u32(len(s.pcm)) + _u32(loop[0]) + _u32(loop[0] + loop[1])
        out += _u8(s.volume) + b"\0\0" + _u8((1 if s.loop else 0) | 4) + _u32(s.rate) + b"\0" * 12
        out += _text(s.name, 28) + b"SCRS"
    for k, p in enumerate(song.patterns):
        align()
        struct.pack_into("<H", out, pointers + 2 * (len(song.samples) + k), len(out) // 16)
        body = bytearray()
        for r in range(64):
            for c, (note, ins, vol, eff, par) in _entries(song, p[r] if r < len(p) else [None] * song.channels):
                mask = (0x20 if note or ins else 0) | (0x40 if vol is not None else 0) | (0x80 if eff else 0)
                if not mask:
                    continue
                body.append(c | mask)
                if mask & 0x20:
                    body += bytes([254 if note == CUT else ((note // 12 - 1) << 4 | note % 12) if note and note < 254 else 255,
                                   ins or 0])
                if mask & 0x40:
                    body.append(vol)
                if mask & 0x80:
                    body += bytes([eff, par or 0])
            body.append(0)
        out += _u16(len(body) + 2) + body
    for i, s in enumerate(song.samples):
        align()
        para = len(out) // 16
        out[headers[i] + 13] = para >> 16
        struct.pack_into("<H", out, headers[i] + 14, para & 0xFFFF)
        out += bytes(b ^ (0x80 if k % 2 else 0) for k, b in enumerate(_pcm16(s.pcm)))
    return bytes(out)


# ---- XM ----------------------------------------------------------------------

def _xm_tuning(rate):
    import math
    semis = 12 * math.log2(rate / 8363.0)
    rel = int(math.floor(semis))
    fine = int(round((semis - rel) * 128))
    if fine > 127:
        rel, fine = rel + 1, fine - 128
    return rel, fine


def write_xm(song):
    """Linear frequencies, one instrument per Instrument (or per sample)."""
    instruments = song.instruments or [Instrument(i) for i in range(len(song.samples))]
    out = bytearray(b"Extended Module: " + _text(song.name, 20) + b"\x1a" + _text("zarvo modules", 20) + _u16(0x0104))
    out += _u32(276) + _u16(len(song.orders)) + _u16(0) + _u16(song.channels) + _u16(len(song.patterns))
    out += _u16(len(instruments)) + _u16(1) + _u16(song.speed) + _u16(song.tempo) + bytes(song.orders).ljust(256, b"\0")
    for p in song.patterns:
        body = bytearray()
        for row in p:
            for c, (note, ins, vol, eff, par) in _cells(song, row):
                xnote = 97 if note == OFF else (note - 11 if note else 0)
                fields = [xnote, ins or 0, 0x10 + vol if vol is not None else 0, eff or 0, par or 0]
                mask = sum(1 << k for k, v in enumerate(fields) if v)
                body.append(0x80 | mask)
                body += bytes(v for v in fields if v)
        out += _u32(9) + b"\0" + _u16(len(p)) + _u16(len(body)) + body
    for ins in instruments:
        s = song.samples[ins.sample]
        start = len(out)
        out += _u32(243) + _text(s.name, 22) + b"\0" + _u16(1) + _u32(40) + b"\0" * 96
        env = ins.envelope[:12]
        for k in range(12):
            out += _u16(env[k][0] if k < len(env) else 0) + _u16(env[k][1] if k < len(env) else 0)
        out += b"\0" * 48 + bytes([len(env), 0, ins.sustain or 0, 0, 0, 0, 0, 0])
        out += bytes([(1 | (2 if ins.sustain is not None else 0)) if len(env) >= 2 else 0, 0, 0, 0, 0, 0])
        out += _u16(ins.fadeout) + _u16(0)
        out += b"\0" * (start + 243 - len(out))
        rel, fine = _xm_tuning(s.rate)
        loop = s.loop or (0, 0)
        out += _u32(2 * len(s.pcm)) + _u32(2 * loop[0]) + _u32(2 * loop[1]) + _u8(s.volume) + _s8(fine)
        out += _u8((2 if s.pingpong else 1) * (1 if s.loop else 0) | 0x10) + _u8(128) + _s8(rel) + b"\0"
        out += _text(s.name, 22)
        prev = 0
        for v in struct.unpack("<%dh" % len(s.pcm), _pcm16(s.pcm)):
            out += _u16(v - prev)
            prev = v
    return bytes(out)


# ---- IT ----------------------------------------------------------------------

def write_it(song):
    """Instrument mode when the song has instruments; linear slides."""
    instruments = song.instruments
    out = bytearray(b"IMPM" + _text(song.name, 26) + _u16(0x1004))
    out += _u16(len(song.orders) + 1) + _u16(len(instruments)) + _u16(len(song.samples)) + _u16(len(song.patterns))
    out += _u16(0x0214) + _u16(0x0214) + _u16(1 | 8 | (4 if instruments else 0)) + _u16(0)
    out += bytes([128, 48, song.speed, song.tempo, 128, 0]) + _u16(0) + _u32(0) + _u32(0)
    pans = song.pans or [64 if i % 2 == 0 else 192 for i in range(song.channels)]
    out += bytes([pans[i] // 4 if i < song.channels else 32 | 128 for i in range(64)]) + bytes([64] * 64)
    out += bytes(song.orders) + b"\xff"
    table = len(out)
    out += b"\0" * (4 * (len(instruments) + len(song.samples) + len(song.patterns))) + _u16(0)
    slot = table
    for ins in instruments:
        struct.pack_into("<I", out, slot, len(out))
        slot += 4
        start = len(out)
        out += b"IMPI" + b"\0" * 13 + bytes([ins.nna, 0, 0]) + _u16(ins.fadeout) + bytes([0, 60, 128, 128, 0, 0])
        out += _u16(0x0214) + b"\x01\0" + _text(song.samples[ins.sample].name, 26) + bytes([0, 0, 0, 0]) + _u16(0)
        for n in range(120):
            out += bytes([n, ins.sample + 1])
        for e in range(3):
            env = ins.envelope[:25] if e == 0 else []
            flags = (1 | (4 if ins.sustain is not None else 0)) if len(env) >= 2 else 0
            sus = ins.sustain or 0
            out += bytes([flags, len(env), 0, 0, sus, sus])
            for k in range(25):
                out += _s8(env[k][1] if k < len(env) else 0) + _u16(env[k][0] if k < len(env) else 0)
            out += b"\0"
        out += b"\0" * (start + 554 - len(out))
    fields = []
    for s in song.samples:
        struct.pack_into("<I", out, slot, len(out))
        slot += 4
        loop = s.loop or (0, 0)
        flags = 1 | 2 | (0x10 if s.loop else 0) | (0x40 if s.pingpong else 0)
        out += b"IMPS" + b"\0" * 13 + bytes([64, flags, s.volume]) + _text(s.name, 26) + bytes([1, 0])
        out += _u32(len(s.pcm)) + _u32(loop[0]) + _u32(loop[0] + loop[1]) + _u32(s.rate) + _u32(0) + _u32(0)
        fields.append(len(out))
        out += _u32(0) + b"\0\0\0\0"
    for p in song.patterns:
        struct.pack_into("<I", out, slot, len(out))
        slot += 4
        body = bytearray()
        for row in p:
            for c, (note, ins, vol, eff, par) in _cells(song, row):
                mask = (1 if note else 0) | (2 if ins else 0) | (4 if vol is not None else 0) | (8 if eff else 0)
                if not mask:
                    continue
                body += bytes([(c + 1) | 0x80, mask])
                if note:
                    body.append(note)
                if ins:
                    body.append(ins)
                if vol is not None:
                    body.append(vol)
                if eff:
                    body += bytes([eff, par or 0])
            body.append(0)
        out += _u16(len(body)) + _u16(len(p)) + b"\0" * 4 + body
    for i, s in enumerate(song.samples):
        struct.pack_into("<I", out, fields[i], len(out))
        out += _pcm16(s.pcm)
    return bytes(out)


def output_folder_argument(doc):
    """The folder a module script writes into: its one argument."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", metavar="OUT", help="the folder to write into (made when missing)")
    out = parser.parse_args().out
    if os.path.exists(out) and not os.path.isdir(out):
        parser.error("%s is not a folder" % out)
    return out
