#!/usr/bin/env bash
# run.sh in a scratch copy of the tree. Stopped by RUN_SH_DRY after it resolved the folder, the
# build targets and the host's options: the folder or movie each start plays, the refused words,
# and the settings it adds only where the user's options set none. Then run for real with
# stand-ins for the set-up script, ninja and the host: the usage text builds and starts nothing,
# and a start with nothing to build prints only what the host prints.
set -euo pipefail
source_tree="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
tree="$tmp/tree"
mkdir -p "$tree/games" "$tmp/movies" "$tmp/other" "$tmp/empty" "$tmp/outside" "$tmp/own"
cp "$source_tree/run.sh" "$tree/"
touch "$tree/CMakeLists.txt" "$tree/games/CMakeLists.txt" "$tmp/outside/CMakeLists.txt"
touch "$tmp/movies/KeloLoader.swf" "$tmp/other/Other.swf" "$tmp/other/Game.swf" "$tmp/own/Game.swf"
export RUN_SH_DRY=1

passed=0
failed=0
# expect DESCRIPTION WANTED-OUTPUT WANTED-EXIT-CODE DIRECTORY ARGUMENTS...: runs run.sh there;
# the output is standard output and standard error together.
expect() {
    local what="$1" want="$2" want_code="$3" dir="$4"
    shift 4
    local got code=0
    got="$(cd "$dir" && "$tree/run.sh" "$@" 2>&1)" || code=$?
    if [[ "$got" == "$want" && "$code" == "$want_code" ]]; then
        passed=$((passed + 1))
    else
        printf 'FAIL: %s\n  wanted (exit %s):\n%s\n  got (exit %s):\n%s\n' "$what" "$want_code" "$want" "$code" "$got"
        failed=$((failed + 1))
    fi
}
# check DESCRIPTION CONDITION...: a condition of the last captured output (test's own words).
check() {
    local what="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        printf 'FAIL: %s\n' "$what"
        failed=$((failed + 1))
    fi
}
matches() { # matches TEXT REGEX: the whole text matches
    [[ "$1" =~ ^$2$ ]]
}
played() { # played FOLDER TARGETS OPTIONS: the dry run's three lines
    printf 'folder: %s\ntargets: %s\noptions: %s' "$1" "$2" "$3"
}
shipped="$tree/build/release/games"
log="logFile=$tree/build/host.log"
on="-quor.config logging=true $log"

expect "no folder where there is no main movie plays the shipped game" \
    "$(played "$shipped" "host game_movies" "$on")" 0 "$tmp/empty"
expect "no folder where the main movie is plays that folder" \
    "$(played . host "$on -mt")" 0 "$tmp/movies" -mt
expect "a folder with the main movie plays itself" \
    "$(played "$tmp/movies" host "$on")" 0 "$tmp/empty" "$tmp/movies"
expect "the movie named by -launchTo counts as the main movie" \
    "$(played "$tmp/other" host "$on -launchTo Other.swf")" 0 "$tmp/empty" "$tmp/other" -launchTo Other.swf
expect "the game sources of the tree play from their build folder" \
    "$(played "$shipped" "host game_movies" "$on")" 0 "$tmp/empty" "$tree/games"
expect "a folder of neither movies nor sources is refused" \
    "run.sh: '$tmp/empty' holds neither \"KeloLoader.swf\" nor game sources of this tree (CMakeLists.txt); a movie of it plays with ./run.sh $tmp/empty/NAME.swf" \
    1 "$tmp" "$tmp/empty"
expect "sources outside the tree are refused" \
    "run.sh: '$tmp/outside' holds neither \"KeloLoader.swf\" nor game sources of this tree (CMakeLists.txt); a movie of it plays with ./run.sh $tmp/outside/NAME.swf" \
    1 "$tmp" "$tmp/outside"
expect "the tree itself holds no game sources" \
    "run.sh: '$tree' holds neither \"KeloLoader.swf\" nor game sources of this tree (CMakeLists.txt); a movie of it plays with ./run.sh $tree/NAME.swf" \
    1 "$tmp" "$tree"
expect "a word that is neither an option, a folder nor a file is refused" \
    "run.sh: 'no-such.swf' is neither an option, an existing folder nor a movie file" 1 "$tmp" no-such.swf

# A movie file plays from its folder, started by -launchTo; the user's options follow.
expect "a movie path plays that movie from its folder" \
    "$(played "$tmp/own" host "$on -launchTo Game.swf")" 0 "$tmp/empty" "$tmp/own/Game.swf"
expect "a relative movie path, with options" \
    "$(played own host "$on -launchTo Game.swf -st")" 0 "$tmp" own/Game.swf -st
expect "a movie path in the current folder" \
    "$(played . host "$on -launchTo Game.swf")" 0 "$tmp/own" Game.swf
expect "a later -launchTo of the user is the one the host keeps" \
    "$(played "$tmp/other" host "$on -launchTo Game.swf -launchTo Other.swf")" 0 "$tmp/empty" \
    "$tmp/other/Game.swf" -launchTo Other.swf

