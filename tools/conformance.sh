#!/usr/bin/env bash
# Plays and judges every test of a conformance set: builds the runner (Release), plays each test
# of the manifest (or of the suites named) in its own folder, several at once with a time limit
# each, prints a table per suite and writes the per-test results under build/conformance/.
# It measures: the exit code is 0 whatever the counts (1 only for bad arguments or a failed build).
#
# Usage: tools/conformance.sh [--set DIR] [--jobs N] [--timeout SECONDS] [--match REGEX]
#                             [--player PATH] [--script-fast-paths on|off] [SUITE...]
#   --set DIR       the set's folder (MANIFEST.tsv, movies/); default: ../shared/conformance
#                   beside the repository
#   --jobs N        tests played at once; default: the number of cores
#   --timeout S     time limit of one test in seconds; default: 10
#   --match REGEX   only the tests whose "suite/name" matches (an awk regular expression)
#   --player PATH   a conformance_player built elsewhere (a Debug or sanitizer build); no build
#   --script-fast-paths off  every script instruction by its general path (compare the verdicts
#                   with a run without it: they must be the same)
#   SUITE...        only these suites (avm2, lang, extra, image)
# After a run it names the played tests whose verdict differs from docs/conformance-verdicts.tsv or
# from the table of failing movies in docs/conformance.md; a full run (no SUITE, no --match, fast
# paths on) of the set those verdicts are of writes its verdicts to docs/conformance-verdicts.tsv.
# Results: build/conformance/results.txt (per test: verdict, first differing line or outlier
# count, the log lines of the player and the script machine), results.tsv (one line per test),
# pictures/ (what was drawn for failing image checks).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

set_dir="$here/../shared/conformance"
jobs="$(nproc)"
limit=10
match=""
player=""
fast_paths=on
suites=()
while [[ $# -gt 0 ]]; do
    case "$1" in
    --set) set_dir="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --timeout) limit="$2"; shift 2 ;;
    --match) match="$2"; shift 2 ;;
    --player) player="$2"; shift 2 ;;
    --script-fast-paths) fast_paths="$2"; shift 2 ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    -*) echo "conformance.sh: unknown option '$1'" >&2; exit 1 ;;
    *) suites+=("$1"); shift ;;
    esac
done
if [[ ! -f "$set_dir/MANIFEST.tsv" ]]; then
    echo "conformance.sh: no MANIFEST.tsv in '$set_dir' (give the set with --set DIR)" >&2
    exit 1
fi
set_dir="$(cd "$set_dir" && pwd)"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "conformance.sh: --jobs needs a positive number" >&2; exit 1; }
[[ "$limit" =~ ^[1-9][0-9]*$ ]] || { echo "conformance.sh: --timeout needs a positive number" >&2; exit 1; }
[[ "$fast_paths" == on || "$fast_paths" == off ]] ||
    { echo "conformance.sh: --script-fast-paths takes on or off" >&2; exit 1; }

if [[ -z "$player" ]]; then
    "$here/scripts/setup.sh"
    cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRD_TESTS=OFF >/dev/null
    cmake --build "$here/build/release" --target conformance_player >/dev/null
    player="$here/build/release/conformance_player"
elif [[ ! -x "$player" ]]; then
    echo "conformance.sh: '$player' is not a program" >&2
    exit 1
else
    player="$(cd "$(dirname "$player")" && pwd)/$(basename "$player")"
fi

out="$here/build/conformance"
rm -rf "$out"
mkdir -p "$out/runs" "$out/pictures"

# The tests to play: "index TAB suite TAB name TAB hard", in manifest order.
awk -F'\t' -v only="${suites[*]:-}" -v match_re="$match" '
    NR == 1 { next }
    {
        if (only != "") { n = split(only, s, " "); ok = 0; for (i = 1; i <= n; ++i) if ($1 == s[i]) ok = 1; if (!ok) next }
        if (match_re != "" && ($1 "/" $2) !~ match_re) next
        printf "%d\t%s\t%s\t%s\n", ++count, $1, $2, $4
    }' "$set_dir/MANIFEST.tsv" >"$out/tests.tsv"
total=$(wc -l <"$out/tests.tsv")
echo "conformance: $total tests from $set_dir, $jobs at once, ${limit}s each, script fast paths $fast_paths"

