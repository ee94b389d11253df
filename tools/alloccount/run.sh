#!/usr/bin/env bash
# Counts one thread's heap calls per presented frame in whatever COMMAND starts (children too):
#   tools/alloccount/run.sh [-t THREAD] [-s SKIP] [-n FRAMES] [-o OUT] COMMAND...
# THREAD: the thread's name as the system shows it (default "Rediduduv Rende", the render thread);
# SKIP frames are left out, the next FRAMES counted; OUT.PID gets each process's report (default
# the standard error). Also builds build/arenachurn, the render thread's heap pattern alone.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
mkdir -p "$root/build"
cc -O2 -shared -fPIC -Wall -Wextra -o "$root/build/alloccount.so" "$here/alloccount.c" -ldl
cc -O2 -Wall -Wextra -o "$root/build/arenachurn" "$here/arenachurn.c" -lpthread
while getopts "t:s:n:o:" opt; do
    case "$opt" in
    t) export ALLOCCOUNT_THREAD="$OPTARG" ;;
    s) export ALLOCCOUNT_SKIP="$OPTARG" ;;
    n) export ALLOCCOUNT_FRAMES="$OPTARG" ;;
    o) export ALLOCCOUNT_OUT="$OPTARG" ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[[ $# -gt 0 ]] || exit 0
LD_PRELOAD="$root/build/alloccount.so" exec "$@"
