#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the host in the current folder.
# Options are passed to the host unchanged.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRD_TESTS=OFF >/dev/null
cmake --build "$here/build/release" --target host
exec "$here/build/release/host" "$@"
