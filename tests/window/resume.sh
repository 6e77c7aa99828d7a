#!/usr/bin/env bash
# A window killed in play goes on at the next start (see resume.py), on an X display of its own
# with the Russian layout, where «Д» is typed on the key of Latin L and «Н» on that of Latin Y.
# Skipped (status 77) only without Xvfb, setxkbmap, xdotool or import.
# Usage: resume.sh VUREK
set -euo pipefail
for tool in Xvfb setxkbmap xdotool import; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# -noreset: the server would drop the layout as soon as setxkbmap is done.
exec 3>"$work/display.txt"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display.txt" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display.txt")"
setxkbmap -layout ru
python3 "$here/resume.py" "$1"
