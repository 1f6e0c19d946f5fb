#!/usr/bin/env bash
# CPU milliseconds per frame of the program, headless and in a window:
# paired runs of a short and a long run of the same command, the short
# one taking away start-up, loading and shut-down; the median of the
# pairs is printed.
#
#   tools/framebench/framebench.sh [PROGRAM]
#
# PROGRAM defaults to build/release/game/zarvo2 (what ./run.sh builds).
# Environment: PAIRS (5), CPUS (taskset list, "0": one core), HEADLESS_FRAMES
# ("600 2400": an autoplay game from the menus into play), TITLE_FRAMES
# ("60 600"), MODES ("headless window": which of the two), and any driver setting to try (LP_NUM_THREADS, ...), which
# is passed on.
set -euo pipefail
# A failed run inside $(...) ends the script instead of reading as 0 ms.
shopt -s inherit_errexit
usage() { sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  -*) echo "framebench.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "framebench.sh: one PROGRAM at most" >&2; exit 2; }
cd "$(dirname "$0")/../.."
program=$(realpath -m "${1:-build/release/game/zarvo2}")
[ -f "$program" ] && [ -x "$program" ] || { echo "framebench.sh: no program at $program (./run.sh builds it)" >&2; exit 2; }
pairs=${PAIRS:-5}
cpus=${CPUS:-0}
read -r headShort headLong <<<"${HEADLESS_FRAMES:-600 2400}"
read -r titleShort titleLong <<<"${TITLE_FRAMES:-60 600}"
work=$(mktemp -d)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# CPU seconds (user + system) of one run of the program.
cpuSeconds() {
    local home
    home=$(mktemp -d "$work/home.XXXXXX")
    ZARVO2_HOME=$home /usr/bin/time -o "$work/time" -f "%U %S" taskset -c "$cpus" "$program" "$@" \
        >"$work/out" 2>&1 || { echo "framebench: the run failed: $*" >&2; tail -5 "$work/out" >&2; exit 1; }
    awk '{ print $1 + $2 }' "$work/time"
}

# Median over the pairs of (long - short) CPU ms per frame.
perFrame() {
    local short=$1 long=$2
    shift 2
    local results=()
    for _ in $(seq "$pairs"); do
        local a b
        a=$(cpuSeconds "$@" -frames "$short")
        b=$(cpuSeconds "$@" -frames "$long")
        results+=("$(awk -v a="$a" -v b="$b" -v n=$((long - short)) 'BEGIN { printf "%.2f", (b - a) * 1000 / n }')")
    done
    local median
    median=$(printf '%s\n' "${results[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "$median ms/frame (pairs: ${results[*]})"
}

echo "program: $program, cpus: $cpus, pairs: $pairs"
modes=${MODES:-headless window}
if [[ " $modes " == *" headless "* ]]; then
    result=$(unset DISPLAY; perFrame "$headShort" "$headLong" -autoplay -fixedstep -seed 1)
    echo "headless autoplay (tablet, frames $headShort..$headLong): $result"
fi

if [[ " $modes " != *" window "* ]]; then
    :
elif command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -1 "$work/display")" SDL_VIDEODRIVER=x11
    result=$(perFrame "$titleShort" "$titleLong" -fixedstep)
    echo "title in a window (Xvfb, frames $titleShort..$titleLong): $result"
else
    echo "title in a window: no Xvfb on this machine"
fi
