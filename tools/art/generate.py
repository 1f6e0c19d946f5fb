#!/usr/bin/env python3
"""Generates the game's art, fonts, sounds and music into OUT/data/...

    generate.py OUT [--only GROUP ...] [--stamp FILE]

Groups run in parallel. Files whose bytes did not change keep their times;
files no group wrote any more are removed, so the packed archive never holds
stale assets. With --stamp, the stamp file gets the sorted list of outputs."""

import argparse
import multiprocessing
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The music is tracker modules, written by tools/modules/tracks.py.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "modules"))

# Longest first, so that the workers finish together.
GROUPS = ["tracks", "balls", "powerups", "fx", "backgrounds", "fonts", "ui", "shooter", "sounds"]


def _run(args):
    group, part, out = args
    start = time.time()
    import artlib
    module = __import__(group)
    if hasattr(module, "PARTS"):
        module.generate(out, part)
    else:
        module.generate(out)
    return "%s.%d" % (group, part), time.time() - start, list(artlib.WRITTEN)


def _tasks(groups, out):
    tasks = []
    for g in groups:
        module = __import__(g)
        tasks += [(g, p, out) for p in range(getattr(module, "PARTS", 1))]
    return tasks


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
    with multiprocessing.Pool(args.jobs, maxtasksperchild=1) as pool:
        for group, seconds, files in pool.imap_unordered(_run, _tasks(groups, out)):
            print("art: %-12s %5.1f s" % (group, seconds), flush=True)
            written.update(os.path.relpath(f, out) for f in files)
    if not args.only:
        for rel in _files(out):
            if rel not in written:
                os.remove(os.path.join(out, rel))
                print("art: removed stale " + rel)
    print("art: %d files in %.1f s" % (len(written), time.time() - started))
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("\n".join(sorted(written)) + "\n")


if __name__ == "__main__":
    main()
