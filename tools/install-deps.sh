#!/usr/bin/env bash
# Installs the Debian packages the game's build and tests need, only those still missing.
# Usage: tools/install-deps.sh [play|test]   (default: test, which needs more)
set -euo pipefail
what=${1:-test}

packages=(g++ cmake ninja-build pkg-config zlib1g-dev libpng-dev libsdl2-dev console-setup-linux
  libncurses-dev)
if [ "$what" = test ]; then
  packages+=(libgtest-dev libbenchmark-dev clang libclang-rt-dev clang-format xvfb xdotool x11-apps
    x11-utils imagemagick sox python3 python3-pyte man-db desktop-file-utils emscripten chromium
    util-linux libx11-6 openssh-server openssh-client locales ncurses-term tmux screen
    build-essential dpkg-dev debhelper lintian binutils apt)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=
if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
