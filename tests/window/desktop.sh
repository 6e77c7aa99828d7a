#!/usr/bin/env bash
# The window among the desktop's windows, on an X display without a window manager: found by
# its name, with its icon and both names right; a --scale too large for the screen cut down
# with a note; Alt+Enter twice giving back the first picture pixel for pixel; one plain line
# when there is no sound device (none with --mute); and after a fatal error the report staying
# on the screen until a key.
# Skipped (status 77) without DISPLAY. Needs xdotool, xprop, xwininfo, xdpyinfo and ImageMagick.
# Usage: desktop.sh VUREK PROBE
set -uo pipefail
vurek=$1
source "$(dirname "$0")/display.sh" work
cd "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
export LC_ALL=C.UTF-8
# Under the sanitizers the report of the leaks suppressed would join standard error.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"

# Starts the game in folder $1 with the rest as its arguments; sets pid and window.
start() {
  local folder=$1
  shift
  (cd "$folder" && SDL_AUDIODRIVER=dummy exec "$vurek" "$@" 2>../stderr.txt) &
  pid=$!
  window=$(timeout 20 xdotool search --sync --pid "$pid" | tail -1)
  sleep 0.5
}
finish() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}
mkdir game
cp "$top/vurek.ini" game/

# Names, icon and a window inside the screen.
start game --scale 16 --mute
found=$(timeout 10 xdotool search --sync --name '^вурек$' | tail -1)
[ "$found" = "$window" ] || fail "xdotool search --name вурек finds '$found', not $window"
properties=$(xprop -id "$window")
grep -qx 'WM_NAME(UTF8_STRING) = "вурек"' <<<"$properties" || fail "WM_NAME: $(grep ^WM_NAME <<<"$properties")"
grep -qx '_NET_WM_NAME(UTF8_STRING) = "вурек"' <<<"$properties" || fail "_NET_WM_NAME is not вурек"
grep -q '^_NET_WM_ICON(CARDINAL) = .*Icon (64 x 64)' <<<"$properties" || fail "no 64 x 64 icon"
read -r screen_width screen_height < <(xdpyinfo | sed -n 's/ *dimensions: *\([0-9]*\)x\([0-9]*\) .*/\1 \2/p')
width=$(xwininfo -id "$window" | sed -n 's/ *Width: *//p')
height=$(xwininfo -id "$window" | sed -n 's/ *Height: *//p')
[ "$width" -le "$screen_width" ] && [ "$height" -le "$screen_height" ] ||
  fail "a window of $width x $height on a screen of $screen_width x $screen_height"
grep -q "^vurek: --scale 16 (10240 x 7680) does not fit the desktop's" stderr.txt ||
  fail "no note of the cut scale: $(cat stderr.txt)"
finish

# Alt+Enter twice, on the briefing, which stands still. Without a window manager the window
# keeps its size, and the picture stays laid out for it.
start game --scale 1 --mute
xdotool key --window "$window" space
sleep 0.7
import -window "$window" before.png
xdotool key --window "$window" alt+Return
sleep 1
import -window "$window" switched.png
xdotool key --window "$window" alt+Return
sleep 1
import -window "$window" back.png
[ "$(compare -metric AE before.png back.png null: 2>&1)" = 0 ] ||
  fail "Alt+Enter twice changed the picture"
if ! grep -q 'window id' <<<"$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)"; then
  [ "$(compare -metric AE before.png switched.png null: 2>&1)" = 0 ] ||
    fail "without a window manager, Alt+Enter drew the picture for another size"
fi
finish

# No sound device: one plain line; with --mute, nothing.
for mute in "" --mute; do
  (cd game && SDL_AUDIODRIVER=alsa AUDIODEV=vurek-test-no-such-device exec "$vurek" --scale 1 \
    $mute 2>../sound.txt) &
  pid=$!
  timeout 20 xdotool search --sync --pid "$pid" >/dev/null
  sleep 0.5
  finish
  if [ -z "$mute" ]; then
    [ "$(cat sound.txt)" = "vurek: no sound device: playing silent" ] ||
      fail "without a sound device: $(cat sound.txt)"
  else
    [ ! -s sound.txt ] || fail "with --mute: $(cat sound.txt)"
  fi
done

# A fatal error: a damaged record file (its second line has no score). The report stays on the
# picture until a key other than a modifier alone; then the program ends with the error's code.
mkdir damaged
printf '"XYZ",7\r\n"ABC"' >damaged/vurek.ini
printf 'key Space 0\n' >quick.script
start damaged --scale 1 --mute --replay ../quick.script
for _ in $(seq 200); do grep -q "^Error 62" stderr.txt && break; sleep 0.1; done
grep -q "^Error 62" stderr.txt || fail "no error report: $(cat stderr.txt)"
sleep 1
if ! kill -0 "$pid" 2>/dev/null; then
  fail "the window closed at the fatal error"
else
  import -window "$window" report.png
  # The report, in bright white, stands on the second of the 25 rows.
  white=$(convert report.png -crop "640x$((480 * 2 / 25))+0+$((480 / 25))" +repage \
    -fill black +opaque white -format '%[fx:mean>0]' info:)
  [ "$white" = 1 ] || fail "the report is not on the window's picture"
  xdotool key --window "$window" shift
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || fail "Shift alone closed the report"
  xdotool key --window "$window" space 2>/dev/null
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "a key did not close the report"
  else
    wait "$pid"
    status=$?
    pid=
    [ "$status" = 62 ] || fail "exit status $status after error 62"
  fi
fi

[ "$failed" = 0 ] && echo "desktop: all checks passed"
exit "$failed"
