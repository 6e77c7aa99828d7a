#!/usr/bin/env bash
# A window started with nohup from a terminal that then closes plays on (see nohup.py), on an X
# display of its own. Skipped (status 77) only without Xvfb, xdotool or python3-pyte.
# Usage: nohup.sh VUREK
set -euo pipefail
for tool in Xvfb xdotool nohup; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
/usr/bin/python3 -c 'import pyte' 2>/dev/null || { echo "no python3-pyte: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
exec 3>"$work/display.txt"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display.txt" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display.txt")"
/usr/bin/python3 "$here/nohup.py" "$1"
