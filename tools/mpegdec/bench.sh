#!/bin/sh
# Times mpegdec against the reference decoder on the same 60-second MP3 and
# prints the ratio (ours / reference). Run by hand on an optimised build:
#   (scripts/bench.sh builds it and runs this among the other benchmarks)
#   tools/mpegdec/bench.sh build/bench/tools/mpegdec/mpegdec
set -e
MPEGDEC=${1:?usage: bench.sh path/to/mpegdec [runs]}
RUNS=${2:-7}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT

sox -n -r 44100 -c 2 -b 16 "$DIR/in.wav" synth 60 pinknoise sine 300-5000 gain -4
lame --quiet -b 192 "$DIR/in.wav" "$DIR/in.mp3"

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

OURS=$(best "$MPEGDEC" "$DIR/in.mp3" "$DIR/ours.wav")
REF=$(best mpg123 -q -w "$DIR/ref.wav" "$DIR/in.mp3")
echo "$OURS $REF" | awk '{ printf "mpegdec %.3f s, mpg123 -w %.3f s, ratio %.2f\n", $1, $2, $1 / $2 }'
