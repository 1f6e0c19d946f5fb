#!/usr/bin/env bash
# Builds the program optimised, in its own build folder, and runs it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DZARVO_TESTS=OFF -DZARVO_BENCHMARKS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target zarvo2
exec build/release/game/zarvo2 "$@"
