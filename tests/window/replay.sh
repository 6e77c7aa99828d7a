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
grep -Eq '^head 2 program=[^ ]+ build=[^ ]+ seed=1000 speed=500 front=window$' recorded.script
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
cmp live/vurek.ini played/vurek.ini
# The recording brought the record file's steps with it: its replay left the folder's file alone.
printf '"XYZ",-3\r\n' | cmp - recorded/vurek.ini
grep -q '"Vurek",1' live/vurek.ini

# The window reads scripts as the headless driver does: the same key names, the same refusals.
printf 'key F01\n' > bad.script
fresh refused
status=0
(cd refused && "$vurek" --replay ../bad.script --mute 2> ../bad.err) || status=$?
[ "$status" = 2 ] || { echo "--replay of a malformed script exits $status"; exit 1; }
grep -qx "vurek: ../bad.script line 1: unknown key 'F01'" bad.err || { cat bad.err; exit 1; }

# --record never destroys the record file or a file that is not a recording, and a recording
# that cannot be written whole fails the run.
printf 'notes\n' > refused/notes.txt
for target in vurek.ini notes.txt; do
  status=0
  (cd refused && "$vurek" --replay ../played.script --record "$target" --mute 2> ../record.err) ||
    status=$?
  [ "$status" = 2 ] || { echo "--record $target exits $status"; exit 1; }
  grep -q "^vurek: will not write the recording to $target: " record.err || { cat record.err; exit 1; }
done
grep -qx '"XYZ",-3' <(tr -d '\r' < refused/vurek.ini)
grep -qx notes refused/notes.txt
if [ -w /dev/full ]; then
  fresh full
  status=0
  (cd full && timeout 60 "$vurek" --replay ../played.script --record /dev/full --speed 500 \
    --mute 2> ../full.err) || status=$?
  [ "$status" = 2 ] || { echo "--record /dev/full exits $status"; exit 1; }
  grep -qx "vurek: the recording /dev/full is incomplete: No space left on device" full.err ||
    { cat full.err; exit 1; }
fi

# A recording the game diverges from (a key moved on by 1000 checkpoints) stops the replay with
# status 2, naming where; the folder's record file stays as it was.
line=$(grep -n '^key Down$' recorded.script | cut -d: -f1)
sed -e "$((line - 2))s/^run \([0-9]*\)$/run 1\1/" recorded.script > moved.script
fresh moved
status=0
(cd moved && timeout 60 "$vurek" --replay ../moved.script --speed 1000 --mute 2> ../moved.err) ||
  status=$?
[ "$status" = 2 ] || { echo "--replay of a diverging recording exits $status"; exit 1; }
grep -q "^vurek: ../moved.script diverged at checkpoint [0-9]* in game 1: " moved.err ||
  { cat moved.err; exit 1; }
grep -qx '"XYZ",-3' <(tr -d '\r' < moved/vurek.ini)

# A replayed command the game cannot finish is cut short within moments, and the keyboard goes
# to the player.
printf 'steps 1\n' > stuck.script
fresh stuck
(cd stuck && exec "$vurek" --replay ../stuck.script --mute 2> ../stuck.err) &
stuck=$!
for _ in $(seq 100); do grep -q "cut short" stuck.err && break; sleep 0.1; done
kill "$stuck" 2>/dev/null || true
wait "$stuck" 2>/dev/null || true
grep -qx "vurek: ../stuck.script line 1: 'steps 1' cut short: the game repeats itself, waiting \
for a key that no command gives; the keyboard is yours from here" stuck.err || { cat stuck.err; exit 1; }
echo ok
