#!/usr/bin/env bash
# The speaker through SDL's disk audio driver: one beep is 799.7 +- 1 Hz for 0.247 +- 0.005 s,
# and two beeps queued together sound as one unbroken tone twice as long.
# Usage: tone.sh VUREK PROBE
set -euo pipefail
probe=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

measure() {  # beeps -> the tones heard, one "length pitch" line each
  rm -f sound.raw
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw \
    timeout 30 "$probe" beep "$1" 2>/dev/null
  python3 "$here/tone.py" sound.raw 48000
}

check() {  # heard, expected count, expected length
  local heard=$1 count=$2 length=$3
  local lines
  lines=$(printf '%s\n' "$heard" | grep -c . || true)
  if [ "$lines" != "$count" ]; then
    echo "expected $count tone(s), heard $lines:"; printf '%s\n' "$heard"; exit 1
  fi
  printf '%s\n' "$heard" | awk -v want="$length" '{
    if ($1 < want - 0.005 || $1 > want + 0.005) { print "length " $1 " s, not " want; bad = 1 }
    if ($2 < 798.7 || $2 > 800.7) { print "pitch " $2 " Hz, not 799.7"; bad = 1 }
  } END { exit bad }'
}

one=$(measure 1)
echo "one beep: $one"
check "$one" 1 0.247
two=$(measure 2)
echo "two beeps: $two"
check "$two" 1 0.494
echo "ok"