# One test: the runner's output and exit code in runs/INDEX.*; 124 (or 137) is the time limit.
play_one() {
    local index="$1" suite="$2" name="$3"
    local rc=0
    SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout -k 2 "$limit" \
        "$player" --set "$set_dir" --suite "$suite" --name "$name" --out "$out/pictures" \
        --script-fast-paths "$fast_paths" >"$out/runs/$index.out" 2>"$out/runs/$index.err" </dev/null || rc=$?
    echo "$rc" >"$out/runs/$index.rc"
}
export -f play_one
# A sanitizer build's report counts as a crash, not as a failed comparison.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}:exitcode=99"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}:exitcode=99"
export player set_dir out limit fast_paths
start=$(date +%s)
cut -f1-3 "$out/tests.tsv" | tr '\t' '\n' | xargs -d '\n' -n 3 -P "$jobs" bash -c 'play_one "$@"' _
elapsed=$(( $(date +%s) - start ))

# Verdicts: results.tsv (suite, name, hard, verdict, detail) and results.txt with every detail.
: >"$out/results.tsv"
: >"$out/results.txt"
while IFS=$'\t' read -r index suite name hard; do
    rc=$(cat "$out/runs/$index.rc" 2>/dev/null || echo 255)
    first=$(head -n 1 "$out/runs/$index.out" 2>/dev/null || true)
    detail="${first#*$'\t'}"
    case "$rc" in
    0) verdict=passed ;;
    1|2) verdict=failed ;;
    124|137) verdict=timeout; detail="no verdict within ${limit}s" ;;
    *) verdict=crashed; detail="exit code $rc" ;;
    esac
    printf '%s\t%s\t%s\t%s\t%s\n' "$suite" "$name" "$hard" "$verdict" "$detail" >>"$out/results.tsv"
    {
        printf '== %s/%s: %s%s\n' "$suite" "$name" "$verdict" "$([[ "$hard" == 1 ]] && echo ' (hard)')"
        if [[ "$verdict" != passed ]]; then
            printf '%s\n' "$detail"
            sed -n 2,221p "$out/runs/$index.out" 2>/dev/null || true
            if [[ "$verdict" == crashed || "$verdict" == timeout ]] && [[ -s "$out/runs/$index.err" ]]; then
                echo "stderr:"
                tail -n 30 "$out/runs/$index.err"
            fi
        fi
    } >>"$out/results.txt"
done <"$out/tests.tsv"

awk -F'\t' '
    { t[$1]++; c[$1, $4]++; if ($3 == 1) { h[$1]++; if ($4 == "passed") hp[$1]++ }
      if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
    END {
        printf "| %-6s | %5s | %6s | %6s | %7s | %9s | %11s |\n", "suite", "tests", "passed", "failed", "crashed", "timed out", "hard passed"
        printf "|--------|-------|--------|--------|---------|-----------|-------------|\n"
        for (i = 1; i <= n; ++i) {
            s = order[i]
            printf "| %-6s | %5d | %6d | %6d | %7d | %9d | %5d of %-3d |\n", s, t[s], c[s, "passed"], c[s, "failed"], c[s, "crashed"], c[s, "timeout"], hp[s], h[s]
            T += t[s]; P += c[s, "passed"]; F += c[s, "failed"]; C += c[s, "crashed"]; O += c[s, "timeout"]; H += h[s]; HP += hp[s]
        }
        printf "| %-6s | %5d | %6d | %6d | %7d | %9d | %5d of %-3d |\n", "all", T, P, F, C, O, HP, H
    }' "$out/results.tsv" | tee "$out/table.md"
echo "conformance: ${elapsed}s; results in $out/results.txt"
awk -F'\t' '$4 == "crashed" || $4 == "timeout" { printf "  %s: %s/%s (%s)\n", $4, $1, $2, $5 }' "$out/results.tsv"

# The played tests whose verdict differs from the committed one (docs/conformance-verdicts.tsv) or
# from the table of failing movies in docs/conformance.md. A full run with the fast paths on, of
# the set those verdicts are of, then writes its verdicts there (review the change with git diff).
verdicts="$here/docs/conformance-verdicts.tsv"
if [[ -f "$verdicts" ]]; then
    python3 "$here/tools/check_conformance_doc.py" --verdicts "$verdicts" --results "$out/results.tsv" || true
fi
same_tests() { diff -q <(grep -v '^#' "$verdicts" | cut -f1,2) <(cut -f1,2 "$out/results.tsv") >/dev/null; }
if [[ ${#suites[@]} -eq 0 && -z "$match" && "$fast_paths" == on ]] && { [[ ! -f "$verdicts" ]] || same_tests; }; then
    {
        printf '# suite\tname\tverdict (tools/conformance.sh writes this file on a full run)\n'
        awk -F'\t' '{ printf "%s\t%s\t%s\n", $1, $2, $4 }' "$out/results.tsv"
    } >"$verdicts"
    echo "conformance: verdicts written to $verdicts"
fi
exit 0
