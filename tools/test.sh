#!/usr/bin/env bash
# Installs what is missing, checks the format of the C++ files, builds the game with warnings as
# errors and runs every test: the suite in a release build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the window's tests under a virtual X display (and once more under
# ThreadSanitizer), the unit tests of a clang build, the WebAssembly builds, the Debian package,
# and the fuzzing.
#
# Usage: tools/test.sh [STAGE...]   (default: every stage, in the order of `stages` below)
#
# The builds are in folders of the test command's own, build-test/STAGE, configured with every
# option each needs, so that no other build (tools/play.sh's, a build folder of one's own) can
# leave them with fewer tests. A stage fails when it ran no test at all.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
stages=(format release sanitizers threads clang web package fuzz)
out=$top/build-test
export VUREK_REQUIRE_DISPLAY=1

for stage in "$@"; do
  [[ " ${stages[*]} " == *" $stage "* ]] || {
    echo "usage: tools/test.sh [STAGE...], the stages being: ${stages[*]}" >&2
    exit 2
  }
done
bash tools/install-deps.sh test
jobs=$(nproc)

cleanup=()
trap 'for step in "${cleanup[@]}"; do eval "$step"; done' EXIT

# A virtual display for the window's tests, unless there is a display already.
display_ready=
need_display() {
  [ -n "$display_ready" ] && return 0
  display_ready=yes
  [ -n "${DISPLAY:-}" ] && return 0
  local number_file log
  number_file=$(mktemp)
  log=$(mktemp)
  # Xvfb picks a free display number and writes it to the file once it is ready. Without
  # -noreset it would reset itself whenever its last client leaves (as after each window a test
  # ends), and a window opening during the reset would be dropped before it is answered: the
  # program would find no display.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number_file" >"$log" 2>&1 &
  cleanup+=("kill $! 2>/dev/null || true; rm -f '$number_file' '$log'")
  for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
  if [ ! -s "$number_file" ]; then
    echo "Xvfb did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  export DISPLAY=:$(head -n 1 "$number_file")
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}

# Configures build-test/NAME with COMPILER (gcc or clang) and BUILD_TYPE; every option of the
# project is given, the defaults first, then the stage's own (-DNAME=VALUE).
configure() {  # configure NAME COMPILER BUILD_TYPE [-DOPTION=VALUE...]
  local name=$1 cc=gcc cxx=g++
  [ "$2" = clang ] && cc=clang cxx=clang++
  cmake -S . -B "$out/$name" -G Ninja -DCMAKE_BUILD_TYPE="$3" \
    -DCMAKE_C_COMPILER="$(command -v "$cc")" -DCMAKE_CXX_COMPILER="$(command -v "$cxx")" \
    -DVUREK_WINDOW=ON -DVUREK_TESTS=ON -DVUREK_BENCHMARKS=ON -DVUREK_SANITIZE=OFF \
    -DVUREK_TSAN=OFF -DVUREK_FUZZ=OFF -DVUREK_WERROR=ON "${@:4}" >/dev/null
}

# ctest in build-test/NAME; fails when no test was found.
run_tests() {  # run_tests NAME [ctest arguments...]
  (cd "$out/$1" && ctest --no-tests=error --output-on-failure -j "$jobs" "${@:2}")
}

stage_format() {
  echo "== format (clang-format) of the project's own C++ files"
  local sources
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(git -C "$top" ls-files '*.cpp' '*.h')
  else
    mapfile -t sources < <(find console game hosts tests bench fuzz tools main.cpp \
      \( -name '*.cpp' -o -name '*.h' \))
  fi
  [ ${#sources[@]} -gt 0 ] || { echo "no C++ files found" >&2; return 1; }
  clang-format --dry-run -Werror "${sources[@]}"
  echo "${#sources[@]} files formatted as committed"
}

stage_release() {
  echo "== release build, every test"
  need_display
  configure release gcc Release
  ninja -C "$out/release"
  run_tests release
}

stage_sanitizers() {
  echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer), every test"
  need_display
  configure sanitizers gcc Debug -DVUREK_SANITIZE=ON -DVUREK_BENCHMARKS=OFF
  ninja -C "$out/sanitizers"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests sanitizers
}

stage_threads() {
  echo "== thread sanitizer build: the window's tests (label window) under ThreadSanitizer"
  need_display
  configure threads gcc RelWithDebInfo -DVUREK_TSAN=ON -DVUREK_BENCHMARKS=OFF
  ninja -C "$out/threads" vurek tests/window/all
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_tests threads -L window
}

stage_clang() {
  echo "== clang build, warnings as errors: everything built, the unit tests (label unit) run"
  need_display
  configure clang clang Release
  ninja -C "$out/clang"
  run_tests clang -L unit
}

stage_web() {
  echo "== WebAssembly builds: the node driver against the native one, the page in Chromium"
  bash tools/web.sh test
}

stage_package() {
  echo "== Debian package: tools/deb.sh, lintian, its contents, played unpacked, apt install and remove"
  bash tests/package.sh
}

stage_fuzz() {
  echo "== fuzzing the record reader and the script language"
  bash fuzz/run.sh "${VUREK_FUZZ_SECONDS:-60}"
}

[ $# -gt 0 ] && stages=("$@")
times=()
for stage in "${stages[@]}"; do
  started=$SECONDS
  "stage_$stage"
  times+=("$stage $((SECONDS - started)) s")
done
summary=$(printf '%s, ' "${times[@]}")
echo "== all tests passed (${summary%, })"
