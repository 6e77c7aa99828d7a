#!/usr/bin/env bash
# Installs the Debian packages the game's build and tests need, only those still missing, and
# says first which they are and how much they take (to download, and once installed, with what
# they bring along).
# Usage: tools/install-deps.sh [play|test|PACKAGE...]   (default: test, which needs more)
# Not as root, it installs them with sudo; where that cannot be done, it names the missing
# packages and the command that installs them, and fails.
# openssh-server, which the terminal's SSH test runs a server of its own from, is installed for
# `test` only where that test is to run: with VUREK_SSH_TEST=1 (as CI sets it). Installing it
# starts and enables the system's SSH server on port 22, which the test does not use and no
# other machine should get by installing test tools; without it the test skips, saying why.
set -euo pipefail
what=${1:-test}

packages=(g++ cmake ninja-build pkg-config zlib1g-dev libpng-dev libsdl2-dev console-setup-linux
  libncurses-dev)
if [ "$what" = test ]; then
  packages+=(libgtest-dev libbenchmark-dev clang libclang-rt-dev clang-format xvfb xdotool x11-apps
    x11-utils x11-xserver-utils x11-xkb-utils imagemagick sox python3 python3-pyte man-db
    desktop-file-utils emscripten terser chromium zopfli brotli util-linux acl attr libx11-6 openssh-client
    build-essential dpkg-dev debhelper lintian binutils apt strace locales ncurses-term tmux
    screen appstream)
  if [ "${VUREK_SSH_TEST:-}" = 1 ]; then packages+=(openssh-server); fi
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
"${sudo[@]}" apt-get update || cannot_install "apt-get update failed"
# What apt will install (the packages named and those they need) and how much it takes, from
# the sizes in the package lists.
describe_install() {
  local planned=() word name field value download=0 installed=0
  while read -r word name _; do
    if [ "$word" = Inst ]; then planned+=("$name"); fi
  done < <(LC_ALL=C apt-get -s install "${missing[@]}" 2>/dev/null)
  [ ${#planned[@]} -gt 0 ] && command -v apt-cache >/dev/null || {
    echo "Installing the Debian packages ${missing[*]}"
    return 0
  }
  while read -r field value _; do
    case $field in
      Size:) download=$((download + value)) ;;
      Installed-Size:) installed=$((installed + value)) ;;  # in KiB
    esac
  done < <(apt-cache show --no-all-versions "${planned[@]}" 2>/dev/null)
  echo "Installing the Debian packages ${missing[*]}: ${#planned[@]} packages with what they" \
    "need, $(megabytes "$download") to download, $(megabytes $((installed * 1024))) once installed"
}
megabytes() {  # megabytes BYTES: to a tenth of a megabyte
  local tenths=$((($1 + 50000) / 100000))
  echo "$((tenths / 10)).$((tenths % 10)) MB"
}
describe_install
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" ||
  cannot_install "apt-get install failed"
