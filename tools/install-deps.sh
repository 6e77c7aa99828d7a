#!/usr/bin/env bash
# Installs the Debian packages the game's build and tests need, only those still missing.
# Usage: tools/install-deps.sh [play|test|PACKAGE...]   (default: test, which needs more)
# Not as root, it installs them with sudo; where that cannot be done, it names the missing
# packages and the command that installs them, and fails.
set -euo pipefail
what=${1:-test}

packages=(g++ cmake ninja-build pkg-config zlib1g-dev libpng-dev libsdl2-dev console-setup-linux
  libncurses-dev)
if [ "$what" = test ]; then
  packages+=(libgtest-dev libbenchmark-dev clang libclang-rt-dev clang-format xvfb xdotool x11-apps
    x11-utils x11-xserver-utils x11-xkb-utils imagemagick sox python3 python3-pyte man-db
    desktop-file-utils emscripten chromium zopfli brotli util-linux libx11-6 openssh-server
    openssh-client build-essential dpkg-dev debhelper lintian binutils apt strace locales ncurses-term tmux screen
    appstream)
fi
# Or the packages named (tools/web.sh names its own).
if [ "$what" != play ] && [ "$what" != test ]; then packages=("$@"); fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Where they cannot be installed here: what is missing, and the one command that installs it.
cannot_install() {
  echo "vurek: the Debian packages ${missing[*]} are missing, and $1." >&2
  echo "Install them as root with:  apt-get install ${missing[*]}" >&2
  exit 1
}
sudo=()
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || cannot_install "there is no sudo to install them with"
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update || cannot_install "apt-get update failed"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" ||
  cannot_install "apt-get install failed"
