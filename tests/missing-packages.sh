#!/usr/bin/env bash
# The play and test commands with a Debian package missing, for a user who is not root: with no
# sudo, or a sudo that refuses, each names what is missing and the one command that installs
# it, and fails; with a sudo that works, the packages are installed through it. The system's
# dpkg-query, id, sudo and apt-get are stand-ins on a PATH of their own here.
# Usage: missing-packages.sh SOURCE_DIR
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

bin=$work/bin
mkdir "$bin"
for tool in bash dirname grep env cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/bash
for package in $MISSING; do [ "$package" = "${!#}" ] && exit 1; done
printf 'install ok installed'
EOF
printf '#!/bin/bash\necho 1000\n' >"$bin/id"
printf '#!/bin/bash\necho "apt-get $*" >>"$CALLS"\n' >"$bin/apt-get"
chmod +x "$bin"/*
refusing_sudo() { printf '#!/bin/bash\necho "sudo: a password is required" >&2\nexit 1\n' >"$bin/sudo"; }
working_sudo() { printf '#!/bin/bash\necho "sudo $1" >>"$CALLS"\nexec "$@"\n' >"$bin/sudo"; }
chmod_sudo() { chmod +x "$bin/sudo"; }

run() {  # run MISSING COMMAND...: status in $status, what it printed in $said
  : >"$work/calls"
  said=$(cd "$work" && PATH=$bin MISSING=$1 CALLS=$work/calls bash "${@:2}" 2>&1)
  status=$?
}

for sudo in none refusing; do
  case $sudo in
    none) rm -f "$bin/sudo" ;;
    refusing) refusing_sudo && chmod_sudo ;;
  esac
  for command in "tools/play.sh" "tools/test.sh" "tools/install-deps.sh test"; do
    # A package both need, and one only the tests need.
    missing="libsdl2-dev"
    [ "$command" = tools/play.sh ] || missing="libsdl2-dev libgtest-dev"
    # shellcheck disable=SC2086
    run "$missing" $source_dir/$command
    what="$command with $missing missing and sudo $sudo"
    [ "$status" != 0 ] || fail "$what: exits 0"
    [ "$status" != 127 ] || fail "$what: exits 127 (a command not found)"
    grep -qF "Install them as root with:  apt-get install $missing" <<<"$said" ||
      fail "$what: does not say how to install them: $said"
    grep -q "apt-get install" "$work/calls" && fail "$what: ran $(cat "$work/calls")"
  done
done

working_sudo && chmod_sudo
run "libgtest-dev clang" "$source_dir/tools/install-deps.sh" test
[ "$status" = 0 ] || fail "with a working sudo: exits $status: $said"
grep -qx "apt-get install -y libgtest-dev clang" "$work/calls" ||
  fail "with a working sudo: ran $(cat "$work/calls")"
grep -qF "Installing the Debian packages libgtest-dev clang" <<<"$said" ||
  fail "with a working sudo: does not say what it installs: $said"
# Before it installs, how much: apt's plan (the packages and what they need), each package's
# size to download and installed (KiB) from the lists.
cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
if [ "$1" = -s ]; then
  printf 'NOTE: This is only a simulation!\nInst libgtest-dev (1.12.1-0.2 Debian:12/stable [amd64])\n'
  printf 'Inst clang (1:14.0-55.7 Debian:12/stable [amd64])\nInst libclang-x (1 Debian [amd64])\n'
  printf 'Conf libgtest-dev (1.12.1-0.2 Debian:12/stable [amd64])\n'
fi
EOF
cat >"$bin/apt-cache" <<'EOF'
#!/bin/bash
[ "$*" = "show --no-all-versions libgtest-dev clang libclang-x" ] || exit 1
printf 'Package: libgtest-dev\nSize: 250000\nInstalled-Size: 2000\n\n'
printf 'Package: clang\nSize: 100000\nInstalled-Size: 500\n\nPackage: libclang-x\n'
printf 'Installed-Size: 7266\nSize: 1000000\n'
EOF
chmod +x "$bin"/*
run "libgtest-dev clang" "$source_dir/tools/install-deps.sh" test
grep -qF "clang: 3 packages with what they need, 1.4 MB to download, 10.0 MB once installed" \
  <<<"$said" || fail "does not say how much it installs: $said"
grep -qx "apt-get install -y libgtest-dev clang" "$work/calls" ||
  fail "with the sizes known: ran $(cat "$work/calls")"
run "" "$source_dir/tools/install-deps.sh" test
[ "$status" = 0 ] && [ ! -s "$work/calls" ] || fail "nothing missing: exits $status, ran $(cat "$work/calls")"

[ "$failed" = 0 ] && echo "missing packages: all checks passed"
exit "$failed"
