#!/usr/bin/env bash
# Runs one end-to-end test: NAME.script headless in a fresh folder, then compares
#   standard output with NAME.expected,
#   the exit status with NAME.status (0 when there is none),
#   standard error with NAME.stderr (when there is one),
#   and the files of NAME.after/ with the folder's files after the run (when there is one): the
#   folder then holds those files and no others.
# The folder starts with the files of NAME.files/ (when there is one).
# VUREK_UPDATE_EXPECTED=1 writes the outputs as the new expectations instead (review the diff!).
# VUREK_KEEP_RUN=DIR keeps the folder after the run in DIR, with .stdout, .stderr and .status.
set -u
vurek=$1
script=$2
base=${script%.script}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -d "$base.files" ]; then cp -a "$base.files/." "$work/"; fi
(cd "$work" && "$vurek" --script "$script" >"$work/.stdout" 2>"$work/.stderr")
status=$?
if [ -n "${VUREK_KEEP_RUN:-}" ]; then
  echo "$status" >"$work/.status"
  mkdir -p "$VUREK_KEEP_RUN" && cp -a "$work/." "$VUREK_KEEP_RUN/"
fi

if [ "${VUREK_UPDATE_EXPECTED:-}" = 1 ]; then
  cp "$work/.stdout" "$base.expected"
  if [ "$status" != 0 ]; then echo "$status" >"$base.status"; else rm -f "$base.status"; fi
  if [ -f "$base.stderr" ]; then cp "$work/.stderr" "$base.stderr"; fi
  exit 0
fi

failed=0
expected_status=0
if [ -f "$base.status" ]; then expected_status=$(cat "$base.status"); fi
if [ "$status" != "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi
if ! diff -u "$base.expected" "$work/.stdout"; then
  echo "standard output differs from $base.expected"
  failed=1
fi
if [ -f "$base.stderr" ] && ! diff -u "$base.stderr" "$work/.stderr"; then
  echo "standard error differs from $base.stderr"
  failed=1
fi
if [ -d "$base.after" ]; then
  for expected_file in "$base.after"/*; do
    name=$(basename "$expected_file")
    if ! cmp -s "$expected_file" "$work/$name"; then
      echo "file $name after the run differs from $expected_file:"
      diff <(od -An -c "$expected_file") <(od -An -c "$work/$name" 2>/dev/null)
      failed=1
    fi
  done
  left=$(cd "$work" && find . -mindepth 1 -maxdepth 1 ! -name .stdout ! -name .stderr -printf '%P\n' | sort)
  expected_files=$(cd "$base.after" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | sort)
  if [ "$left" != "$expected_files" ]; then
    echo "the folder holds other files than $base.after/:"
    diff <(echo "$expected_files") <(echo "$left")
    failed=1
  fi
fi
if [ "$failed" != 0 ]; then
  echo "--- standard error of the run:"
  cat "$work/.stderr"
fi
exit "$failed"
