#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/<name>/) with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs each for a given time.
#   scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [name...]   default: 600 s each, 3 at once, every target
# Each run starts from the target's seeds (written by the target itself) and
# the kept inputs in fuzz/corpus/<name>/; what it finds lands in
# build/fuzz/runs/<name>/findings/ (emptied when the target runs again). A finding is a crash, a sanitizer report,
# a leak, or an allocation over 512 MB. Keep a finding, once mended, by
# copying it into fuzz/corpus/<name>/: the normal test build replays it.
# Each target's line gives its executions, their rate a second, and the rate
# per second of processor time (what one core of its own would reach).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=600
PARALLEL=3
while getopts "t:j:" opt; do
  case $opt in
    t) SECONDS_EACH=$OPTARG ;;
    j) PARALLEL=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [-j PARALLEL] [name...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# libFuzzer's runtime comes with clang's runtime libraries, not with clang.
./scripts/deps.sh clang libclang-rt-dev time
BUILD=build/fuzz
if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARVO_SANITIZE=ON \
    -DZARVO_FUZZ=ON -DZARVO_TESTS=OFF -DZARVO_BENCHMARKS=OFF -DZARVO_WERROR=OFF \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
fi

if [ $# -eq 0 ]; then
  set -- $(cd fuzz && ls -d */ | tr -d / | grep -v -e '^common$' -e '^corpus$')
fi
cmake --build "$BUILD" -j "$PARALLEL" --target $(printf 'fuzz_%s ' "$@")

run_one() {
  local name=$1 seconds=$2 build=$3
  local work="$build/runs/$name"
  local program="$build/fuzz/$name/fuzz_$name"
  rm -rf "$work/seeds" "$work/findings"
  mkdir -p "$work/corpus" "$work/findings" "fuzz/corpus/$name"
  ZARVO_SOURCE_DIR="$PWD" ZARVO_FUZZ_SEEDS="$work/seeds" "$program" >/dev/null
  # A target may add libFuzzer flags ("flags=...") and sanitizer options
  # ("asan=...") in fuzz/<name>/fuzz.options.
  local options="fuzz/$name/fuzz.options" flags="" asan=""
  if [ -f "$options" ]; then
    flags=$(sed -n 's/^flags=//p' "$options")
    asan=$(sed -n 's/^asan=//p' "$options")
  fi
  local timer=()
  [ -x /usr/bin/time ] && timer=(/usr/bin/time -f '%U %S' -o "$work/cpu")
  rm -f "$work/cpu"
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0${asan:+:$asan}" UBSAN_OPTIONS="print_stacktrace=1" \
  ZARVO_SOURCE_DIR="$PWD" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen \
    "${timer[@]}" "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=30 \
      -print_final_stats=1 -artifact_prefix="$work/findings/" $flags \
      "$work/corpus" "$work/seeds" "fuzz/corpus/$name" >"$work/log" 2>&1 || true
  local runs rate findings cpu=""
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  findings=$(ls "$work/findings" | wc -l)
  # On a shared machine the wall-clock rate undersells a target: the rate
  # per second of processor time is what one core of its own would reach.
  if [ -s "$work/cpu" ] && [ -n "$runs" ]; then
    cpu=$(awk -v runs="$runs" '{ t = $1 + $2; if (t > 0) printf "%.0f/s of processor time", runs / t }' "$work/cpu")
  fi
  printf '%-16s %12s executions  %s/s  %s  %s findings  (%s)\n' "$name" "${runs:-?}" "${rate:-?}" "$cpu" \
    "$findings" "$work/log"
}
export -f run_one
printf '%s\n' "$@" | xargs -P "$PARALLEL" -I{} bash -c "run_one {} $SECONDS_EACH $BUILD"
