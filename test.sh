#!/usr/bin/env bash
# Installs what is missing, builds (Debug, assertions on) and runs every test.
#   ./test.sh          plain Debug build in build/debug
#   ./test.sh --asan   AddressSanitizer + UndefinedBehaviorSanitizer build in build/asan
# The plain run then also builds the lifecycle soak alone in build/asan and runs its seeds there.
# Extra arguments after the options go to ctest (e.g. -R Heap).
set -euo pipefail
cd "$(dirname "$0")"

dir=build/debug
# Warnings fail the build here, so a new one fails CI.
cmake_args=(-DRD_WERROR=ON)
if [ "${1:-}" = "--asan" ]; then
    dir=build/asan
    cmake_args+=(-DRD_SANITIZE=ON)
    shift
fi

./scripts/setup.sh
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRD_BENCH=OFF "${cmake_args[@]}" >/dev/null
cmake --build "$dir"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 300 "$@"

# The lifecycle soak's fixed seeds also run under the sanitizers: the plain run builds, in the
# sanitizer folder, only the soak's program and what it links (RD_SOAK_SANITIZED=0 leaves it out).
if [ "$dir" = build/debug ] && [ "${RD_SOAK_SANITIZED:-1}" != 0 ] && [ $# -eq 0 ]; then
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRD_BENCH=OFF -DRD_WERROR=ON -DRD_SANITIZE=ON >/dev/null
    cmake --build build/asan --target soak_tests
    ctest --test-dir build/asan --output-on-failure -j"$(nproc)" --timeout 300 -R '^(Fixed/SoakSeed|LifecycleSoak)\.'
fi
