#!/usr/bin/env bash
# Two headless games that save a new record in one folder at the same moment, each in a PID
# namespace of its own, so with the same process id (as programs in two containers sharing a
# folder): counts the trials in which either reported an error or a file was left beside the
# record. Needs root (unshare --pid).
# Usage: bench/same_pid_saves.sh [TRIALS] [VUREK ...] (default 60 trials; build/vurek, and
# /work/baseline/build/vurek when it exists).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
trials=${1:-60}
shift || true
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  programs=("$top/build/vurek")
  if [ -x /work/baseline/build/vurek ]; then programs+=(/work/baseline/build/vurek); fi
fi
if ! unshare --pid --fork true 2>/dev/null; then
  echo "same_pid_saves: cannot make PID namespaces here (needs root)" >&2
  exit 0
fi
for vurek in "${programs[@]}"; do
  vurek=$(realpath "$vurek")
  faults=0
  for _ in $(seq "$trials"); do
    work=$(mktemp -d /tmp/vurek-bench-pid-XXXXXX)
    printf '"Old",-1\r\n' >"$work/vurek.ini"
    printf 'key Space 0\nidle\ntype P\nkey Enter\nidle\nstate\n' >"$work/game.script"
    (cd "$work" && unshare --pid --fork "$vurek" --script game.script >"$work/one.out" 2>&1) &
    (cd "$work" && unshare --pid --fork "$vurek" --script game.script >"$work/two.out" 2>&1) &
    wait
    if grep -q Error "$work/one.out" "$work/two.out" || [ "$(ls "$work" | wc -l)" != 4 ]; then
      faults=$((faults + 1))
    fi
    rm -rf "$work"
  done
  echo "$vurek: $faults of $trials trials with an error or a file left behind"
done
