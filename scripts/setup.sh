#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent; quiet when
# everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build ccache g++ clang pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libpng-dev libjpeg-dev libexpat1-dev libpcre3-dev
    libcurl4-openssl-dev libssl-dev libbox2d-dev libjsoncpp-dev
    libsdl2-dev libmpg123-dev haxe unicode-data
    libepoxy-dev libegl-dev libgl-dev libegl1 libegl-mesa0 libgl1-mesa-dri
    libcairo2-dev
    libglu1-mesa-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
