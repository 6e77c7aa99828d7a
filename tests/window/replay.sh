#!/usr/bin/env bash
# Recording and replay without a display (SDL's dummy video driver): a script replayed in the
# window at ten times the pace and recorded again gives, played headless, the same final screen,
# state and record file as the script itself; and the recording ends where the run ended.
# Usage: replay.sh VUREK PROBE
set -euo pipefail
vurek=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

cat > played.script <<'SCRIPT'
ticks 4321
run 2000
key Space
run 5000
type 7
idle
key Up Left KP8
run 3000
key a
run 100000
key CtrlBreak Space
end
SCRIPT

fresh() {  # a folder with the starting record file, if the checkout has one
  rm -rf "$1"; mkdir "$1"
  if [ -f "$top/vurek.ini" ]; then cp "$top/vurek.ini" "$1/"; fi
}

fresh live
(cd live && timeout 60 "$vurek" --replay ../played.script --record ../recorded.script \
  --speed 1000 --mute --trace ../trace.txt)
grep -q '^ticks 4321$' recorded.script
# Every press is there, in order, one a line.
keys=$(grep -E '^(key|type) ' recorded.script | cut -d' ' -f2 | tr '\n' ' ')
[ "$keys" = "Space 7 Up Left KP8 a CtrlBreak Space " ] || { echo "recorded keys: $keys"; exit 1; }

# What the window showed when its run ended, against the headless runs of both scripts.
sed -n 's/^screen|//p' trace.txt > live.screen
for name in played recorded; do
  fresh "$name"
  (cd "$name" && { cat "../$name.script"; echo screen; } | "$vurek" --script - > ../"$name".out)
done
cmp played.out recorded.out || { diff played.out recorded.out; exit 1; }
cmp live.screen played.out || { diff live.screen played.out; exit 1; }
if [ -f live/vurek.ini ]; then
  cmp live/vurek.ini recorded/vurek.ini
  cmp live/vurek.ini played/vurek.ini
fi
echo ok
