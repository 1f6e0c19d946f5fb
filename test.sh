#!/usr/bin/env bash
# Builds every library, tool and test with AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs every test.
#   [JOBS=n] ./test.sh [ctest arguments...] the normal run (n parallel jobs, all cores by default)
#   ./test.sh --tsan [ctest arguments...]   a ThreadSanitizer build instead
#                                           (e.g. ./test.sh --tsan -R WriteQueue)
#   ./test.sh --opt [ctest arguments...]    an optimised build without sanitizers
#                                           (build/opt): the game runs many times
#                                           faster, and freed memory is reused at once
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
JOBS=${JOBS:-$(nproc)}

if [ "${1:-}" = "--tsan" ]; then
  shift
  BUILD=build/tsan
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARVO_SANITIZE=OFF \
        -DZARVO_BENCHMARKS=OFF \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" >/dev/null
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
elif [ "${1:-}" = "--opt" ]; then
  shift
  BUILD=build/opt
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_SANITIZE=OFF \
        -DZARVO_BENCHMARKS=OFF >/dev/null
else
  BUILD=build/test
  # Line tables are all the sanitizers' reports need; full debug info made
  # the build several GB, more than a CI machine's disk may hold. Benchmarks
  # measure nothing under the sanitizers and are no tests: left out here.
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARVO_SANITIZE=ON -DZARVO_BENCHMARKS=OFF \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1 -pipe" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1 -pipe" >/dev/null
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
fi

cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" "$@"
