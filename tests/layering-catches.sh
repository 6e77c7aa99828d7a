#!/usr/bin/env bash
# The layering check finds what goes against the table: a small tree with HACKING.md's table, one
# include of each kind the table allows and one of each kind it forbids.
# Usage: layering-catches.sh TOP
set -euo pipefail
top=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/HACKING.md" "$work/"
mkdir -p "$work/console" "$work/game" "$work/hosts/keys" "$work/hosts/web" "$work/hosts/stray"
printf '#include "console/screen.h"\n#include <vector>\n' >"$work/game/fine.cpp"
printf '#include "game/game.h"\n#include <emscripten.h>\n' >"$work/hosts/web/fine.cpp"
printf '#include "game/state.h"\n' >"$work/hosts/web/state.cpp"
printf '#include "game/game.h"\n' >"$work/console/up.cpp"
printf '#include <SDL_scancode.h>\n#include "hosts/window/keys.h"\n' >"$work/hosts/keys/sdl.cpp"
printf '#include "console/host.h"\n' >"$work/hosts/stray/new.h"
status=0
python3 "$top/tools/layering.py" "$work" >"$work/out" || status=$?
cat "$work/out"
[ "$status" = 1 ] || { echo "exit status $status, not 1"; exit 1; }
sort "$work/out" | grep -v 'include(s) against' >"$work/found"
cat >"$work/expected" <<'LIST'
console/up.cpp:1: "game/game.h" is not for console/
hosts/keys/sdl.cpp:1: <SDL_scancode.h> (SDL) is not for hosts/keys/
hosts/keys/sdl.cpp:2: "hosts/window/keys.h" is not for hosts/keys/
hosts/stray/new.h: its folder has no row in the table of HACKING.md
hosts/web/state.cpp:1: "game/state.h" is not for hosts/web/
LIST
diff "$work/expected" "$work/found"
echo ok
