#!/usr/bin/env bash
# scripts/setup.sh on a copy of the tree with stand-ins for the package tools: the first run checks
# every package and leaves the stamp, the next one checks nothing, a changed package list or
# package database makes it check again, and a failed check leaves no stamp.
set -euo pipefail
source_tree="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tree/scripts" "$tmp/bin" "$tmp/dpkg"
cp "$source_tree/scripts/setup.sh" "$tmp/tree/scripts/"
stamp="$tmp/tree/build/setup.stamp"
touch -d '2001-01-01' "$tmp/dpkg/status"
# Every query is counted (the package is the last argument); one named in $tmp/missing is not
# installed.
cat >"$tmp/bin/dpkg-query" <<STUB
#!/bin/sh
for package; do :; done
echo "\$package" >>"$tmp/queries"
grep -qx "\$package" "$tmp/missing" 2>/dev/null || printf 'install ok installed'
STUB
printf '#!/bin/sh\necho de_DE.utf8\n' >"$tmp/bin/locale"
printf '#!/bin/sh\nexit 1\n' >"$tmp/bin/apt-get"
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/node"
cp "$tmp/bin/node" "$tmp/bin/npm"
cp "$tmp/bin/node" "$tmp/bin/sudo"
chmod +x "$tmp/bin/"*
export PATH="$tmp/bin:$PATH" DPKG_ADMINDIR="$tmp/dpkg"

passed=0
failed=0
check() { # check DESCRIPTION COMMAND...
    local what="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAIL: $what"
        failed=$((failed + 1))
    fi
}
# Runs the copy; true when it ran the package queries.
queried() {
    rm -f "$tmp/queries"
    "$tmp/tree/scripts/setup.sh" >/dev/null 2>&1 || true
    [ -s "$tmp/queries" ]
}
skipped() { ! queried; }

check "a fresh tree checks the packages" queried
check "a good check leaves the stamp" test -f "$stamp"
check "a matching stamp skips the check" skipped
sed -i 's/^    cmake ninja-build/    cmake extra-package ninja-build/' "$tmp/tree/scripts/setup.sh"
check "an added package makes it check again" queried
check "the added package is checked" grep -qx extra-package "$tmp/queries"
check "the new stamp skips the check" skipped
touch -d '2002-02-02' "$tmp/dpkg/status"
check "a changed package database makes it check again" queried
check "the stamp after that skips the check" skipped

# A package that cannot be installed fails the run and leaves no stamp behind.
echo extra-package >"$tmp/missing"
rm -f "$stamp"
check "setup fails without its package" eval '! "$tmp/tree/scripts/setup.sh" >/dev/null 2>&1'
check "a failed check leaves no stamp" test ! -e "$stamp"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
