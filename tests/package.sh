#!/usr/bin/env bash
# The Debian package as a player meets it: tools/deb.sh builds it from a copy of the checkout
# (leaving the checkout as it was, nothing beside it, and no temporary folder behind), lintian
# finds nothing to say against it, it holds what it should where it should, unpacked anywhere
# its launcher plays from another folder with a relative script, and as root `apt install` and
# `apt remove` put it in place and take it away again, leaving only the player's own data folder
# and the machine's record table, which `apt purge` takes away (tests/package-table.sh tries the
# table while the package is installed).
# Usage: tests/package.sh
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
installed_here=0
cleanup() {
  if [ "$installed_here" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y vurek \
      >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# What tools/deb.sh could touch, to see that building the package left it be: the checkout
# (git's view of it, ignored files included); beside it, the files dpkg-buildpackage writes into
# the parent of the tree it builds (vurek_VERSION_ARCH.deb, .buildinfo, .changes), had the build
# run in the checkout; and TMPDIR, here a folder of the test's own, where its work goes, which
# must be empty again afterwards. Whatever else other programs write meanwhile, beside the
# checkout (in $HOME, say) or in its build folders (the test command's other builds, which run
# at the same time), is no concern of this test.
state_of_checkout() {
  git -C "$top" status --porcelain --ignored 2>/dev/null | grep -v '^!! build[^/]*/$'
  find "$(dirname "$top")" -mindepth 1 -maxdepth 1 -name 'vurek*_*' 2>/dev/null | sort
}
before=$(state_of_checkout)
out=$work/debs
mkdir "$work/tmp"
if ! TMPDIR=$work/tmp DEBFULLNAME="Packager Test" DEBEMAIL=packager@test.invalid \
  bash "$top/tools/deb.sh" "$out" >"$work/deb.log" 2>&1; then
  cat "$work/deb.log"
  echo "FAIL: tools/deb.sh did not build the package"
  exit 1
fi
[ "$(tail -n 1 "$work/deb.log")" = "$out" ] || fail "tools/deb.sh does not name its folder last"
[ "$(state_of_checkout)" = "$before" ] ||
  fail "tools/deb.sh changed the checkout or left files beside it"
[ -z "$(ls -A "$work/tmp")" ] ||
  fail "tools/deb.sh left in its temporary folder: $(ls -A "$work/tmp")"
unexpected=$(ls -A "$out" |
  grep -Ev '^vurek(-dbgsym)?_[0-9.]+_[a-z0-9]+\.(deb|ddeb|buildinfo|changes)$')
[ -z "$unexpected" ] || fail "tools/deb.sh put more than the packages into its folder: $unexpected"

version=$(sed -n 's/^project(vurek VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb=$out/vurek_${version}_${arch}.deb
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb") in: $(ls "$out")"; exit 1; }
[ -f "$out/vurek-dbgsym_${version}_${arch}.deb" ] || fail "no -dbgsym package"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
# Whoever built it maintains it; the project has no web site to name.
[ "$(dpkg-deb -f "$deb" Maintainer)" = "Packager Test <packager@test.invalid>" ] ||
  fail "the maintainer is not the builder: $(dpkg-deb -f "$deb" Maintainer)"
[ -z "$(dpkg-deb -f "$deb" Homepage)" ] || fail "the package names a Homepage"

# The README names every package the build needs, for whoever builds without the test command.
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$top/debian/control" | sed '$d' |
  sed 's/^Build-Depends://' | tr ',' '\n' | sed 's/(.*//; s/ //g' | grep -v '^$')
for package in $build_depends; do
  case "$package" in debhelper-compat) package=debhelper ;; esac
  grep -q -- "$package" "$top/README.md" || fail "the README does not name $package, a Build-Depends"
done

# lintian: no error and no warning (its notes and pedantic remarks may stay).
lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.txt")"
grep -E '^[EW]: ' "$work/lintian.txt" && fail "lintian reports errors or warnings"

# Its files, and nothing else.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 ($7 ? " " $7 " " $8 : "") }' | sort >"$work/files"
sort >"$work/wanted" <<WANTED
./usr/games/vurek
./usr/games/vurek-play
./usr/share/applications/org.vurek.vurek.desktop
./usr/share/applications/vurek.desktop
./usr/share/doc/vurek/LICENSE.glyphs.gz
./usr/share/doc/vurek/README.md.gz
./usr/share/doc/vurek/changelog.gz
./usr/share/doc/vurek/copyright
./usr/share/games/vurek/vurek.ini
./usr/share/icons/hicolor/128x128/apps/vurek.png
./usr/share/icons/hicolor/256x256/apps/vurek.png
./usr/share/icons/hicolor/32x32/apps/vurek.png
./usr/share/icons/hicolor/64x64/apps/vurek.png
./usr/share/man/man6/vurek-play.6.gz -> vurek.6.gz
./usr/share/man/man6/vurek.6.gz
./usr/share/metainfo/org.vurek.vurek.metainfo.xml
WANTED
diff "$work/wanted" "$work/files" >"$work/files.diff" ||
  fail "the package's files differ from the list (- wanted, + held): $(cat "$work/files.diff")"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2 libpng; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# Unpacked into a throwaway root: stripped, the machine-readable copyright with both licences,
