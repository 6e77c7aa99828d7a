#!/usr/bin/env bash
# A gamepad in a real window: SDL's virtual joystick, attached as a game controller by
# window_pad, driven through its standard input. South ends the title; on the briefing the class
# band shows, the shoulders step the class (round from 9 to 0
# and back) and south takes it; the D-pad steers in
# play; Start pauses and south goes on. The recording holds the keys the pad gave.
# Skipped (status 77) without DISPLAY. Needs xdotool and ImageMagick (import, convert).
# Usage: pad.sh VUREK PROBE   (window_pad is the probe's neighbour)
set -euo pipefail
pad_program="$(dirname "$2")/window_pad"
source "$(dirname "$0")/display.sh" work
cd "$work"
mkdir live
cp "$top/vurek.ini" live/
mkfifo pad
(cd live && SDL_AUDIODRIVER=dummy exec "$pad_program" --pad --scale 1 --mute \
  --record ../run.script --trace ../trace.txt <../pad) &
pid=$!
exec 4>pad
window=$(timeout 20 xdotool search --sync --pid "$pid" | tail -1)
sleep 0.5
button() { echo "down $1" >&4; sleep 0.1; echo "up $1" >&4; sleep 0.3; }
# The colours of the picture's middle row of cells (the band's), at half its height.
band_colours() {
  import -window "$window" shot.png
  convert shot.png -crop 640x1+0+240 +repage -unique-colors -depth 8 txt:- | tail -n +2 |
    grep -o '#[0-9A-F]\{6\}' | sort | tr '\n' ' '
}

button 0   # south: Enter ends the title
sleep 0.5
colours=$(band_colours)
[ "$colours" = "#AA0000 #FFFF55 " ] || { echo "no class band on the briefing: $colours"; exit 1; }
button 1   # east: nothing here (Esc would be class 0)
button 9   # left shoulder: 8
button 10
button 10  # right shoulder: 9, 0
button 9   # 9, the slowest: the snake is far from the wall when the test ends
button 0   # takes class 9
sleep 0.5
colours=$(band_colours)
case "$colours" in *"#FFFF55"*) echo "a band in play: $colours"; exit 1 ;; esac
button 12  # D-pad down
sleep 0.5
button 6   # Start: pause
for _ in $(seq 50); do [ "$(xdotool getwindowname "$window")" = "вурек — пауза" ] && break; sleep 0.1; done
[ "$(xdotool getwindowname "$window")" = "вурек — пауза" ] || { echo "Start did not pause"; exit 1; }
button 0   # goes on
for _ in $(seq 50); do [ "$(xdotool getwindowname "$window")" = "вурек" ] && break; sleep 0.1; done
[ "$(xdotool getwindowname "$window")" = "вурек" ] || { echo "south did not go on"; exit 1; }
# (The window may be gone before the key is let go.)
xdotool key --window "$window" F10 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
exec 4>&-
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || { echo "exit status $status"; cat run.script; exit 1; }
# The keys the pad gave, in their order: Enter, the class, the steering key.
keys=$(grep '^key ' run.script | grep -v F10 | tr '\n' ' ')
[ "$keys" = "key Enter key 9 key Down " ] || { echo "the keys were: $keys"; cat run.script; exit 1; }
grep -q "^pads_up_ns " trace.txt
echo ok
