#!/usr/bin/env bash
# The WebAssembly build of the script driver plays the same game as the native one: every script
# of tests/scripts, and a few record files with numbers that are not whole, run through both; their
# standard output, standard error, exit status and files must be the same byte for byte; and the
# node build verifies what the native one recorded.
# Usage: node-matches-native.sh NATIVE_VUREK NODE_VUREK   (each a command taking --script FILE)
set -u
native=$1
node=$2
here=$(cd "$(dirname "$0")" && pwd)
runner="$here/../run-script-test.sh"
work=$(mktemp -d /tmp/vurek-node-native.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Record numbers as a file may hold them: each shown on the results screen of a short game.
numbers=("12.5" "1E-2" "2.5D+1" "3.4E38" "-7.25" ".1" "1.5E-40" "99999997952E-3")
mkdir -p "$work/numbers"
for i in "${!numbers[@]}"; do
  base="$work/numbers/record_number_$i"
  cp "$here/../scripts/results_equal.script" "$base.script"
  mkdir -p "$base.files"
  printf '"XYZ",%s\r\n' "${numbers[$i]}" >"$base.files/vurek.ini"
  : >"$base.expected"
done

failed=0
checked=0
for script in "$here"/../scripts/*.script "$work"/numbers/*.script; do
  name=$(basename "$script" .script)
  VUREK_KEEP_RUN="$work/native/$name" bash "$runner" "$native" "$script" >"$work/native.log" 2>&1
  native_result=$?
  VUREK_KEEP_RUN="$work/node/$name" bash "$runner" "$node" "$script" >"$work/node.log" 2>&1
  node_result=$?
  checked=$((checked + 1))
  if [ "$native_result" != "$node_result" ] || ! diff -r "$work/native/$name" "$work/node/$name" \
    >"$work/diff.log" 2>&1; then
    echo "FAIL $name: the node build differs from the native build"
    head -n 40 "$work/diff.log" "$work/node.log" | cut -c 1-300
    failed=1
  fi
done
# The number files must really have shown their numbers.
if ! grep -q "РЕКОРД: 12.5" "$work/native/record_number_0/.stdout"; then
  echo "FAIL record numbers: the results screen does not show 12.5"
  failed=1
fi
# PNG writing is left out of this build: the command fails with a clear message.
mkdir -p "$work/png" && printf 'run 10\npng picture.png\n' >"$work/png/png.script"
(cd "$work/png" && $node --script png.script >/dev/null 2>"$work/png/stderr")
png_status=$?
if [ "$png_status" != 3 ] || ! grep -q "cannot write picture.png: this build writes no PNG" \
  "$work/png/stderr" || [ -e "$work/png/picture.png" ]; then
  echo "FAIL png: status $png_status, $(cat "$work/png/stderr")"
  failed=1
fi
# What the native build recorded, the node build verifies: the recordings of the long game of
# bench/ and of two games with a failed and a stored save, each in a folder with no record file.
mkdir -p "$work/recorded/made" "$work/recorded/none"
printf '"XYZ",5\r\n' >"$work/recorded/made/vurek.ini"
for source in "$here/../../bench/long_game.script" "$here/../scripts/name_editing.script"; do
  name=$(basename "$source" .script)
  (cd "$work/recorded/made" && $native --script "$source" --record "../$name.rec" >/dev/null 2>&1)
  if ! (cd "$work/recorded/none" && $node --verify "../$name.rec" >"../$name.node" 2>&1) ||
    ! (cd "$work/recorded/none" && $native --verify "../$name.rec" >"../$name.native" 2>&1) ||
    ! cmp -s "$work/recorded/$name.node" "$work/recorded/$name.native" ||
    ! grep -q ': verified$' "$work/recorded/$name.node" ||
    [ -n "$(ls -A "$work/recorded/none")" ]; then
    echo "FAIL $name: the node build does not verify the native build's recording"
    head -n 20 "$work/recorded/$name.node" "$work/recorded/$name.native"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "node and native agree on all $checked scripts"
exit "$failed"
