#!/usr/bin/env bash
# No key stalls on the title: the window shares one processor with a busy process, keys come at
# random moments of the first title, and the briefing (after Space) or the end (after
# Ctrl+Break) must follow within a second every time (see stall.py). Skipped (status 77)
# without DISPLAY. Needs xdotool and taskset.
# Usage: stall.sh VUREK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$(dirname "$0")/display.sh"
exec python3 "$here/stall.py" "$1"
