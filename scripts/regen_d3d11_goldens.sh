#!/usr/bin/env bash
# Rewrites the Direct3D 11 renderer's golden images from the current drawing code. Run on
# purpose only (never in CI), then look at every image before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/debug}
cmake --build "$dir" --target render_tests
RD_REGENERATE_GOLDENS=1 "$dir/tests/render_tests" --gtest_filter='D3D1xGoldenTest.*'
git status --short tests/render/d3d11/golden
# The movie drawn by the game application, read back from its screenshot.
cmake --build "$dir" --target app_tests
RD_REGENERATE_GOLDENS=1 "$dir/tests/app_tests" --gtest_filter='MovieDraw.*'
git status --short tests/app/render/golden
