#!/usr/bin/env bash
# Installs what is missing, checks the format of the C++ files, builds the game with warnings as
# errors and runs every test: the suite in a release build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the window's tests under a virtual X display (and once more under
# ThreadSanitizer), the unit tests of a clang build, the WebAssembly builds, the Debian package,
# and the fuzzing.
#
# Usage: tools/test.sh [STAGE...]   (default: every stage of `stages` below)
#
# The builds are in folders of the test command's own, build-test/STAGE, configured with every
# option each needs, so that no other build (tools/play.sh's, a build folder of one's own) can
# leave them with fewer tests. A stage fails when it ran no test at all.
#
# The stages asked for run in three steps, each part of a stage in the first step it may run in;
# a step begins once the one before has passed:
#   1. builds: every build (the test command's own one after another, beside the package's and
#      the page's), and what neither has a window nor times anything: the format, the clang
#      build's unit tests, the Debian package, the page's offline tests;
#   2. timed: the tests that keep time on the real clock but need no display (the terminal
#      under a pseudo-terminal, the record file under kills, the page in Chromium), at once, with
#      no build running; beside them the fuzzing (which is no build, and times nothing);
#   3. windows: the window's tests of each build, each build's on an X display of its own, one
#      test after another there (as ctest runs them: alone, RUN_SERIAL), the builds' side by side;
#      on a display that was there already (DISPLAY set), one build after another.
# The parts of a step run at once, each writing to build-test/logs/PART.log, which is shown
# when the step is over.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
stages=(format release sanitizers threads clang web package fuzz)
out=$top/build-test
logs=$out/logs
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

# A virtual display for the window's tests of one build; its name goes to the variable $1. On a
# display that was there already (DISPLAY set), that one, for every build.
shared_display=${DISPLAY:-}
new_display() {  # new_display VARIABLE
  if [ -n "$shared_display" ]; then
    printf -v "$1" '%s' "$shared_display"
    return 0
  fi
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
  local name=:$(head -n 1 "$number_file")
  for _ in $(seq 50); do DISPLAY=$name xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  printf -v "$1" '%s' "$name"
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

# The sanitizers' settings for the tests of each build.
with_sanitizers() {  # with_sanitizers NAME COMMAND...
  case "$1" in
    sanitizers)
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "${@:2}" ;;
    threads) TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "${@:2}" ;;
    *) "${@:2}" ;;
  esac
}

