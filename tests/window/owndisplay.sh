# Sourced by the window's tests that need an X server of their own (one whose keyboard layout
# they change, or that a closed terminal must not touch): skips the test (status 77) without
# Xvfb or the tools named, starts Xvfb and sets DISPLAY to it. Sets work (a new folder), and
# pid (the program under test, for the test to set); on exit it ends both and removes the folder.
# Usage: source owndisplay.sh [TOOL...]
for tool in Xvfb "$@"; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
work=$(mktemp -d)
pid=
xvfb=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# -noreset: by default the server resets when its last client leaves, and so would drop a layout
# as soon as setxkbmap is done.
exec 3>"$work/display.txt"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display.txt" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display.txt")"
