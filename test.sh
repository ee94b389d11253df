#!/usr/bin/env bash
# Installs what is missing, builds (Debug, assertions on) and runs every test.
#   ./test.sh          plain Debug build in build/debug
#   ./test.sh --asan   AddressSanitizer + UndefinedBehaviorSanitizer build in build/asan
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