# and the launcher plays a headless game from another folder with a relative script.
root=$work/root
dpkg -x "$deb" "$root"
readelf -S "$root/usr/games/vurek" | grep -q '\.symtab' && fail "the program is not stripped"
copyright=$root/usr/share/doc/vurek/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -q '^License: Expat' "$copyright" || fail "the copyright file lacks the MIT licence"
grep -q '^License: OFL-1.1' "$copyright" || fail "the copyright file lacks the glyphs' licence"
zcat "$root/usr/share/doc/vurek/LICENSE.glyphs.gz" | cmp -s - "$top/LICENSE.glyphs" ||
  fail "LICENSE.glyphs differs from the checkout's"
cmp -s "$root/usr/share/games/vurek/vurek.ini" "$top/vurek.ini" || fail "the starting record differs"
zcat "$root/usr/share/doc/vurek/README.md.gz" | cmp -s - "$top/README.md" ||
  fail "the README the manual page sends readers to is not the checkout's"
# What software centres read: valid, for this version, on the day of the package's changelog.
metainfo=$root/usr/share/metainfo/org.vurek.vurek.metainfo.xml
report=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) ||
  fail "appstreamcli validate: $report"
grep -qE '^[EWIP]: ' <<<"$report" && fail "appstreamcli validate has remarks: $report"
changed=$(zcat "$root/usr/share/doc/vurek/changelog.gz" | sed -n 's/^ -- .*  //p' | head -n 1)
grep -q "<release version=\"$version\" date=\"$(date -u -d "$changed" +%F)\"/>" "$metainfo" ||
  fail "the metainfo's release is not $version of $changed: $(grep '<release ' "$metainfo")"

mkdir -p "$work/player/scripts" "$work/home"
cat >"$work/player/scripts/game.script" <<'SCRIPT'
key Space 0
idle
type ABC
key Enter
idle
screen
SCRIPT
played=$(cd "$work/player" && HOME=$work/home XDG_DATA_HOME= \
  "$root/usr/games/vurek-play" --script scripts/game.script 2>&1)
grep -q "Игрок" <<<"$played" || fail "the unpacked launcher did not play the game: $played"
cmp -s "$work/home/.local/share/vurek/vurek.ini" "$top/vurek.ini" ||
  fail "the unpacked launcher did not copy the starting record"
[ "$(ls "$work/player")" = scripts ] || fail "the launcher wrote into the folder it started in"

# Installed and removed for real, as root (CI runs as root).
if [ "$(id -u)" != 0 ]; then
  echo "package: not root, so apt install and apt remove are not tried"
elif dpkg-query -W -f='${Status}' vurek 2>/dev/null | grep -q "install ok installed"; then
  fail "vurek is installed on this machine already: apt install and remove are not tried"
else
  apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; }
  cp "$deb" "$work/install.deb"
  chmod 755 "$work"
  if ! apt_get install -y "$work/install.deb" >"$work/apt.log" 2>&1; then
    fail "apt install: $(tail -n 20 "$work/apt.log")"
  else
    installed_here=1
    mapfile -t owned < <(dpkg -L vurek | grep -v '^/\.$')
    for file in /usr/games/vurek /usr/games/vurek-play /usr/share/games/vurek/vurek.ini; do
      [ -e "$file" ] || fail "$file is not installed"
    done
    mkdir "$work/home2"
    played=$(cd "$work/player" && HOME=$work/home2 XDG_DATA_HOME= /usr/games/vurek-play \
      --script scripts/game.script 2>&1)
    grep -q "Игрок" <<<"$played" || fail "the installed launcher did not play the game: $played"
    man -w 6 vurek-play >/dev/null 2>&1 || fail "man finds no vurek-play page"
    # The machine's record table, shared by every player, and safe.
    bash "$top/tests/package-table.sh" "$work" || failed=1
    # Installed again (an upgrade), the package keeps the table's record.
    printf '"Kept",77\r\n' >/var/games/vurek/vurek.ini
    apt_get install --reinstall -y "$work/install.deb" >"$work/apt.log" 2>&1 ||
      fail "apt install again: $(tail -n 20 "$work/apt.log")"
    [ "$(cat /var/games/vurek/vurek.ini)" = $'"Kept",77\r' ] ||
      fail "installing again changed the table: $(cat /var/games/vurek/vurek.ini)"
    [ "$(stat -c '%a %U:%G' /usr/games/vurek)" = "2755 root:games" ] ||
      fail "installed again, /usr/games/vurek is $(stat -c '%a %U:%G' /usr/games/vurek)"
    apt_get remove -y vurek >"$work/apt.log" 2>&1 || fail "apt remove: $(tail -n 20 "$work/apt.log")"
    dpkg-query -W -f='${Status}' vurek 2>/dev/null | grep -q "installed" &&
      fail "dpkg still lists vurek: $(dpkg-query -W -f='${Status}' vurek)"
    for file in "${owned[@]}"; do
      # The folders the package shared with others stay; everything of its own goes.
      if [ -e "$file" ] && ! [ -d "$file" ]; then fail "$file is left after apt remove"; fi
      case "$file" in
      */vurek) [ -e "$file" ] && fail "the folder $file is left after apt remove" ;;
      esac
    done
    [ -f "$work/home2/.local/share/vurek/vurek.ini" ] || fail "the player's data folder went"
    # Removed, the package leaves the table (the players' records); purged, it takes it away.
    [ -f /var/games/vurek/vurek.ini ] || fail "apt remove took the record table away"
    apt_get purge -y vurek >"$work/apt.log" 2>&1 || fail "apt purge: $(tail -n 20 "$work/apt.log")"
    installed_here=0
    [ -e /var/games/vurek ] && fail "apt purge left /var/games/vurek: $(ls -la /var/games/vurek)"
  fi
fi

[ "$failed" = 0 ] && echo "package: all checks passed"
exit "$failed"
