#!/bin/sh
# Times modrender against Debian's openmpt123 (quiet, 16-bit, 44.1 kHz) on
# modules written by tools/modules: the game's music (XM, IT, MOD, and the
# MOD song as S3M) and the test songs of tools/modules/testsongs.py. Each file
# is rendered by both players in turn, RUNS times; the figure is the median
# CPU time (user + system, children of this script) of each. Prints every
# file and the ratio (ours / reference) per format over its files' medians.
# Run on an optimised build:
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVO_TESTS=OFF
#   cmake --build build/bench --target modrender
#   tools/modrender/bench.sh build/bench/tools/modrender/modrender
set -e
usage() { sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  -*|"") echo "bench.sh: ${1:+unknown option '$1'}${1:-the path to modrender is needed}" >&2; usage >&2; exit 2 ;;
esac
MODRENDER=$1
RUNS=${2:-5}
if [ ! -x "$MODRENDER" ] || [ -d "$MODRENDER" ]; then echo "bench.sh: $MODRENDER is not a program" >&2; exit 2; fi
case "$RUNS" in ''|*[!0-9]*|0) echo "bench.sh: RUNS is a whole number above 0, not '$RUNS'" >&2; exit 2 ;; esac
[ $# -le 2 ] || { echo "bench.sh: PROGRAM [RUNS], nothing more" >&2; exit 2; }
HERE=$(cd "$(dirname "$0")" && pwd)
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
command -v openmpt123 >/dev/null || { echo "openmpt123 is not installed (scripts/deps.sh)"; exit 1; }

python3 "$HERE/../modules/tracks.py" "$DIR"
python3 "$HERE/../modules/testsongs.py" "$DIR/data/music"
python3 - "$HERE/../modules" "$DIR/data/music/danger.s3m" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import trackerlib, tracks
open(sys.argv[2], "wb").write(trackerlib.write_s3m(tracks.danger()))
PY

python3 - "$(realpath "$MODRENDER")" "$RUNS" "$DIR" "$DIR"/data/music/*.* <<'PY'
import os, resource, statistics, subprocess, sys

modrender, runs, scratch, files = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]


def cpu(command):
    """CPU seconds (user + system) the command and its threads used."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


totals = {}
for path in files:
    name = os.path.basename(path)
    ours, ref = [], []
    for _ in range(runs):
        ours.append(cpu([modrender, path, os.path.join(scratch, "ours.wav")]))
        ref.append(cpu(["openmpt123", "--quiet", "--render", "--no-float", "--samplerate", "44100", "--force", path]))
    o, r = statistics.median(ours), statistics.median(ref)
    fmt = name.rsplit(".", 1)[1].upper()
    t = totals.setdefault(fmt, [0.0, 0.0])
    t[0] += o
    t[1] += r
    print("%-16s modrender %.3f s, openmpt123 %.3f s, ratio %.2f" % (name, o, r, o / r))
for fmt in sorted(totals):
    o, r = totals[fmt]
    print("%-4s ratio %.2f (modrender %.3f s, openmpt123 %.3f s)" % (fmt, o / r, o, r))
PY
