#!/usr/bin/env python3
"""Generates the game's art, fonts, sounds and music into OUT/data/...

    generate.py OUT [--only GROUP ...] [--stamp FILE] [--jobs N]

The parts of the groups run on N worker processes kept for the whole run,
longest first; what each part writes does not depend on N or on which
worker ran it. Files whose bytes did not change keep their times; files no
group wrote any more are removed, so the packed archive never holds stale
assets. With --stamp, the stamp file gets the sorted list of outputs."""

import argparse
import ctypes
import multiprocessing
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The music is tracker modules, written by tools/modules/tracks.py.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "modules"))

GROUPS = ["tracks", "balls", "powerups", "fx", "backgrounds", "fonts", "ui", "shooter", "sounds"]

# Roughly what one part of each group costs, in seconds of one core: the
# parts are handed out longest first, so that no worker is left with a long
# part when the others run out of work.
COST = {"balls": 4.5, "fonts": 3.4, "fx": 2.2, "powerups": 1.8, "ui": 1.3, "shooter": 1.2, "backgrounds": 1.0,
        "sounds": 0.3, "tracks": 0.2}


def _keep_freed_memory():
    """The painters make many frame-sized temporaries. Left to itself malloc
    maps each from the kernel and hands it back when freed, and the pages are
    faulted in and cleared again every time: more than half the work. Keeping
    freed memory in the process lets the next temporary reuse it."""
    try:
        libc = ctypes.CDLL("libc.so.6")
    except OSError:
        return
    M_TRIM_THRESHOLD, M_MMAP_THRESHOLD = -1, -3
    libc.mallopt(M_MMAP_THRESHOLD, 1 << 30)
    libc.mallopt(M_TRIM_THRESHOLD, 1 << 30)


def _run(args):
    group, part, out = args
    start, cpu = time.time(), time.process_time()
    import artlib
    del artlib.WRITTEN[:]  # the worker ran other parts before this one
    module = __import__(group)
    if hasattr(module, "PARTS"):
        module.generate(out, part)
    else:
        module.generate(out)
    return "%s.%d" % (group, part), time.time() - start, time.process_time() - cpu, list(artlib.WRITTEN)


def _tasks(groups, out):
    tasks = []
    for g in groups:
        module = __import__(g)
        tasks += [(g, p, out) for p in range(getattr(module, "PARTS", 1))]
    return sorted(tasks, key=lambda t: -COST.get(t[0], 1.0))


def _files(root):
    found = []
    for base, _, names in os.walk(root):
        for n in names:
            found.append(os.path.relpath(os.path.join(base, n), root))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--only", nargs="*", choices=GROUPS)
    parser.add_argument("--stamp")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    args = parser.parse_args()
    groups = args.only or GROUPS
    out = os.path.abspath(args.out)
    started = time.time()
    written = set()
    cpu_total = 0.0
    _keep_freed_memory()
    with multiprocessing.Pool(max(1, args.jobs), initializer=_keep_freed_memory) as pool:
        for group, seconds, cpu, files in pool.imap_unordered(_run, _tasks(groups, out)):
            print("art: %-16s %5.1f s (%.1f s CPU)" % (group, seconds, cpu), flush=True)
            written.update(os.path.relpath(f, out) for f in files)
            cpu_total += cpu
    if not args.only:
        for rel in _files(out):
            if rel not in written:
                os.remove(os.path.join(out, rel))
                print("art: removed stale " + rel)
    print("art: %d files in %.1f s, %.1f s of CPU in the parts" % (len(written), time.time() - started, cpu_total))
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("\n".join(sorted(written)) + "\n")


if __name__ == "__main__":
    main()
