#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent; quiet when
# everything is already there. A check that found nothing missing leaves build/setup.stamp: while
# this script and the package database are unchanged, the next run ends at once.
#   scripts/setup.sh         what building, playing, the tests and the benchmarks need (./test.sh)
#   scripts/setup.sh --run   what building and playing need, no more (./run.sh); its own stamp,
#                            build/setup-run.stamp, and the whole set's stamp both count
set -euo pipefail

run_only=0
if [ "${1:-}" = "--run" ]; then
    run_only=1
fi
# Found without starting a process: the quick path below starts one.
script="${BASH_SOURCE[0]}"
case "$script" in
*/*) build_dir="${script%/*}/../build" ;;
*) build_dir="../build" ;;
esac
stamp="$build_dir/setup.stamp"
[ $run_only -eq 1 ] && stamp="$build_dir/setup-run.stamp"
# This script holds the package list; the package database changes whenever a package comes or
# goes. Their times and sizes stand for both, and any change means a new check.
fingerprint() {
    stat -L -c '%.9Y %s' "$script" "${DPKG_ADMINDIR:-/var/lib/dpkg}/status" 2>/dev/null || true
}
if [ -f "$stamp" ] && [ "$(<"$stamp")" = "$(fingerprint)" ]; then
    exit 0
fi
if [ $run_only -eq 1 ] && [ -f "$build_dir/setup.stamp" ] && [ "$(<"$build_dir/setup.stamp")" = "$(fingerprint)" ]; then
    exit 0
fi
# Building the host and the shipped game, and playing: nothing more comes with ./run.sh.
run_packages=(
    cmake ninja-build ccache g++ pkg-config
    zlib1g-dev libpng-dev libjpeg-dev libexpat1-dev libpcre3-dev
    libcurl4-openssl-dev libssl-dev libbox2d-dev libjsoncpp-dev
    libsdl2-dev libmpg123-dev
    # the game's movies are compiled at build time
    haxe
    # the text formatter's nonspacing-mark table is generated from it at build time
    unicode-data
    libepoxy-dev libegl-dev libgl-dev libegl1 libegl-mesa0 libgl1-mesa-dri
    # Xlib's headers for the window's X errors (through SDL's)
    libx11-dev
)
# The tests and the benchmarks, besides those.
test_packages=(
    clang
    libgtest-dev libgmock-dev libbenchmark-dev
    locales
    # the Date tests play in zones whose daylight rules changed over the years
    tzdata
    # the layer check (tools/check_layers.py) and its test
    python3
    # test only: MP3 files encoded by the audio tests (never linked into the host)
    libmp3lame-dev
    libcairo2-dev
    # font tests: the DejaVu movie embeds the TTF, FreeType renders the reference glyphs
    fonts-dejavu-core libfreetype-dev
    libglu1-mesa-dev
    # the host tests run it in a window there, and close it through Xlib as a window manager does
    xvfb
    # test only: the movie engine's tests encode MPEG video streams with it (never linked)
    ffmpeg
    # benchmark only: allocators bench/HeapBench compares the kernel heap with
    libmimalloc-dev libjemalloc-dev
    # benchmark only: bench/GameBench counts the game window's frames through X DAMAGE
    libxdamage-dev
    # benchmark only: bench/ColourConvertBench times video colour conversion against libswscale
    libswscale-dev
    # benchmark only: bench/MpegDecodeBench times MPEG-1 decoding against libavcodec
    libavcodec-dev
    # benchmark only: a runtime bench/ScriptBench compares compiled script code with (node, the
    # other one, is also needed by the room client's tests and installed with them)
    neko
)
packages=("${run_packages[@]}")
[ $run_only -eq 0 ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -ne 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The room client's integration tests run a Socket.IO server under node; a machine with its own
# node keeps it.
if [ $run_only -eq 0 ] && { ! command -v node >/dev/null || ! command -v npm >/dev/null; }; then
    echo "setup: installing nodejs npm"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi

# The number tests run under a locale with a decimal comma.
if [ $run_only -eq 0 ] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    echo "setup: generating the de_DE.UTF-8 locale"
    if ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
            $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
        else
            echo "de_DE.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
        fi
    fi
    $sudo locale-gen >/dev/null
fi

# Everything is there: record it, with the database as the installs above left it (written whole,
# for runs side by side).
mkdir -p "${stamp%/*}"
fingerprint >"$stamp.$$"
mv -f "$stamp.$$" "$stamp"
