#!/usr/bin/env bash
# The real window on an X display: xdotool types into it (any key on the title, a class digit on
# the briefing, the steering keys, F10), a screenshot shows the title's colours, the run ends
# with status 0, and its recording played headless ends on the screen the window showed.
# Skipped (status 77) without DISPLAY. Needs xdotool and ImageMagick (import, convert).
# Usage: xvfb.sh VUREK PROBE
set -euo pipefail
vurek=$1
source "$(dirname "$0")/display.sh" work
cd "$work"
mkdir live replayed
if [ -f "$top/vurek.ini" ]; then cp "$top/vurek.ini" live/; cp "$top/vurek.ini" replayed/; fi

(cd live && SDL_AUDIODRIVER=dummy exec "$vurek" --scale 1 --record ../run.script \
  --trace ../trace.txt) &
pid=$!
window=$(timeout 20 xdotool search --sync --pid "$pid" | tail -1)
sleep 0.5

# The title screen: background colour 15, #AAAAFF, in the middle of the picture and at its edge.
import -window "$window" title.png
colours=$(convert title.png -format '%[pixel:p{320,240}] %[pixel:p{1,1}]' info:)
echo "title colours: $colours"
[ "$colours" = "srgb(170,170,255) srgb(170,170,255)" ] || { echo "not the title's colours"; exit 1; }

press() { xdotool key --window "$window" "$@"; sleep 0.3; }
press space   # ends the title
press 5       # class 5 on the briefing
press Down Left Up Right
press F10
# F10 ends the program once play has armed it; should play end before that, Ctrl+Break and a
# key end it from any screen.
# On a loaded machine the ending may take a while; the window may also close between the test
# and a fallback key, so those may fail.
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  xdotool key --window "$window" ctrl+Pause 2>/dev/null || true
  sleep 0.3
  xdotool key --window "$window" space 2>/dev/null || true
fi
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || { echo "exit status $status"; exit 1; }
grep -q '^key F10$' run.script
grep -q '^key 5$' run.script

# The recording, played headless, ends on the window's last screen with the same record file.
sed -n 's/^screen|//p' trace.txt > live.screen
(cd replayed && { cat ../run.script; echo screen; } | "$vurek" --script - > ../replayed.screen)
cmp live.screen replayed.screen || { diff live.screen replayed.screen; exit 1; }
if [ -f live/vurek.ini ]; then cmp live/vurek.ini replayed/vurek.ini; fi
echo ok
