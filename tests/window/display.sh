# Sourced by the window's tests that need an X display: skips the test (status 77) without one,
# unless the full test run, which starts a virtual display, asks for it not to be skipped.
# With a folder of its own ("work"), it also sets top (the checkout), work (a new folder, the
# current one from here) and pid (the program under test), and removes and ends both on exit.
if [ -z "${DISPLAY:-}" ]; then
  if [ "${VUREK_REQUIRE_DISPLAY:-}" = 1 ]; then echo "no DISPLAY"; exit 1; fi
  echo "no DISPLAY: skipped"
  exit 77
fi
if [ "${1:-}" = work ]; then
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  work=$(mktemp -d)
  pid=
  cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
  trap cleanup EXIT
fi
