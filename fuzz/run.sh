#!/usr/bin/env bash
# Fuzzes the record reader for SECONDS (default 60) in a clang build in build-fuzz; fails on any
# crash, hang, leak or sanitizer report. New inputs go to a scratch copy of the seed corpus.
set -euo pipefail
seconds=${1:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUREK_FUZZ=ON \
  -DVUREK_TESTS=OFF -DVUREK_BENCHMARKS=OFF -DVUREK_WINDOW=OFF -DVUREK_SANITIZE=OFF \
  -DVUREK_WERROR=ON >/dev/null
ninja -C build-fuzz record_reader_fuzz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/corpus"
cp fuzz/corpus/* "$scratch/corpus/"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz/fuzz/record_reader_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$top/build-fuzz/" "$scratch/corpus"
