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
  -noScriptFastPaths          every script instruction by its general path (for comparisons)
  -help                       the host's own list of options (then it plays as usual)

A game of your own, compiled by haxe for this host (stage 640 x 360, 60 frames a second; any
-swf-version from 9 on; -D native_trace sends trace to the terminal; -debug adds script lines
to error reports):
  haxe -cp src -main Main -swf Game.swf -swf-version 10 -swf-header 640:360:60:000000 -D native_trace -debug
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

"$here/scripts/setup.sh" --run
# Configured once: after that ninja re-runs CMake itself when a CMake file changes.
if [[ ! -f "$build/build.ninja" ]]; then
    echo "run.sh: configuring $build (the first build takes some minutes)"
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRD_TESTS=OFF >/dev/null
fi
# The build's progress as it happens. Ninja writes a step's line when the step ends, minutes apart
# for the largest ones, so the launcher tells the steps done of all itself: on a terminal one line
# it keeps rewriting, otherwise a line every few seconds (RUN_SH_PROGRESS_EVERY). Only a build with
# work says anything: the check of the source globs that runs on every start and ninja's words for
# a build with nothing to do are left out; every other line (a warning, a failure) passes whole.
build_output="$(mktemp)"
NINJA_STATUS="[%f/%t] " ninja -C "$build" "${targets[@]}" >"$build_output" 2>&1 &
ninja_pid=$!
trap 'kill "$ninja_pid" 2>/dev/null; rm -f "$build_output"; exit 130' INT TERM
every="${RUN_SH_PROGRESS_EVERY:-5}"
on_terminal=0
[[ -t 1 ]] && on_terminal=1
seen=0
steps_done=0
steps=0
working=0
progress_shown=0
last_report=$SECONDS
build_started=$SECONDS
elapsed() {
    local s=$((SECONDS - build_started))
    printf '%dm%02ds' $((s / 60)) $((s % 60))
}
# A line of ninja's: a step counts, the rest is shown (above the terminal's progress line).
take_line() {
    local line="$1"
    if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]]; then
        [[ "${BASH_REMATCH[3]}" == "Re-checking globbed directories"* ]] && return
        steps_done="${BASH_REMATCH[1]}"
        steps="${BASH_REMATCH[2]}"
        working=1
        return
    fi
    [[ "$line" == "ninja: Entering directory"* || "$line" == "ninja: no work to do." ]] && return
    if [[ $progress_shown -eq 1 ]]; then
        printf '\r\033[K'
        progress_shown=0
    fi
    printf '%s\n' "$line"
}
while :; do
    running=1
    kill -0 "$ninja_pid" 2>/dev/null || running=0
    # Whole lines only while ninja writes; at its end, a last line without a newline too.
    while IFS= read -r line || { [[ $running -eq 0 && -n "$line" ]]; }; do
        seen=$((seen + 1))
        take_line "$line"
    done < <(tail -n +$((seen + 1)) "$build_output")
    [[ $running -eq 0 ]] && break
    if [[ $working -eq 1 ]]; then
        if [[ $on_terminal -eq 1 ]]; then
            printf '\r\033[Krun.sh: building: %d of %d steps done (%s)' "$steps_done" "$steps" "$(elapsed)"
            progress_shown=1
        elif ((SECONDS - last_report >= every)); then
            printf 'run.sh: building: %d of %d steps done (%s)\n' "$steps_done" "$steps" "$(elapsed)"
            last_report=$SECONDS
        fi
    fi
    sleep 0.5
done
trap - INT TERM
rm -f "$build_output"
build_code=0
wait "$ninja_pid" || build_code=$?
[[ $progress_shown -eq 1 ]] && printf '\r\033[K'
if [[ $build_code -ne 0 ]]; then
    counted=""
    [[ $working -eq 1 ]] && counted=" after $steps_done of $steps steps"
    echo "run.sh: the build failed$counted ($(elapsed))" >&2
    exit "$build_code"
fi
if [[ $working -eq 1 ]]; then
    echo "run.sh: built: $steps_done of $steps steps ($(elapsed))"
fi
if [[ -n "$folder" ]]; then
    cd "$folder"
fi
exec "$build/host" "${args[@]}"
