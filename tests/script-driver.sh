#!/usr/bin/env bash
# The script driver's failures outside the script: a script that is a folder, output that cannot
# be written. Each gives a clear message and a status other than 0.
# Usage: script-driver.sh VUREK
set -u
vurek=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

expect() {  # expect STATUS STDERR -- command...
  local status=$1 message=$2
  shift 3
  "$@" >/dev/null 2>err.txt </dev/null
  local got=$?
  [ "$got" = "$status" ] || fail "'$*' exits $got, not $status"
  [ "$(cat err.txt)" = "$message" ] || fail "'$*' says: $(cat err.txt)"
}

expect 2 "vurek: cannot read script /: Is a directory" -- "$vurek" --script /
expect 2 "vurek: cannot open script missing.script: No such file or directory" -- \
  "$vurek" --script missing.script

if [ -w /dev/full ]; then
  printf 'echo hello\n' >echo.script
  printf 'screen\n' >screen.script
  for script in echo screen; do
    "$vurek" --script "$script.script" >/dev/full 2>err.txt
    status=$?
    [ "$status" = 3 ] || fail "$script to a full device exits $status, not 3"
    [ "$(cat err.txt)" = "script line 1: cannot write the output: No space left on device" ] ||
      fail "$script to a full device says: $(cat err.txt)"
  done
fi

[ "$failed" = 0 ] && echo "script driver: all checks passed"
exit "$failed"