# The host keeps the last -quor.config list only; the launcher's settings join it one by one.
expect "logging set by the user stays" \
    "$(played . host "-quor.config logging=false logFile=a.txt -st")" 0 "$tmp/movies" \
    -quor.config logging=false logFile=a.txt -st
expect "a list without logging gets it" \
    "$(played . host "-quor.config logFile=a.txt logging=true -st")" 0 "$tmp/movies" -quor.config logFile=a.txt -st
expect "a list without a log file gets the launcher's" \
    "$(played . host "-quor.config logging=0 $log -st")" 0 "$tmp/movies" -quor.config logging=0 -st
expect "only the last list counts" \
    "$(played . host "-quor.config logging=0 -quor.config x=1 logging=true $log -f")" 0 "$tmp/movies" \
    -quor.config logging=0 -quor.config x=1 -f
expect "the last list set by the user stays" \
    "$(played . host "-quor.config x=1 -quor.config logging=0 logFile=b.txt")" 0 "$tmp/movies" \
    -quor.config x=1 -quor.config logging=0 logFile=b.txt
expect "-v asks for the information lines, wherever it stands" \
    "$(played . host "-st -quor.config a=1 logging=true $log logVerbose=true -f")" 0 "$tmp/movies" \
    -st -v -quor.config a=1 -f
expect "-v after a folder" \
    "$(played "$tmp/movies" host "$on logVerbose=true")" 0 "$tmp/empty" "$tmp/movies" -v
expect "a -v that is the argument of -launchTo names the movie" \
    "run.sh: '$tmp/other' holds neither \"-v\" nor game sources of this tree (CMakeLists.txt); a movie of it plays with ./run.sh $tmp/other/NAME.swf" \
    1 "$tmp/empty" "$tmp/other" -launchTo -v

# The usage: the launcher's own, printed whole before any set-up or build, exit code 0.
for words in "--help" "-h" "$tmp/movies -h" "-st --help"; do
    # shellcheck disable=SC2086 # the words are split on purpose
    got="$(cd "$tmp/empty" && "$tree/run.sh" $words 2>&1)" && code=0 || code=$?
    check "'$words' prints the usage" [ "$code" -eq 0 ]
    check "'$words': the usage's first line" [ "${got%%$'\n'*}" == "Usage: ./run.sh [FOLDER | MOVIE] [-v] [host options]" ]
    for part in "-launchTo NAME" "logging=true|false" "logFile=PATH" "-st, -mt" "save   " \
        "log    $tree/build/host.log" "./run.sh Game.swf" "-swf-version"; do
        check "'$words': the usage names '$part'" grep -qF -- "$part" <<<"$got"
    done
done

# For real, with stand-ins: the set-up script (it records its arguments), ninja (its lines come from
# NINJA_LINES; with NINJA_GATE set it then waits for that file and goes on with NINJA_AFTER) and the
# host (it prints where it runs and its arguments). build.ninja exists: the build is configured.
unset RUN_SH_DRY
mkdir -p "$tree/scripts" "$tree/build/release/games" "$tmp/bin"
printf '#!/usr/bin/env bash\necho "setup $*" >>"%s/calls"\n' "$tmp" >"$tree/scripts/setup.sh"
{
    echo '#!/usr/bin/env bash'
    echo "echo ninja >>\"$tmp/calls\""
    echo 'printf "%b" "$NINJA_LINES"'
    echo 'if [[ -n "${NINJA_GATE:-}" ]]; then'
    echo '    for ((i = 0; i < 600; ++i)); do'
    echo '        [[ -e "$NINJA_GATE" ]] && break'
    echo '        sleep 0.1'
    echo '    done'
    echo '    printf "%b" "${NINJA_AFTER:-}"'
    echo 'fi'
    echo 'exit "${NINJA_EXIT:-0}"'
} >"$tmp/bin/ninja"
printf '#!/usr/bin/env bash\necho "host in $(pwd): $*"\n' >"$tree/build/release/host"
chmod +x "$tree/scripts/setup.sh" "$tmp/bin/ninja" "$tree/build/release/host"
touch "$tree/build/release/build.ninja"
export PATH="$tmp/bin:$PATH"

rm -f "$tmp/calls"
got="$(cd "$tmp/empty" && "$tree/run.sh" --help 2>&1)"
check "the usage runs neither the set-up nor the build" [ ! -e "$tmp/calls" ]

# What ninja says when only its check of the source globs runs.
nothing="ninja: Entering directory \`$tree/build/release'\n[0/2] Re-checking globbed directories...\nninja: no work to do.\n"
got="$(cd "$tmp/empty" && NINJA_LINES="$nothing" "$tree/run.sh" "$tmp/own/Game.swf" 2>&1)"
check "a start with nothing to build shows only the host's output (got: $got)" \
    [ "$got" == "host in $tmp/own: -quor.config logging=true $log -launchTo Game.swf" ]
check "the set-up installs only what building and playing need, then the build runs" \
    [ "$(tr '\n' ' ' <"$tmp/calls")" == "setup --run ninja " ]

