#!/usr/bin/env bash
# Builds the Debian package of the game with Debian's own tools (dpkg-buildpackage, debhelper's
# dh over CMake): vurek_VERSION_ARCH.deb and its -dbgsym package.
# Usage: tools/deb.sh [OUTPUT_FOLDER]
# The build runs in a copy of the checkout in a fresh temporary folder, so that nothing is
# written into or beside the checkout; the packages, .buildinfo and .changes go to OUTPUT_FOLDER
# (by default a new temporary folder), whose name is the last line the script prints. The
# package's version is the CMake project's version (CMakeLists.txt), written into
# debian/changelog here.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-}
if [ -z "$out" ]; then
  out=$(mktemp -d "${TMPDIR:-/tmp}/vurek-deb.XXXXXX")
else
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
fi
case "$out/" in
"$top"/*) echo "tools/deb.sh: the output folder must be outside the checkout" >&2; exit 2 ;;
esac

version=$(sed -n 's/^project(vurek VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || { echo "tools/deb.sh: no project version in CMakeLists.txt" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vurek-deb-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
source=$work/vurek-$version
mkdir "$source"

# The checkout's files as they stand, committed or not (but not what git ignores, such as build
# folders); without git, everything but the build folders.
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -C "$source" -xf -
  date=$(git -C "$top" log -1 --format=%cD 2>/dev/null || date -R)
else
  (cd "$top" && tar --exclude='./build*' --exclude=./out -cf - .) | tar -C "$source" -xf -
  date=$(date -R)
fi

# The maintainer is whoever builds the package, named as Debian's tools name them (dch):
# DEBFULLNAME and DEBEMAIL (or NAME and EMAIL), else the login name and this machine's name.
login=$(id -un)
name=${DEBFULLNAME:-${NAME:-$(getent passwd "$login" | cut -d: -f5 | cut -d, -f1)}}
name=${name:-$login}
email=${DEBEMAIL:-${EMAIL:-$login@$(hostname -f 2>/dev/null || hostname)}}
if [ -z "${DEBEMAIL:-${EMAIL:-}}" ]; then
  echo "tools/deb.sh: DEBEMAIL is not set: the package's maintainer is $name <$email>" >&2
fi
case "$email" in
*"<"*">"*) maintainer=$email ;;  # DEBEMAIL may hold "Name <address>"
*) maintainer="$name <$email>" ;;
esac
sed -i "s/^Maintainer: .*/Maintainer: $(printf '%s' "$maintainer" | sed 's/[\/&]/\\&/g')/" \
  "$source/debian/control"

cat >"$source/debian/changelog" <<CHANGELOG
vurek ($version) unstable; urgency=medium

  * Version $version of the game.

 -- $maintainer  $date
CHANGELOG

(cd "$source" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 || {
  tail -n 60 "$work/build.log" >&2
  echo "tools/deb.sh: dpkg-buildpackage failed" >&2
  exit 1
}
shopt -s nullglob
built=("$work"/vurek*_"$version"_*.deb "$work"/vurek*_"$version"_*.ddeb
  "$work"/vurek_"$version"_*.buildinfo "$work"/vurek_"$version"_*.changes)
[ ${#built[@]} -gt 0 ] || { echo "tools/deb.sh: no package was made" >&2; exit 1; }
cp "${built[@]}" "$out/"
for file in "${built[@]}"; do echo "made ${file##*/}"; done
echo "$out"
