#!/usr/bin/env bash
# Recording and replay without a display (SDL's dummy video driver): a script replayed in the
# window at five times the pace and recorded again gives, played headless, the same final screen,
# state and record file as the script itself; and the recording ends where the run ended.
# Usage: replay.sh VUREK PROBE
set -euo pipefail
vurek=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

cat > played.script <<'SCRIPT'
# Two games: a meal, a new record under a typed name, steering, F10.
ticks 1000
key a
idle
key 0
steps 21
key Down
steps 5
wait Ваше имя:
type Vurek
key Enter
idle
key Space
idle
key a
idle
key 1
steps 10
key Up
steps 3
key Left
run 5000
key F10
end
SCRIPT

fresh() {  # a folder with a record any game beats
  rm -rf "$1"; mkdir "$1"
  printf '"XYZ",-3\r\n' > "$1/vurek.ini"
}

fresh live
(cd live && timeout 60 "$vurek" --replay ../played.script --record ../recorded.script \
  --speed 500 --mute --trace ../trace.txt)
grep -q '^ticks 1000$' recorded.script
# Every press is there, in order, one a line.
keys=$(grep -E '^(key|type) ' recorded.script | cut -d' ' -f2 | tr '\n' ' ')
[ "$keys" = "a 0 Down V u r e k Enter Space a 1 Up Left F10 " ] || { echo "recorded keys: $keys"; exit 1; }

# What the window showed when its run ended, against the headless runs of both scripts.
sed -n 's/^screen|//p' trace.txt > live.screen
for name in played recorded; do
  fresh "$name"
  (cd "$name" && { cat "../$name.script"; echo screen; } | "$vurek" --script - > ../"$name".out)
done
cmp played.out recorded.out || { diff played.out recorded.out; exit 1; }
cmp live.screen played.out || { diff live.screen played.out; exit 1; }
cmp live/vurek.ini recorded/vurek.ini
cmp live/vurek.ini played/vurek.ini
grep -q '"Vurek",1' live/vurek.ini
echo ok
