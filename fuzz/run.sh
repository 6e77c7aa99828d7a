#!/usr/bin/env bash
# Fuzzes the record reader, the script language with its recordings, the settings file's reader
# and the link reader for SECONDS each (default 60, side by side) in a clang build in build-fuzz;
# fails on any crash, hang, leak or sanitizer report. New inputs go to scratch copies of the seed
# corpora (fuzz/corpus for the record reader, the end-to-end scripts of tests/scripts and the
# recordings of fuzz/recordings for the script language, fuzz/settings-corpus for the settings
# file, fuzz/link-corpus and those recordings for links); the scratch folder, with every folder
# the targets make, is removed at the end.
# Usage: fuzz/run.sh [SECONDS]   or   fuzz/run.sh build   (the build alone, fuzzing nothing)
set -euo pipefail
seconds=${1:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUREK_FUZZ=ON \
  -DVUREK_TESTS=OFF -DVUREK_BENCHMARKS=OFF -DVUREK_WINDOW=OFF -DVUREK_SANITIZE=OFF \
  -DVUREK_WERROR=ON >/dev/null
# Everything, not only the targets: the programs of a build with the fuzz targets link as well.
ninja -C build-fuzz
[ "$seconds" = build ] && exit 0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/records" "$scratch/scripts" "$scratch/settings" "$scratch/links" "$scratch/tmp"
cp fuzz/corpus/* "$scratch/records/"
cp fuzz/settings-corpus/* "$scratch/settings/"
cp fuzz/link-corpus/* fuzz/recordings/*.rec "$scratch/links/"
cp tests/scripts/*.script fuzz/recordings/*.rec "$scratch/scripts/"

fuzz() {  # fuzz TARGET CORPUS MAX_LEN
  TMPDIR="$scratch/tmp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/$1" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$3" -print_final_stats=1 -artifact_prefix="$top/build-fuzz/$1-" "$scratch/$2" \
    >"$scratch/$1.log" 2>&1
}
fuzz record_reader_fuzz records 4096 &
records=$!
fuzz script_fuzz scripts 8192 &
scripts=$!
fuzz settings_fuzz settings 8192 &
settings=$!
fuzz link_fuzz links 8192 &
links=$!
failed=0
wait "$records" || failed=1
wait "$scripts" || failed=1
wait "$settings" || failed=1
wait "$links" || failed=1
for target in record_reader_fuzz script_fuzz settings_fuzz link_fuzz; do
  echo "== $target"
  tail -n 15 "$scratch/$target.log"
done
exit "$failed"
