# Sourced by the window's tests that need an X display: skips the test (status 77) without one,
# unless the full test run, which starts a virtual display, asks for it not to be skipped.
# With a folder of its own ("work"), it also sets top (the checkout), work (a new folder, the
# current one from here) and pid (the program under test), and removes and ends both on exit.
if [ -z "${DISPLAY:-}" ]; then
  if [ "${VUREK_REQUIRE_DISPLAY:-}" = 1 ]; then echo "no DISPLAY"; exit 1; fi
  echo "no DISPLAY: skipped"
  exit 77
fi
# No key is held down at the start (a key that ended a window may have been left so, by this test
# or one before), nor, with a folder of its own, at the end.
window_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
keys_up() { python3 "$window_tests/keys_up.py"; }
keys_up
if [ "${1:-}" = work ]; then
  top=$(cd "$window_tests/../.." && pwd)
  work=$(mktemp -d)
  # The runs kept in the test's own folder: a run cut in play would be offered at the next start.
  export XDG_STATE_HOME="$work/state"
  pid=
  cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; keys_up || true; cd /; rm -rf "$work"; }
  trap cleanup EXIT
fi
