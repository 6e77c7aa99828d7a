#!/usr/bin/env bash
# The node build of the script driver against the native one on bench/scripted_game.sh, in turns
# in one run: the wall time of each (the best of five, in milliseconds, the script's own set-up
# included) and their ratio; then the same for "--version" alone, which is what starting costs.
# Usage: bench/web/node_vs_native.sh NATIVE_VUREK NODE_VUREK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
native=$1
node=$2
millis() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
compare() {
  local what=$1
  shift
  local native_times=() node_times=()
  for _ in 1 2 3 4 5; do
    native_times+=("$(millis "$@" "$native")")
    node_times+=("$(millis "$@" "$node")")
  done
  local native_best node_best
  native_best=$(printf '%s\n' "${native_times[@]}" | sort -n | head -n 1)
  node_best=$(printf '%s\n' "${node_times[@]}" | sort -n | head -n 1)
  last_native=$native_best
  last_node=$node_best
  awk -v what="$what" -v a="$node_best" -v b="$native_best" -v an="${node_times[*]}" \
    -v bn="${native_times[*]}" 'BEGIN {
      printf "%s: native %d ms, node %d ms, node / native = %.1f  (native: %s; node: %s)\n",
        what, b, a, (b > 0 ? a / b : 0), bn, an }'
}
version() { "$1" --version; }
compare "scripted game (bench/scripted_game.sh)" bash "$here/../scripted_game.sh"
game_native=$last_native
game_node=$last_node
compare "start-up alone (--version)" version
awk -v a="$((game_node - last_node))" -v b="$((game_native - last_native))" 'BEGIN {
  printf "the game without the start-up: native %d ms, node %d ms, node / native = %.1f\n",
    b, a, (b > 0 ? a / b : 0) }'
