#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the host.
# Usage: ./run.sh [FOLDER] [options]
#   FOLDER   the folder holding the movies ("KeloLoader.swf", "PauseDialog.swf"); default: the
#            current folder. The host runs there, so every movie path is relative to it.
#   options  passed to the host unchanged, e.g. -launchTo Other.swf (a movie of that folder in
#            place of "KeloLoader.swf"), -quor.config logging=true, -mt, -st.
# The exit code is the host's: 0 after a normal quit, 1 when start-up failed (for example
# without a playable main movie).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

folder=""
if [[ $# -gt 0 && "$1" != -* ]]; then
    if [[ ! -d "$1" ]]; then
        echo "run.sh: '$1' is neither an option nor an existing folder" >&2
        exit 1
    fi
    folder="$1"
    shift
fi

"$here/scripts/setup.sh"
# Configured once: after that ninja re-runs CMake itself when a CMake file changes. Called
# directly, it skips a CMake start on every run.
if [[ ! -f "$here/build/release/build.ninja" ]]; then
    cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRD_TESTS=OFF >/dev/null
fi
ninja -C "$here/build/release" host
if [[ -n "$folder" ]]; then
    cd "$folder"
fi
exec "$here/build/release/host" "$@"
