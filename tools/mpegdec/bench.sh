#!/bin/sh
# Times mpegdec against the reference decoder on the same 60-second MP3 and
# prints the ratio (ours / reference). Run by hand on an optimised build:
#   (scripts/bench.sh builds it and runs this among the other benchmarks)
#   tools/mpegdec/bench.sh build/bench/tools/mpegdec/mpegdec
set -e
usage() { sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  -*|"") echo "bench.sh: ${1:+unknown option '$1'}${1:-the path to mpegdec is needed}" >&2; usage >&2; exit 2 ;;
esac
MPEGDEC=$1
RUNS=${2:-7}
if [ ! -x "$MPEGDEC" ] || [ -d "$MPEGDEC" ]; then echo "bench.sh: $MPEGDEC is not a program" >&2; exit 2; fi
case "$RUNS" in ''|*[!0-9]*|0) echo "bench.sh: RUNS is a whole number above 0, not '$RUNS'" >&2; exit 2 ;; esac
[ $# -le 2 ] || { echo "bench.sh: PROGRAM [RUNS], nothing more" >&2; exit 2; }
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
