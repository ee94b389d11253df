#!/usr/bin/env bash
# Builds the movie engine's thread tests with ThreadSanitizer in build/tsan and runs them once.
# Not part of CI (the build is separate and slow); any report fails the run. Warnings do not
# fail this build: the compiler warns that it cannot check the lock's thread fences.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/tsan
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRD_TSAN=ON -DRD_BENCH=OFF -DRD_WERROR=OFF >/dev/null
cmake --build "$dir" --target movie_engine_tsan_tests -- -j"${JOBS:-3}"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$dir/tests/movie_engine_tsan_tests" "$@"
