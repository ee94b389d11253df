#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the host.
# Usage: ./run.sh [FOLDER] [options]
#   FOLDER   the folder holding the movies ("KeloLoader.swf", "PauseDialog.swf"); default: the
#            current folder. The host runs there, so every movie path is relative to it. A
#            folder of the tree holding game sources (tests/games) is built and played from
#            its build folder.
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
# A folder of game sources in the tree (tests/games: a CMakeLists.txt, no movies) is compiled by
# the build and played from its build folder.
targets=(host)
if [[ -n "$folder" && ! -f "$folder/KeloLoader.swf" && -f "$folder/CMakeLists.txt" ]]; then
    relative="$(realpath --relative-to="$here" "$folder")"
    if [[ "$relative" != ..* ]]; then
        targets+=(game_movies)
        folder="$here/build/release/$relative"
    fi
fi
ninja -C "$here/build/release" "${targets[@]}"
if [[ -n "$folder" ]]; then
    cd "$folder"
fi
exec "$here/build/release/host" "$@"
