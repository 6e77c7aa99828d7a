#!/usr/bin/env bash
# The picture in a real window on an X display, pixel for pixel: the briefing at --scale 1, and
# again after the window is made 1000 x 700, must equal the pictures SDL's software renderer
# drew for them (pictures/). The briefing is drawn cell by cell after a clear, the new size
# redraws the whole window: both ways of drawing are seen.
# Skipped (status 77) without DISPLAY. Needs xdotool and ImageMagick (import, compare).
# Usage: pixels.sh VUREK PROBE
set -euo pipefail
vurek=$1
source "$(dirname "$0")/display.sh" work
pictures=$top/tests/window/pictures
cd "$work"
cp "$top/vurek.ini" .
printf 'key Space\nidle\n' > briefing.script

SDL_AUDIODRIVER=dummy "$vurek" --scale 1 --mute --replay briefing.script &
pid=$!
window=$(timeout 20 xdotool search --sync --pid "$pid" | tail -1)

# Waits up to 10 s for the window to show the picture of this file.
shows() {
  local differ=
  for _ in $(seq 50); do
    import -window "$window" shown.png
    differ=$(compare -metric AE shown.png "$pictures/$1" null: 2>&1) || true
    [ "$differ" = 0 ] && { echo "shows $1"; return 0; }
    sleep 0.2
  done
  echo "the window does not show $1: $differ pixels differ"
  return 1
}

shows briefing-640x480-wide.png
xdotool windowsize "$window" 1000 700
shows briefing-1000x700-wide.png
echo ok
