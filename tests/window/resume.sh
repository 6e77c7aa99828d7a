#!/usr/bin/env bash
# A window killed in play goes on at the next start (see resume.py), on an X display of its own
# with the Russian layout, where «Д» is typed on the key of Latin L and «Н» on that of Latin Y.
# Skipped (status 77) only without Xvfb, setxkbmap, xdotool or import.
# Usage: resume.sh VUREK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/owndisplay.sh" setxkbmap xdotool import
setxkbmap -layout ru
python3 "$here/resume.py" "$1"
