#!/usr/bin/env bash
# Installs what is missing, checks the format of the C++ files, builds the game with warnings as
# errors and runs every test: the suite in a release build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the window's tests under a virtual X display (and once more under
# ThreadSanitizer), the Debian package, and the record reader's fuzzing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh test
jobs=$(nproc)
export VUREK_REQUIRE_DISPLAY=1

# A virtual display for the window's tests, unless there is a display already.
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number and writes it to the file once it is ready.
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/tmp/vurek-xvfb.log 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true; rm -f "$number_file"' EXIT
  for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -n 1 "$number_file")
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

echo "== format (clang-format) of the project's own C++ files"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git -C "$top" ls-files '*.cpp' '*.h')
else
  mapfile -t sources < <(find console game hosts tests bench fuzz tools main.cpp \
    \( -name '*.cpp' -o -name '*.h' \))
fi
clang-format --dry-run -Werror "${sources[@]}"

echo "== release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUREK_WERROR=ON >/dev/null
ninja -C build
(cd build && ctest --output-on-failure -j "$jobs")

echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVUREK_BENCHMARKS=OFF \
  -DVUREK_WERROR=ON >/dev/null
ninja -C build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs")

echo "== thread sanitizer build: the window's tests (label window) under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUREK_TSAN=ON \
  -DVUREK_SANITIZE=OFF -DVUREK_BENCHMARKS=OFF -DVUREK_WERROR=ON >/dev/null
ninja -C build-tsan vurek tests/window/all
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest -L window --output-on-failure -j "$jobs")

if command -v emcc >/dev/null; then
  echo "== WebAssembly builds: the node driver against the native one, the page in Chromium"
  bash tools/web.sh test
fi

echo "== Debian package: tools/deb.sh, lintian, its contents, played unpacked, apt install and remove"
bash tests/package.sh

if [ -f fuzz/run.sh ]; then
  echo "== fuzzing the record reader"
  bash fuzz/run.sh "${VUREK_FUZZ_SECONDS:-60}"
fi
echo "== all tests passed"
