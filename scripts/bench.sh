#!/usr/bin/env bash
# Builds the benchmarks optimised (the test build's sanitizers would distort
# every figure) and runs them all, then times mpegdec against mpg123.
#   scripts/bench.sh [--benchmark_filter=REGEX ...]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DZARVO_TESTS=OFF -DZARVO_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
for program in $(find "$BUILD/benchmarks" -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== ${program#"$BUILD"/}"
  "$program" "$@"
done
echo "== mpegdec against mpg123"
tools/mpegdec/bench.sh "$BUILD/tools/mpegdec/mpegdec"
