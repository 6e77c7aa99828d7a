#!/usr/bin/env bash
# A whole scripted class-9 game of 100 steps, headless, as one process: prints its wall time and
# peak memory. Usage: bench/scripted_game.sh [path/to/vurek] (default build/vurek).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
vurek=$(realpath "${1:-$top/build/vurek}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '"Test",5\r\n' >"$work/vurek.ini"

# Right for 30 steps, down for 8, left for 40, up for 5, right for 17: the script stops at the
# start of step 101, so 100 whole steps have run.
cat >"$work/game.script" <<'SCRIPT'
ticks 1000
key a
idle
key 9
steps 31
key Down
steps 8
key Left
steps 40
key Up
steps 5
key Right
steps 17
state
clock
SCRIPT

cd "$work"
/usr/bin/time -f 'wall %e s, user %U s, peak memory %M KB' "$vurek" --script game.script
