#!/bin/sh
# Times modrender against Debian's openmpt123 --render on the game's music
# modules (one each of XM, IT and MOD, written by tools/modules, and the MOD
# song written again as S3M) and prints the ratio (ours / reference) per file. Run on an optimised build:
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVO_TESTS=OFF
#   cmake --build build/bench --target modrender
#   tools/modrender/bench.sh build/bench/tools/modrender/modrender
set -e
MODRENDER=${1:?usage: bench.sh path/to/modrender [runs]}
RUNS=${2:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
command -v openmpt123 >/dev/null || { echo "openmpt123 is not installed (scripts/deps.sh)"; exit 1; }

python3 "$HERE/../modules/tracks.py" "$DIR"
python3 - "$HERE/../modules" "$DIR/data/music/danger.s3m" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import trackerlib, tracks
open(sys.argv[2], "wb").write(trackerlib.write_s3m(tracks.danger()))
PY

# Best wall time of $RUNS runs, in seconds.
best() {
  b=""
  for i in $(seq "$RUNS"); do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    b=$(echo "$s $e ${b:-1e9}" | awk '{ t = $2 - $1; print (t < $3) ? t : $3 }')
  done
  echo "$b"
}

for f in "$DIR"/data/music/*; do
  name=$(basename "$f")
  OURS=$(best "$MODRENDER" "$f" "$DIR/ours.wav")
  REF=$(best openmpt123 --render --force --samplerate 44100 "$f")
  echo "$OURS $REF" | awk -v n="$name" '{ printf "%-12s modrender %.3f s, openmpt123 --render %.3f s, ratio %.2f\n", n, $1, $2, $1 / $2 }'
done
