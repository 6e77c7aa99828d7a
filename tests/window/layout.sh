#!/usr/bin/env bash
# Letters as the player's keyboard layout makes them, in a real window: on an X display of its
# own with the French layout (AZERTY), the key with X keycode 24 (where a US keyboard has Q)
# types a, with Shift A; the key with keycode 19 (the US 0, à on AZERTY) still gives class 0.
# The name typed stands on the results screen and in the recording.
# Skipped (status 77) only without Xvfb, setxkbmap, xmodmap or xdotool.
# Usage: layout.sh VUREK PROBE
set -euo pipefail
vurek=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
# A display of its own: the layout is changed on it alone.
source "$top/tests/window/owndisplay.sh" setxkbmap xmodmap xdotool
cd "$work"
setxkbmap -layout fr
# (Read whole: grep -q would stop early, and xmodmap's broken pipe fail the pipeline.)
keymap=$(xmodmap -pke)
if ! grep -q '^keycode  24 = a A' <<<"$keymap"; then
  echo "setxkbmap did not load the French layout:"
  setxkbmap -query
  grep '^keycode  24 ' <<<"$keymap" || true
  exit 1
fi

mkdir live
cp "$top/vurek.ini" live/
(cd live && SDL_AUDIODRIVER=dummy exec "$vurek" --scale 1 --mute --record ../run.script \
  --trace ../trace.txt) &
pid=$!
window=$(timeout 20 xdotool search --sync --pid "$pid" | tail -1)
sleep 0.5
press() { xdotool key --window "$window" "$@"; sleep 0.3; }
press space    # ends the title
press agrave   # keycode 19 (à): class 0, the fastest, into the wall at once
sleep 3        # the name entry
press a shift+a z Return
xdotool key --window "$window" F10 2>/dev/null || true  # (gone before the key is let go)
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || { echo "exit status $status"; exit 1; }

grep -q '^key 0$' run.script || { echo "the class key was not 0:"; cat run.script; exit 1; }
sed -n 's/^screen|//p' trace.txt > screen.txt
grep -q 'aAz' screen.txt || { echo "the name is not aAz:"; cat screen.txt; cat run.script; exit 1; }
echo ok
