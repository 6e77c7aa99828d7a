#!/usr/bin/env bash
# A window started with nohup from a terminal that then closes plays on (see nohup.py), on an X
# display of its own. Skipped (status 77) only without Xvfb, xdotool or python3-pyte.
# Usage: nohup.sh VUREK
set -euo pipefail
/usr/bin/python3 -c 'import pyte' 2>/dev/null || { echo "no python3-pyte: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
source "$here/owndisplay.sh" xdotool nohup
/usr/bin/python3 "$here/nohup.py" "$1"
