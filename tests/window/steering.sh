#!/usr/bin/env bash
# Steering keys of the player's choosing in a real window on an X display: with "steer = wasd"
# in the settings file, w steers the snake up in play and, after the head reached the top wall,
# types w into the name entry. The run's recording has the cursor key where w steered, and played
# headless (no settings file) ends on the same screen as the window, and stores the same record in
# the recording's world, leaving the folder's record file as it was.
# A bad line in the file is shown over the title, in the pause's colours at the bottom, for a
# few seconds. Skipped (status 77) without DISPLAY. Needs xdotool and ImageMagick.
# Usage: steering.sh VUREK PROBE
set -euo pipefail
vurek=$1
source "$(dirname "$0")/display.sh" work
cd "$work"
mkdir live replayed config
printf '"XYZ",-3\r\n' > live/vurek.ini
cp live/vurek.ini replayed/
mkdir config/vurek
printf '# the keys\nsteer = wasd\n' > config/vurek/vurek.conf

(cd live && XDG_CONFIG_HOME=$work/config SDL_AUDIODRIVER=dummy exec "$vurek" --scale 1 --mute \
  --record ../run.script --trace ../trace.txt) &
pid=$!
window=$(timeout 20 xdotool search --sync --pid "$pid" | tail -1)
sleep 0.5
press() { xdotool key --window "$window" "$@"; }
press space
sleep 0.5
press 5
sleep 1.5
press w  # up, to the top wall
# The name entry comes once the head is at the wall (about ten steps): w types itself there.
sleep 4
press w
sleep 0.3
press Return
sleep 0.5
press F10 2>/dev/null || true
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || { echo "exit status $status"; cat run.script; exit 1; }

grep -q '"w",' live/vurek.ini || { echo "the record file holds: $(cat live/vurek.ini)"; exit 1; }
keys=$(grep -E '^(key|type) ' run.script | cut -d' ' -f2 | tr '\n' ' ')
[ "$keys" = "space 5 Up w Enter F10 " ] || [ "$keys" = "Space 5 Up w Enter F10 " ] ||
  { echo "recorded keys: $keys"; exit 1; }
sed -n 's/^screen|//p' trace.txt > live.screen
(cd replayed && { cat ../run.script; echo screen; } | env -u XDG_CONFIG_HOME HOME=/nonexistent \
  "$vurek" --script - > ../replayed.screen)
cmp live.screen replayed.screen || { diff live.screen replayed.screen; exit 1; }
# The recording brought the record file's steps with it: its replay stored the record in the
# recording's world, and left the folder's file as it was.
grep -q '^result 1 .* record=stored .* name=w' run.script ||
  { echo "no stored record in the run"; exit 1; }
printf '"XYZ",-3\r\n' | cmp - replayed/vurek.ini

printf 'scale = 1\nsclae = 2\n' > config/vurek/vurek.conf
(cd live && XDG_CONFIG_HOME=$work/config SDL_AUDIODRIVER=dummy exec "$vurek" --mute \
  2> ../notes.err) &
pid=$!
window=$(timeout 20 xdotool search --sync --pid "$pid" | tail -1)
# The colours of the bottom row of cells, at half its height (the window is 640 x 480; the
# picture stretched to it mixes colours at the glyphs' edges).
bottom_colours() {
  import -window "$window" shot.png
  convert shot.png -crop 640x1+0+470 +repage -unique-colors -depth 8 txt:- | tail -n +2 |
    grep -o '#[0-9A-F]\{6\}' | sort | tr '\n' ' '
}
sleep 1
colours=$(bottom_colours)
case "$colours" in *AA0000*FFFF55*) ;; *) echo "the bottom row shows $colours"; exit 1 ;; esac
sleep 8
colours=$(bottom_colours)
case "$colours" in *AA0000*) echo "the notes still show: $colours"; exit 1 ;; esac
kill "$pid"
wait "$pid" || true
pid=
[ "$(grep -c "vurek.conf line 2: no setting is called 'sclae'" notes.err)" = 1 ] ||
  { echo "standard error: $(cat notes.err)"; exit 1; }
echo ok
