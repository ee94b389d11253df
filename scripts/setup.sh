#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent; quiet when
# everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build ccache g++ clang pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libpng-dev libjpeg-dev libexpat1-dev libpcre3-dev
    libcurl4-openssl-dev libssl-dev libbox2d-dev libjsoncpp-dev
    libsdl2-dev libmpg123-dev haxe unicode-data locales
    libepoxy-dev libegl-dev libgl-dev libegl1 libegl-mesa0 libgl1-mesa-dri
    libcairo2-dev
    libglu1-mesa-dev
    xvfb
    # benchmark only: allocators bench/HeapBench compares the kernel heap with
    libmimalloc-dev libjemalloc-dev
)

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

# A decimal-comma locale: the script machine's number tests run under it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
