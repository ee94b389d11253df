#!/usr/bin/env bash
# The developer's launcher: installs what is missing, builds (Release) and starts the host.
# Usage: ./run.sh [FOLDER] [options]
#   FOLDER   the folder holding the movies ("KeloLoader.swf", "PauseDialog.swf"); the host runs
#            there, so every movie path is relative to it. A folder of the tree holding game
#            sources (a CMakeLists.txt, such as games/) is built and played from its build
#            folder. Without FOLDER: the current folder when it holds the main movie, else the
#            shipped game (games/).
#   options  passed to the host, e.g. -launchTo Other.swf (a movie of that folder in place of
#            "KeloLoader.swf"), -quor.config logging=false, -mt, -st. Unless the options set
#            "logging" themselves, -quor.config gets logging=true, so that trace lines and script
#            errors show here.
# The exit code is the host's: 0 after a normal quit, 1 when start-up failed (for example
# without a playable main movie); 1 also for a folder that holds neither movies nor game sources.
# RUN_SH_DRY=1 prints the folder, the targets and the options, and stops before set-up and build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build/release"

folder=""
if [[ $# -gt 0 && "$1" != -* ]]; then
    if [[ ! -d "$1" ]]; then
        echo "run.sh: '$1' is neither an option nor an existing folder" >&2
        exit 1
    fi
    folder="$1"
    shift
fi

# The main movie the host will look for: "KeloLoader.swf" unless -launchTo names another.
main="KeloLoader.swf"
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; ++i)); do
    if [[ "${args[i]}" == "-launchTo" ]]; then
        main="${args[i + 1]}"
    fi
done

# A folder of game sources in the tree (a CMakeLists.txt, no movies) is compiled by the build and
# played from its build folder.
targets=(host)
sources=""
if [[ -z "$folder" ]]; then
    if [[ ! -f "$main" ]]; then
        sources="$here/games"
    fi
elif [[ ! -f "$folder/$main" ]]; then
    if [[ -f "$folder/CMakeLists.txt" ]]; then
        sources="$(realpath "$folder")"
    fi
    relative="$(realpath --relative-to="$here" "$folder")"
    if [[ -z "$sources" || "$relative" == ..* || "$relative" == "." ]]; then
        echo "run.sh: '$folder' holds neither \"$main\" nor game sources of this tree (CMakeLists.txt)" >&2
        exit 1
    fi
fi
if [[ -n "$sources" ]]; then
    targets+=(game_movies)
    folder="$build/$(realpath --relative-to="$here" "$sources")"
fi

# The last -quor.config list is the one the host keeps: logging=true joins it unless it sets
# "logging"; without one, a list of its own comes first.
last=-1
for ((i = 0; i < ${#args[@]}; ++i)); do
    [[ "${args[i]}" == "-quor.config" ]] && last=$i
done
if [[ $last -lt 0 ]]; then
    args=(-quor.config logging=true "${args[@]}")
else
    set_by_user=0
    for ((i = last + 1; i < ${#args[@]}; ++i)); do
        [[ "${args[i]}" == -* || "${args[i]}" == /* ]] && break
        [[ "${args[i]}" == logging=* ]] && set_by_user=1
    done
    if [[ $set_by_user -eq 0 ]]; then
        args=("${args[@]:0:last+1}" logging=true "${args[@]:last+1}")
    fi
fi

if [[ -n "${RUN_SH_DRY:-}" ]]; then
    echo "folder: ${folder:-.}"
    echo "targets: ${targets[*]}"
    echo "options: ${args[*]}"
    exit 0
fi

"$here/scripts/setup.sh"
# Configured once: after that ninja re-runs CMake itself when a CMake file changes. Called
# directly, it skips a CMake start on every run.
if [[ ! -f "$build/build.ninja" ]]; then
    echo "run.sh: configuring $build (the first build takes some minutes)"
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRD_TESTS=OFF >/dev/null
fi
# Only a build with work to do shows ninja's lines (its step count on the way).
dry="$(ninja -C "$build" -n "${targets[@]}" 2>&1 || true)"
if [[ "$dry" != *"ninja: no work to do."* ]]; then
    ninja -C "$build" "${targets[@]}"
fi
if [[ -n "$folder" ]]; then
    cd "$folder"
fi
exec "$build/host" "${args[@]}"