format_check() {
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

# The parts of each stage: what it does in each step (none where it has nothing to do there).
build_release() {
  echo "== release build"
  configure release gcc Release
  ninja -C "$out/release"
}
build_sanitizers() {
  echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
  configure sanitizers gcc Debug -DVUREK_SANITIZE=ON -DVUREK_BENCHMARKS=OFF
  ninja -C "$out/sanitizers"
}
build_threads() {
  echo "== thread sanitizer build: the program and the window's tests"
  configure threads gcc RelWithDebInfo -DVUREK_TSAN=ON -DVUREK_BENCHMARKS=OFF
  ninja -C "$out/threads" vurek tests/window/all
}
clang_stage() {
  echo "== clang build, warnings as errors: everything built, the unit tests (label unit) run"
  configure clang clang Release
  ninja -C "$out/clang"
  run_tests clang -L unit
}
web_offline() {
  echo "== WebAssembly builds: the node driver against the native one, the number text, the server"
  bash tools/web.sh test-offline
}
package_stage() {
  echo "== Debian package: tools/deb.sh, lintian, its contents, played unpacked, apt install and remove"
  bash tests/package.sh
}
fuzz_build() {
  echo "== the fuzzing build"
  bash fuzz/run.sh build
}
fuzz_stage() {
  echo "== fuzzing the record reader and the script language"
  bash fuzz/run.sh "${VUREK_FUZZ_SECONDS:-60}"
}
timed_tests() {  # timed_tests NAME: the build's tests but the window's
  echo "== $1 build: every test but the window's"
  with_sanitizers "$1" run_tests "$1" -LE window
}
web_browser() {
  echo "== the page in headless Chromium"
  bash tools/web.sh test-browser
}
window_tests() {  # window_tests NAME DISPLAY: the build's window tests (label window)
  echo "== $1 build: the window's tests (label window) on display $2"
  DISPLAY=$2 with_sanitizers "$1" run_tests "$1" -L window
}

# The parts of a step, run at once.
part_names=()
part_pids=()
times=()
steps=()
part() {  # part NAME COMMAND...: starts COMMAND, its output in $logs/NAME.log
  (
    seconds_file="$logs/$1.seconds"
    trap 'echo "$((SECONDS - started))" >"$seconds_file"' EXIT
    started=$SECONDS
    "${@:2}"
  ) >"$logs/$1.log" 2>&1 &
  part_pids+=($!)
  part_names+=("$1")
}
# Waits for every part of the step, shows their logs in the order they were started and fails
# when any of them failed.
end_step() {  # end_step NAME
  local i failed=() status
  for i in "${!part_pids[@]}"; do
    status=0
    wait "${part_pids[$i]}" || status=$?
    [ "$status" = 0 ] || failed+=("${part_names[$i]} (status $status)")
  done
  for i in "${!part_names[@]}"; do
    cat "$logs/${part_names[$i]}.log"
    times+=("${part_names[$i]} $(cat "$logs/${part_names[$i]}.seconds") s")
  done
  echo "== step $1 over after $((SECONDS - step_started)) s"
  steps+=("$1 $((SECONDS - step_started)) s")
  part_names=()
  part_pids=()
  if [ ${#failed[@]} -gt 0 ]; then
    echo "== failed: ${failed[*]} (logs in $logs)" >&2
    exit 1
  fi
}

[ $# -gt 0 ] && stages=("$@")
asked() { [[ " ${stages[*]} " == *" $1 "* ]]; }
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.seconds

echo "== step 1: builds, and the stages that have no window and time nothing, at once"
step_started=$SECONDS
asked format && part format format_check
# The test command's own builds one after another, each with every processor (at once, a first
# build of all of them would start several times as many compilers as there are processors, and
# need as many times the memory); the package's and the page's builds beside them.
builds() {
  local build
  for build in release sanitizers threads; do
    if asked "$build"; then "build_$build"; fi
  done
  if asked clang; then clang_stage; fi
  if asked fuzz; then fuzz_build; fi
}
if asked release || asked sanitizers || asked threads || asked clang || asked fuzz; then
  part builds builds
fi
asked web && part web-offline web_offline
asked package && part package package_stage
end_step builds

if asked release || asked sanitizers || asked web || asked fuzz; then
  echo "== step 2: the tests that keep real time without a display, and the fuzzing, at once," \
    "no build running"
  step_started=$SECONDS
  for build in release sanitizers; do
    asked "$build" && part "$build-timed" timed_tests "$build"
  done
  asked web && part web-browser web_browser
  asked fuzz && part fuzz fuzz_stage
  end_step timed
fi

windows=()
for build in release sanitizers threads; do asked "$build" && windows+=("$build"); done
if [ ${#windows[@]} -gt 0 ]; then
  echo "== step 3: the window's tests, one after another on each build's display"
  step_started=$SECONDS
  for build in "${windows[@]}"; do
    new_display display
    if [ -n "$shared_display" ]; then
      # One display for all: the builds one after another.
      part "$build-window" window_tests "$build" "$display"
      end_step "windows ($build)"
      step_started=$SECONDS
    else
      part "$build-window" window_tests "$build" "$display"
    fi
  done
  [ -n "$shared_display" ] || end_step windows
fi

summary=$(printf '%s, ' "${steps[@]}")
parts=$(printf '%s, ' "${times[@]}")
echo "== all tests passed in $SECONDS s: steps ${summary%, }; parts ${parts%, }"
