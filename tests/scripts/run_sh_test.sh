#!/usr/bin/env bash
# run.sh in a scratch copy of the tree, stopped by RUN_SH_DRY after it resolved the folder, the
# build targets and the host's options: the folder each start plays, the refused folders, and the
# logging setting it adds only where the user's options set none.
set -euo pipefail
source_tree="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
tree="$tmp/tree"
mkdir -p "$tree/games" "$tmp/movies" "$tmp/other" "$tmp/empty" "$tmp/outside"
cp "$source_tree/run.sh" "$tree/"
touch "$tree/CMakeLists.txt" "$tree/games/CMakeLists.txt" "$tmp/outside/CMakeLists.txt"
touch "$tmp/movies/KeloLoader.swf" "$tmp/other/Other.swf"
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
played() { # played FOLDER TARGETS OPTIONS: the dry run's three lines
    printf 'folder: %s\ntargets: %s\noptions: %s' "$1" "$2" "$3"
}
shipped="$tree/build/release/games"

expect "no folder where there is no main movie plays the shipped game" \
    "$(played "$shipped" "host game_movies" "-quor.config logging=true")" 0 "$tmp/empty"
expect "no folder where the main movie is plays that folder" \
    "$(played . host "-quor.config logging=true -mt")" 0 "$tmp/movies" -mt
expect "a folder with the main movie plays itself" \
    "$(played "$tmp/movies" host "-quor.config logging=true")" 0 "$tmp/empty" "$tmp/movies"
expect "the movie named by -launchTo counts as the main movie" \
    "$(played "$tmp/other" host "-quor.config logging=true -launchTo Other.swf")" 0 "$tmp/empty" \
    "$tmp/other" -launchTo Other.swf
expect "the game sources of the tree play from their build folder" \
    "$(played "$shipped" "host game_movies" "-quor.config logging=true")" 0 "$tmp/empty" "$tree/games"
expect "a folder of neither movies nor sources is refused" \
    "run.sh: '$tmp/empty' holds neither \"KeloLoader.swf\" nor game sources of this tree (CMakeLists.txt)" 1 \
    "$tmp" "$tmp/empty"
expect "sources outside the tree are refused" \
    "run.sh: '$tmp/outside' holds neither \"KeloLoader.swf\" nor game sources of this tree (CMakeLists.txt)" 1 \
    "$tmp" "$tmp/outside"
expect "the tree itself holds no game sources" \
    "run.sh: '$tree' holds neither \"KeloLoader.swf\" nor game sources of this tree (CMakeLists.txt)" 1 \
    "$tmp" "$tree"
expect "a word that is neither an option nor a folder is refused" \
    "run.sh: 'no-such-folder' is neither an option nor an existing folder" 1 "$tmp" no-such-folder

# The host keeps the last -quor.config list only.
expect "logging set by the user stays" \
    "$(played . host "-quor.config logging=false logFile=a.txt -st")" 0 "$tmp/movies" \
    -quor.config logging=false logFile=a.txt -st
expect "a list without logging gets it" \
    "$(played . host "-quor.config logging=true logFile=a.txt -st")" 0 "$tmp/movies" -quor.config logFile=a.txt -st
expect "only the last list counts" \
    "$(played . host "-quor.config logging=0 -quor.config logging=true x=1 -f")" 0 "$tmp/movies" \
    -quor.config logging=0 -quor.config x=1 -f
expect "the last list set by the user stays" \
    "$(played . host "-quor.config x=1 -quor.config logging=0")" 0 "$tmp/movies" \
    -quor.config x=1 -quor.config logging=0

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