building="$nothing[1/2] Building CXX object x.o\nwarning: a compiler's word\n[2/2] Linking CXX executable host\n"
got="$(cd "$tmp/empty" && NINJA_LINES="$building" "$tree/run.sh" 2>&1)"
wanted="warning: a compiler's word"$'\n'"run.sh: built: 2 of 2 steps \(0m0[0-9]s\)"$'\n'"host in $shipped: $on"
check "a build with work shows its other lines, its steps and then the host's (got: $got)" \
    matches "$got" "$wanted"

code=0
got="$(cd "$tmp/empty" && NINJA_LINES="FAILED: x.o\nerror: something\n" NINJA_EXIT=1 "$tree/run.sh" 2>&1)" || code=$?
wanted="FAILED: x.o"$'\n'"error: something"$'\n'"run.sh: the build failed \(0m0[0-9]s\)"
check "a failed build shows why and ends with its code, starting no host (got: $got)" \
    test "$code" -eq 1 -a -n "$(matches "$got" "$wanted" && echo yes)"

# The steps done show while the build runs, not at its end: the build waits, past its first step,
# until the launcher has said so.
progress_test() { # progress_test DESCRIPTION WANTED-REGEX COMMAND...: the launcher's output, live
    local what="$1" want="$2"
    shift 2
    rm -f "$tmp/go" "$tmp/out"
    (cd "$tmp/empty" && NINJA_LINES="$nothing[1/3] Building CXX object a.o\n" NINJA_GATE="$tmp/go" \
        NINJA_AFTER="[2/3] Building CXX object b.o\n[3/3] Linking CXX executable host\n" \
        RUN_SH_PROGRESS_EVERY=1 "$@" >"$tmp/out" 2>&1) &
    local launcher=$! i
    for ((i = 0; i < 600; ++i)); do
        grep -qE "$want" "$tmp/out" 2>/dev/null && break
        sleep 0.1
    done
    check "$what (got: $(cat -v "$tmp/out"))" grep -qE "$want" "$tmp/out"
    touch "$tmp/go"
    wait "$launcher"
    got="$(cat "$tmp/out")"
}
progress_test "without a terminal a line tells the steps done while the build runs" \
    "^run.sh: building: 1 of 3 steps done \(0m[0-9]{2}s\)$" "$tree/run.sh"
wanted=$'\n'"run.sh: built: 3 of 3 steps \(0m[0-9]{2}s\)"$'\n'"host in $shipped: $on"
check "then the build's end and the host (got: $got)" matches "$got" ".*$wanted"
# On a terminal (a pseudo-terminal of script(1)), one line rewritten in place.
progress_test "on a terminal the progress line is rewritten in place" \
    $'\r\033\\[Krun.sh: building: 1 of 3 steps done' script -qefc "$tree/run.sh" /dev/null
check "no line of its own per step on a terminal (got: $(cat -v <<<"$got"))" \
    [ "$(grep -c "steps done ([0-9m]*s)$" <<<"$got")" -eq 0 ]
check "the terminal's progress line is cleared before the build's end (got: $(cat -v <<<"$got"))" \
    grep -qF $'\r\033[Krun.sh: built: 3 of 3 steps' <<<"$got"

# The set-up script itself: the launcher's set lacks what only the tests and benchmarks use.
mkdir -p "$tmp/setup/scripts" "$tmp/setupbin"
cp "$source_tree/scripts/setup.sh" "$tmp/setup/scripts/"
printf '#!/usr/bin/env bash\nexit 1\n' >"$tmp/setupbin/dpkg-query"
printf '#!/usr/bin/env bash\necho "apt-get $*" >>"%s/apt"\n' "$tmp" >"$tmp/setupbin/apt-get"
printf '#!/usr/bin/env bash\necho 0\n' >"$tmp/setupbin/id"
printf '#!/usr/bin/env bash\n' >"$tmp/setupbin/locale-gen"
chmod +x "$tmp/setupbin/"*
touch "$tmp/status"
for mode in --run all; do
    rm -f "$tmp/apt"
    args=()
    [[ "$mode" == --run ]] && args=(--run)
    PATH="$tmp/setupbin:$PATH" DPKG_ADMINDIR="$tmp" "$tmp/setup/scripts/setup.sh" "${args[@]}" >/dev/null 2>&1 || true
    installed="$(grep -h -- " install " "$tmp/apt" 2>/dev/null | tr '\n' ' ')"
    for p in g++ libsdl2-dev haxe libepoxy-dev libx11-dev; do
        check "setup ($mode) installs $p" grep -qw -- "$p" <<<"$installed"
    done
    for p in neko ffmpeg libgtest-dev libbenchmark-dev libcairo2-dev xvfb; do
        if [[ "$mode" == --run ]]; then
            check "setup --run leaves $p out" test -z "$(grep -ow -- "$p" <<<"$installed")"
        else
            check "setup installs $p for the tests" grep -qw -- "$p" <<<"$installed"
        fi
    done
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
