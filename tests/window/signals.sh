#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP right after a stop and a continue end the window once, every time
# (see signals.py). Skipped (status 77) without DISPLAY. Needs xdotool.
# Usage: signals.sh VUREK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$(dirname "$0")/display.sh"
exec python3 "$here/signals.py" "$1"
