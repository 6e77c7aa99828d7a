#!/usr/bin/env bash
# The number text is worked out by the program's own arithmetic: a native build and a
# WebAssembly build (whose long double is a different type) must give the same text for every
# sampled single-precision value.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/vurek-numbers.XXXXXX)
trap 'rm -rf "$work"' EXIT
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
flags=(-std=c++20 -O2 -ffp-contract=off -I"$top")
sources=("$top/tests/web/numbers.cpp" "$top/console/numbertext.cpp")
c++ "${flags[@]}" "${sources[@]}" -o "$work/native"
em++ "${flags[@]}" "${sources[@]}" -sENVIRONMENT=node -o "$work/numbers.js"
"$work/native" >"$work/native.txt"
node --no-experimental-fetch "$work/numbers.js" >"$work/wasm.txt"
lines=$(wc -l <"$work/native.txt")
if [ "$lines" -lt 200000 ] || ! cmp -s "$work/native.txt" "$work/wasm.txt"; then
  echo "FAIL: the number text differs between the native and the WebAssembly build:"
  diff "$work/native.txt" "$work/wasm.txt" | head -n 20
  exit 1
fi
echo "the number text agrees on all $lines sampled values"
