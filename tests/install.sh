#!/usr/bin/env bash
# `cmake --install` as a packager runs it: into a DESTDIR, under the prefix asked for, every file
# in its usual place; the desktop entry valid, the manual page rendering, the icons at their
# sizes; and the launcher that menus start playing in the data folder from any directory.
set -u
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

dest=$work/dest
DESTDIR=$dest cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install exits $?"; }
root=$dest/usr
for file in bin/vurek bin/vurek-play share/vurek/vurek.ini share/man/man6/vurek.6 \
  share/man/man6/vurek-play.6 share/applications/org.vurek.vurek.desktop \
  share/applications/vurek.desktop share/metainfo/org.vurek.vurek.metainfo.xml share/doc/vurek/LICENSE \
  share/doc/vurek/LICENSE.glyphs; do
  [ -f "$root/$file" ] || fail "$file is not installed"
done
for program in bin/vurek bin/vurek-play; do
  [ -x "$root/$program" ] || fail "$program is not executable"
done
cmp -s "$root/share/vurek/vurek.ini" "$source_dir/vurek.ini" || fail "the starting record differs"
cmp -s "$root/share/doc/vurek/LICENSE.glyphs" "$source_dir/LICENSE.glyphs" ||
  fail "the glyph table's licence differs"

# The icon at each size of the hicolor theme, named as the desktop entry names it.
for side in 32 64 128 256; do
  icon=$root/share/icons/hicolor/${side}x${side}/apps/vurek.png
  if [ ! -f "$icon" ]; then
    fail "no ${side}x${side} icon"
  else
    size=$(identify -format '%wx%h' "$icon" 2>&1)
    [ "$size" = "${side}x${side}" ] || fail "the ${side}x${side} icon is $size"
  fi
done

desktop=$root/share/applications/org.vurek.vurek.desktop
old_desktop=$root/share/applications/vurek.desktop
if command -v desktop-file-validate >/dev/null; then
  for entry in "$desktop" "$old_desktop"; do
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
    [ -z "$report" ] || fail "desktop-file-validate warns: $report"
  done
else
  fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
fi
# The entry by its old name starts the same game and shows in no menu.
[ "$(grep -v '^NoDisplay=' "$old_desktop")" = "$(cat "$desktop")" ] ||
  fail "vurek.desktop is not the game's entry: $(diff "$desktop" "$old_desktop")"
grep -qx 'NoDisplay=true' "$old_desktop" || fail "vurek.desktop shows in the menus beside the entry"
grep -q '^NoDisplay' "$desktop" && fail "the desktop entry shows in no menu"

# What software centres read, valid, for this version, naming the desktop entry.
metainfo=$root/share/metainfo/org.vurek.vurek.metainfo.xml
if command -v appstreamcli >/dev/null; then
  report=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) ||
    fail "appstreamcli validate: $report"
  grep -qE '^[EWIP]: ' <<<"$report" && fail "appstreamcli validate has remarks: $report"
else
  fail "appstreamcli is missing (Debian package appstream)"
fi
version=$("$root/bin/vurek" --version | sed 's/^vurek //')
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
  fail "the metainfo names no release $version: $(grep release "$metainfo")"
grep -q '<launchable type="desktop-id">org.vurek.vurek.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch the desktop entry"
grep -qx 'Icon=vurek' "$desktop" || fail "the desktop entry names another icon"
grep -q '^Categories=.*Game;' "$desktop" || fail "the desktop entry is not in the Game category"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/bin/$exec_program" ] || fail "the desktop entry starts '$exec_program', not installed"

# The page is in UTF-8 (Cyrillic): man renders it whatever the locale the tests run in.
page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man6/vurek.6" 2>"$work/man.err")
[ -s "$work/man.err" ] && fail "man -l warns: $(cat "$work/man.err")"
grep -q -- "--scale" <<<"$page" || fail "the installed manual page lacks the options"
# The launcher's page is the game's, through a .so link that man follows from the manual's root.
launcher_page=$(cd "$root/share/man" && LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l man6/vurek-play.6 2>&1)
[ "$launcher_page" = "$page" ] || fail "vurek-play.6 is not the game's page: $launcher_page"

# The launcher, started from another directory: the first time it makes the data folder with
# the starting record, whose holder the results show; later runs keep the folder's record.
mkdir "$work/elsewhere" "$work/home"
game='key Space 0
idle
type ABC
key Enter
idle
screen'
played=$(cd "$work/elsewhere" && HOME=$work/home XDG_DATA_HOME= \
  "$root/bin/vurek-play" --script - <<<"$game" 2>&1)
data=$work/home/.local/share/vurek
cmp -s "$data/vurek.ini" "$source_dir/vurek.ini" || fail "the data folder has no starting record"
grep -q "Игрок" <<<"$played" || fail "the first game did not read the starting record: $played"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the launcher wrote into the current directory"
printf '"Кто-то",7\r\n' | iconv -f utf-8 -t cp866 >"$data/vurek.ini"
played=$(cd "$work/elsewhere" && HOME=$work/home XDG_DATA_HOME=$work/home/.local/share \
  "$root/bin/vurek-play" --script - <<<"$game" 2>&1)
grep -q "Кто-то" <<<"$played" || fail "a later run did not keep the data folder's record"

# Relative file names given to the launcher are found from where it was started, in both forms.
mkdir "$work/elsewhere/scripts"
printf 'echo from the folder it started in\n' >"$work/elsewhere/scripts/hello.script"
for form in "--script scripts/hello.script" "--script=scripts/hello.script"; do
  # shellcheck disable=SC2086
  played=$(cd "$work/elsewhere" && HOME=$work/home XDG_DATA_HOME= \
    "$root/bin/vurek-play" $form 2>&1)
  [ "$played" = "from the folder it started in" ] || fail "vurek-play $form: $played"
done

# The help and the version need no data folder: they come with HOME unset, or naming a file (where
# nothing can be made, even by root).
for home in unset /proc/version; do
  for option in --version --help; do
    if [ "$home" = unset ]; then
      answer=$(cd "$work/elsewhere" && env -u HOME -u XDG_DATA_HOME "$root/bin/vurek-play" $option 2>&1)
    else
      answer=$(cd "$work/elsewhere" && HOME=$home XDG_DATA_HOME= "$root/bin/vurek-play" $option 2>&1)
    fi
    case "$option" in
    --version) wanted='^vurek [0-9]' ;;
    --help) wanted='^usage: vurek' ;;
    esac
    grep -q "$wanted" <<<"$answer" || fail "vurek-play $option with HOME $home: $answer"
  done
done

# The prefix chosen at configure time when none is given at install time.
DESTDIR=$work/default cmake --install "$build" >/dev/null 2>&1 || fail "install without --prefix"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ -x "$work/default$prefix/bin/vurek-play" ] || fail "nothing installed under $prefix"

[ "$failed" = 0 ] && echo "install: all checks passed"
exit "$failed"
