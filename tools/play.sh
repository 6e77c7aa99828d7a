#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it in its own data folder
# ($XDG_DATA_HOME/vurek, by default ~/.local/share/vurek), where its record file lives. The first
# time, the starting record is copied there; playing never changes the files of the checkout.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh" play
# A build folder of its own: a player's build needs no tests and stops at no new warning, and
# the folders the tests are built in stay as they are.
cmake -S "$top" -B "$top/build-play" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVUREK_TESTS=OFF -DVUREK_BENCHMARKS=OFF -DVUREK_WERROR=OFF >/dev/null
ninja -C "$top/build-play" vurek
# Asked only for the help or the version, the game answers without a data folder (HOME may be
# read-only).
for argument in "$@"; do
  case "$argument" in
  --help | -h | --version) exec "$top/build-play/vurek" "$@" ;;
  esac
done
data=${XDG_DATA_HOME:-$HOME/.local/share}/vurek
mkdir -p "$data"
[ -e "$data/vurek.ini" ] || cp "$top/vurek.ini" "$data/vurek.ini"
# The files the options name are found from where the script was started.
VUREK_STARTED_IN=$(pwd)
export VUREK_STARTED_IN
cd "$data"
exec "$top/build-play/vurek" "$@"
