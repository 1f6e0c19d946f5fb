#!/usr/bin/env python3
"""Test songs in the shapes real trackers write, built from the game's music:

    testsongs.py OUT    writes into OUT:
      level_dup.s3m  the level song with every note's volume in a second entry
                     of the same channel, as some converters store rows, and
                     speed and tempo as two entries of one channel
      danger_dup.s3m the danger song with each effect after its note
      ended.s3m      the level song's first half, then 255, then its second
                     half: patterns an author left after the song's end
      suite.it       two songs in one order list, each ended by 255; the first
                     jumps into the second, whose breaks lead back into it
      suite_end.it   the same, ending with a break out of the last order
      menu_fast.xm, level_fast.it, danger_fast.mod   the game's songs at a
                     second speed

The benchmark plays them beside the game's own songs; the lengths show how
rows with two entries for a channel and 255 markers play."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trackerlib as T  # noqa: E402
import tracks  # noqa: E402

A, B, C, T_ = 1, 2, 3, 20  # S3M and IT effect letters


def split_volumes(song):
    """Each cell with a note and a volume becomes two entries: the note, then
    the volume."""
    for p in song.patterns:
        for row in p:
            for c, cell in enumerate(row):
                if cell and len(cell) >= 3 and cell[0] and cell[2] is not None:
                    row[c] = [(cell[0], cell[1]), (None, None, cell[2])]
    return song


def level_s3m():
    s = split_volumes(tracks.level())
    s.name = "Zarvo level s3m"
    # Speed first, tempo in a later entry: the later effect holds.
    s.patterns[0][0][9] = [(None, None, None, A, 4), (None, None, None, T_, 150)]
    return s


def danger_s3m():
    s = tracks.danger()
    s.name = "Zarvo danger s3m"
    s.patterns[0][0][3] = [(None, None, None, A, 4), (tracks.DANGER[0][1][2] + 12, 5, 40)]
    for p in s.patterns:
        for r in range(0, 64, 8):
            cell = p[r][1]
            if cell and not isinstance(cell, list):
                # A short volume drop written after the note, as an effect entry.
                p[r][1] = [cell, (None, None, None, 4, 0x02)]
    return s


def ended():
    """Orders 0 1 (254) 0 1 | 2 3 2 3: the song ends at the 255 (the 254
    between is only passed over), 32 s at speed 6 and tempo 120."""
    s = tracks.level()
    s.name = "Zarvo level ended"
    s.orders = [0, 1, 254, 0, 1, 255, 2, 3, 2, 3]
    return s


def suite(end_break):
    """Orders 0 | 1 2 |: order 0 jumps into the second song at the end of
    its pattern; that song breaks from its first pattern at row 16 and from
    its last order (before 255) to row 32, so the break rule decides where the
    song goes on."""
    s = tracks.level()
    s.name = "Zarvo suite"
    s.orders = [0, 255, 1, 2, 255]
    s.patterns[0][63][9] = (None, None, None, B, 2)
    s.patterns[1][16][9] = (None, None, None, C, 0)
    if end_break:
        s.patterns[2][40][9] = (None, None, None, C, 32)
    return s


def faster(song, speed):
    song.speed = speed
    return song


def danger_fast():
    # MOD has no speed in its header: an F command on the first row sets it.
    s = tracks.danger()
    s.patterns[0][0][3] = (None, None, None, 0xF, 4)
    return s


SONGS = [
    ("level_dup.s3m", level_s3m, T.write_s3m),
    ("danger_dup.s3m", danger_s3m, T.write_s3m),
    ("ended.s3m", ended, T.write_s3m),
    ("suite.it", lambda: suite(False), T.write_it),
    ("suite_end.it", lambda: suite(True), T.write_it),
    ("menu_fast.xm", lambda: faster(tracks.menu(), 4), T.write_xm),
    ("level_fast.it", lambda: faster(tracks.level(), 4), T.write_it),
    ("danger_fast.mod", danger_fast, T.write_mod),
]


def generate(out):
    os.makedirs(out, exist_ok=True)
    for name, compose, write in SONGS:
        with open(os.path.join(out, name), "wb") as f:
            f.write(write(compose()))


if __name__ == "__main__":
    generate(T.output_folder_argument(__doc__))
