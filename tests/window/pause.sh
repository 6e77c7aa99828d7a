#!/usr/bin/env bash
# The pause in a real window on an X display: Pause during class-5 play shows the band and the
# title's suffix and then no pixel changes for 4 s; a key goes on and the snake moves. A second
# window taking the focus pauses the first (on a bare X server each window gets the focus when
# it is shown), and so does unmapping it; back, a key goes on.
# Skipped (status 77) without DISPLAY. Needs xdotool and ImageMagick (import, convert, compare).
# Usage: pause.sh VUREK PROBE
set -euo pipefail
vurek=$1
source "$(dirname "$0")/display.sh" work
cd "$work"
mkdir first second
cp "$top/vurek.ini" first/
cp "$top/vurek.ini" second/
other=
trap 'cleanup; [ -n "$other" ] && kill "$other" 2>/dev/null; true' EXIT

(cd first && SDL_AUDIODRIVER=dummy exec "$vurek" --scale 1 --mute) &
pid=$!
window=$(timeout 20 xdotool search --sync --pid "$pid" | tail -1)
sleep 0.5
press() { xdotool key --window "$window" "$@"; }

# Waits up to 10 s for the window's title to be $1.
titled() {
  local name=
  for _ in $(seq 100); do
    name=$(xdotool getwindowname "$window")
    [ "$name" = "$1" ] && return 0
    sleep 0.1
  done
  echo "the title is '$name', not '$1'"
  return 1
}
shot() { import -window "$window" "$1"; }
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
# The colours of the picture's middle row of cells (the band's), at half its height.
band_colours() { convert "$1" -crop 640x1+0+240 +repage -unique-colors -depth 8 txt:- | tail -n +2 | grep -o '#[0-9A-F]\{6\}' | sort | tr '\n' ' '; }
# Waits up to 5 s for the picture to differ from $1: the snake moves.
moves_on() {
  for _ in $(seq 25); do
    shot now.png
    [ "$(differing "$1" now.png)" != 0 ] && return 0
    sleep 0.2
  done
  echo "the picture stands after the key"
  return 1
}
paused_then_resumed() {
  titled "вурек — пауза"
  sleep 0.3
  shot paused.png
  colours=$(band_colours paused.png)
  [ "$colours" = "#AA0000 #FFFF55 " ] || { echo "the band's row shows $colours"; exit 1; }
  sleep "$1"
  shot later.png
  [ "$(differing paused.png later.png)" = 0 ] || { echo "the picture changed while paused"; exit 1; }
  press space
  titled "вурек"
  moves_on later.png
  colours=$(band_colours now.png)
  [ "$colours" != "#AA0000 #FFFF55 " ] || { echo "the band is still shown"; exit 1; }
}

press space
sleep 0.3
press 5
sleep 1
titled "вурек"

echo "Pause"
press Pause
paused_then_resumed 4

echo "a second window takes the focus"
(cd second && SDL_AUDIODRIVER=dummy exec "$vurek" --scale 1 --mute) &
other=$!
second=$(timeout 20 xdotool search --sync --pid "$other" | tail -1)
titled "вурек — пауза"
kill "$other"
wait "$other" || true
other=
xdotool windowfocus --sync "$window"
paused_then_resumed 1

echo "unmapped and mapped again"
xdotool windowunmap --sync "$window"
titled "вурек — пауза"
xdotool windowmap --sync "$window"
xdotool windowfocus --sync "$window"
paused_then_resumed 1

press F10 2>/dev/null || true  # the window may be gone before the key is let go
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || { echo "exit status $status"; exit 1; }
echo ok
