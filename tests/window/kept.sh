#!/usr/bin/env bash
# Kept runs, without a display (SDL's dummy video driver): every run goes to the folder of kept
# runs, 0700 and 0600; a run killed by SIGKILL in the middle of play is kept up to its last
# written press and verifies up to there; the folder keeps the last 50 runs and every run that
# stored a record; --games lists them, --replay last and best find them; a folder that is a
# symbolic link is refused and the game plays on; --no-keep keeps nothing; --game N plays the
# games before N unpaced and refuses one past the last.
# Usage: kept.sh VUREK
set -euo pipefail
vurek=$(realpath "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_STATE_HOME="$work/state"
games="$work/state/vurek/games"
fail() { echo "$*"; exit 1; }
mkdir play
printf '"XYZ",5\r\n' > play/vurek.ini

# A run cut by SIGKILL in the middle of play: the long game at the real pace, killed after 3 s.
(cd play && exec "$vurek" --replay "$top/bench/long_game.script" --mute 2> ../killed.err) &
pid=$!
sleep 3
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
[ "$(stat -c %a "$games")" = 700 ] || fail "the folder is $(stat -c %a "$games")"
killed=$(ls "$games"/vurek-*.rec)
[ "$(stat -c %a "$killed")" = 600 ] || fail "the run is $(stat -c %a "$killed")"
grep -q '^over ' "$killed" && fail "a killed run has an end line"
keys=$(grep -c '^key ' "$killed") || true
[ "$keys" -ge 4 ] || fail "the killed run kept $keys presses"
grep -q '^progress [0-9]*$' "$killed" || fail "no progress line"
(cd play && "$vurek" --verify "$killed" > ../killed.verify) || fail "$(cat killed.verify)"
[ "$(tail -1 killed.verify)" = "no game ended in the recording; what it holds is verified" ] ||
  fail "$(cat killed.verify)"

# A record run, played whole: kept with its end; --replay best finds it, --replay last too.
(cd play && timeout 120 "$vurek" --replay "$top/bench/long_game.script" --speed 100000 --mute)
best=$(ls -t "$games"/vurek-*.rec | head -1)
grep -qx 'over status 0' "$best" || fail "no end line"
grep -q '^result 1 class=1 rabbits=62 record=stored ' "$best" || fail "no record in the run"
"$vurek" --games > games.out
grep -q 'game 1: class 1, 62 rabbits, name "Pilot", a new record stored' games.out ||
  fail "$(cat games.out)"
grep -q '(cut short)' games.out || fail "the killed run is not shown cut short: $(cat games.out)"

# The oldest runs go, the record's run stays: 55 runs of a later date, then a short replay.
printf 'ticks 5\nkey a\nidle\nkey 9\nsteps 3\nkey F10\nend\n' > short.script
best_name=$(basename "$best")
for n in $(seq 1 55); do
  printf '# a run of vurek\nhead 2 program=0 build=0 seed=0 speed=100 front=window\n' \
    > "$games/vurek-20990101-0000$(printf %02d "$n")-1.rec"
done
(cd play && timeout 60 "$vurek" --replay ../short.script --speed 100000 --mute)
count=$(ls "$games" | wc -l)
[ "$count" = 51 ] || fail "$count runs kept, not the last 50 and the record's"
[ -f "$games/$best_name" ] || fail "the record's run was removed"
[ -f "$games/vurek-20990101-000001-1.rec" ] && fail "the oldest run was kept"
[ -f "$games/vurek-20990101-000007-1.rec" ] || fail "a run of the last 50 was removed"
printf 'not mine\n' > "$games/notes.txt"
(cd play && timeout 60 "$vurek" --replay ../short.script --speed 100000 --mute)
[ -f "$games/notes.txt" ] || fail "a file of another name was removed"
cd play
"$vurek" --replay best --speed 100000 --mute --no-keep > /dev/null 2>&1 ||
  fail "--replay best does not play"
cd ..
[ "$(ls "$games" | wc -l)" = 52 ] || fail "--no-keep kept a run"

# --game N: the earlier games unpaced, then game N; a game past the run's last is refused.
two="$top/fuzz/recordings/two_games.rec"
(cd play && timeout 60 "$vurek" --replay "$two" --game 3 --speed 1000 --mute --no-keep) ||
  fail "--game 3 of a run with two games and a third begun does not play"
status=0
(cd play && "$vurek" --replay "$two" --game 4 --mute --no-keep 2> ../game.err) || status=$?
[ $status = 2 ] || fail "--game 4 exits $status"
grep -q 'the recording has 3 games at most, not 4' game.err || fail "$(cat game.err)"

# A folder that is a symbolic link is refused; the game plays, nothing is kept there.
mkdir elsewhere
rm -rf state
mkdir -p state/vurek
ln -s ../../elsewhere state/vurek/games
status=0
(cd play && timeout 60 "$vurek" --replay ../short.script --speed 100000 --mute 2> ../link.err) ||
  status=$?
[ $status = 0 ] || fail "the game did not play with a refused folder: $status"
grep -q 'this run is not kept: the folder of kept runs .* is a symbolic link' link.err ||
  fail "$(cat link.err)"
[ -z "$(ls -A elsewhere)" ] || fail "a run went through the link"
echo "kept runs: all held"
