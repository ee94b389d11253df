#!/usr/bin/env bash
# The developer's launcher: installs what is missing, builds (Release) and starts the host on a
# game; ./run.sh --help tells how. The exit code is the host's (0 after a normal quit, 1 when
# start-up failed), or 1 for a first word that names no folder or movie.
# RUN_SH_DRY=1 prints the folder, the targets and the options, and stops before set-up and build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build/release"
log="$here/build/host.log"

# The save folder as the host finds it (a relative XDG_DATA_HOME does not count).
save_folder() {
    local data="${XDG_DATA_HOME:-}"
    if [[ "$data" != /* ]]; then
        data="${HOME:-.}/.local/share"
    fi
    echo "$data/Vostrel Games/DE Vizezode ZazOvad"
}

usage() {
    cat <<EOF
Usage: ./run.sh [FOLDER | MOVIE] [-v] [host options]

Builds the host (Release, in build/release; the first run also installs the Debian packages it
needs) and plays a game in a window. Quit with the window's close button or Ctrl+C.

  (nothing)   the current folder's "KeloLoader.swf", else the shipped game, Rock Catch (games/):
              arrow keys or a pad move the ship, Escape pauses, Space plays again
  FOLDER      the folder's "KeloLoader.swf"; a folder of game sources of this tree (games/) is
              compiled first and played from its build folder
  MOVIE       a movie file, such as path/to/Game.swf: played from its folder (-launchTo NAME)
  -v          the host's information lines on the terminal too, not only in the log
  -h, --help  this text

The terminal shows the game's trace lines and script errors, and the host's warnings and errors.
Folders:
  game   the folder played: the host runs there and reads every movie relative to it
  save   $(save_folder)
         (UserData.sav, SharedObjects/, Temp/; XDG_DATA_HOME moves it)
  log    $log: every line of the last run

Host options (passed on as they stand):
  -launchTo NAME              play the folder's movie NAME in place of "KeloLoader.swf"
  -quor.config KEY=VALUE ...  settings for the game, up to the next option; the host reads
                              logging=true|false (the game log; on unless given),
                              logFile=PATH (the log's place) and logVerbose=true (as -v)
  -st, -mt                    draw on the game thread, or on a render thread of its own
  -f                          full screen
  -help                       the host's own list of options (then it plays as usual)

A game of your own, compiled by haxe for this host (stage 640 x 360, 60 frames a second; any
-swf-version from 9 on; -D native_trace sends trace to the terminal; -debug adds script lines
to error reports):
  haxe -cp src -main Main -swf Game.swf -swf-version 10 -swf-header 640:360:60:000000 -D native_trace
  ./run.sh Game.swf
EOF
}

# The launcher's own words (-h, --help, -v) are taken out wherever they stand, except as the
# argument of a host option that takes one.
verbose=0
args=()
takes_argument=0
for word in "$@"; do
    if [[ $takes_argument -eq 0 ]]; then
        case "$word" in
        -h | --help)
            usage
            exit 0
            ;;
        -v)
            verbose=1
            continue
            ;;
        esac
    fi
    takes_argument=0
    case "$word" in
    -launchTo | /launchTo | -dump | /dump | -Minidump | /Minidump | -fmt | /fmt | -BufferFormat | /BufferFormat)
        takes_argument=1
        ;;
    esac
    args+=("$word")
done

folder=""
main="KeloLoader.swf"
if [[ ${#args[@]} -gt 0 && "${args[0]}" != -* ]]; then
    first="${args[0]}"
    args=("${args[@]:1}")
    if [[ -f "$first" ]]; then
        # A movie file: the host runs in its folder and starts with it.
        folder="$(dirname "$first")"
        main="$(basename "$first")"
        args=(-launchTo "$main" "${args[@]}")
    elif [[ -d "$first" ]]; then
        folder="$first"
    else
        echo "run.sh: '$first' is neither an option, an existing folder nor a movie file" >&2
        exit 1
    fi
fi

# The main movie the host will look for: "KeloLoader.swf" unless -launchTo names another (the
# host keeps the last one).
for ((i = 0; i + 1 < ${#args[@]}; ++i)); do
    if [[ "${args[i]}" == "-launchTo" || "${args[i]}" == "/launchTo" ]]; then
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
        echo "run.sh: '$folder' holds neither \"$main\" nor game sources of this tree (CMakeLists.txt);" \
            "a movie of it plays with ./run.sh $folder/NAME.swf" >&2
        exit 1
    fi
fi
if [[ -n "$sources" ]]; then
    targets+=(game_movies)
    folder="$build/$(realpath --relative-to="$here" "$sources")"
fi

# The last -quor.config list is the one the host keeps: what the launcher sets (the log on, the
# log file, -v) joins it where the user's options set nothing else; without a list, a list of its
# own comes first.
wanted=(logging=true "logFile=$log")
if [[ $verbose -eq 1 ]]; then
    wanted+=(logVerbose=true)
fi
last=-1
for ((i = 0; i < ${#args[@]}; ++i)); do
    [[ "${args[i]}" == "-quor.config" || "${args[i]}" == "/quor.config" ]] && last=$i
done
if [[ $last -lt 0 ]]; then
    args=(-quor.config "${wanted[@]}" "${args[@]}")
else
    end=$((last + 1))
    while [[ $end -lt ${#args[@]} && "${args[end]}" != -* && "${args[end]}" != /* ]]; do
        end=$((end + 1))
    done
    added=()
    for entry in "${wanted[@]}"; do
        key="${entry%%=*}"
        set_by_user=0
        for ((i = last + 1; i < end; ++i)); do
            [[ "${args[i]}" == "$key="* ]] && set_by_user=1
        done
        [[ $set_by_user -eq 0 ]] && added+=("$entry")
    done
    args=("${args[@]:0:end}" "${added[@]}" "${args[@]:end}")
fi

if [[ -n "${RUN_SH_DRY:-}" ]]; then
    echo "folder: ${folder:-.}"
    echo "targets: ${targets[*]}"
    echo "options: ${args[*]}"
    exit 0
fi

"$here/scripts/setup.sh"
# Configured once: after that ninja re-runs CMake itself when a CMake file changes.
if [[ ! -f "$build/build.ninja" ]]; then
    echo "run.sh: configuring $build (the first build takes some minutes)"
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRD_TESTS=OFF >/dev/null
fi
# Only a build with work to do shows ninja's lines: the check of the source globs that runs on
# every start, and ninja's words for a build with nothing to do, are left out.
ninja -C "$build" "${targets[@]}" 2>&1 |
    awk '!/^(ninja: Entering directory|ninja: no work to do\.|\[[0-9]+\/[0-9]+\] Re-checking globbed directories)/ { print; fflush() }'
if [[ -n "$folder" ]]; then
    cd "$folder"
fi
exec "$build/host" "${args[@]}"
