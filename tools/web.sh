#!/usr/bin/env bash
# The game for the web browser, and the headless script driver for node, built with Emscripten.
#   bash tools/web.sh          installs what is missing, builds into build-web/:
#                                build-web/site/   the page (index.html, page.js, vurek.js,
#                                                  vurek.wasm, the manifest, the icons and the
#                                                  service worker, each beside its .gz and .br)
#                                build-web/node/   the script driver (vurek.js; vurek runs it)
#   bash tools/web.sh serve    builds, then serves the page on http://127.0.0.1:8080/ (VUREK_PORT
#                              for another port) as a real site would: compressed, with ETags
#   bash tools/web.sh test     builds, then compares the node driver with the native build on
#                              every script, the number text of both builds on many values,
#                              and plays the page in headless Chromium; the same in two parts:
#                              `test-offline` builds and runs all but the browser's tests,
#                              `test-browser` plays the page built before (it times sound and
#                              keys, so tools/test.sh runs it when no build shares the machine)
#   bash tools/web.sh bench [SITE...]   builds, then measures the page and the node driver
#                              (bench/web/); a first visit over a slow link is measured beside
#                              the site folders given (other builds of the page)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build-web"
what=${1:-build}
shift || true
chromium=/usr/lib/chromium/chromium

# Emscripten's optimizer loads its JavaScript modules from Debian's folder.
export NODE_PATH=/usr/share/nodejs

install_missing() {
  local packages=(g++ cmake ninja-build zlib1g-dev libpng-dev console-setup-linux emscripten zopfli brotli
    terser)
  case "$what" in test | test-browser | bench) packages+=(chromium) ;; esac
  command -v node >/dev/null || packages+=(nodejs)
  install_missing_package "${packages[@]}"
}

install_missing_package() {
  bash "$top/tools/install-deps.sh" "$@"
}

build() {
  # The glyph table is made by a native fontgen; the native driver is what the node one is
  # compared with.
  cmake -S "$top" -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUREK_WINDOW=OFF \
    -DVUREK_TESTS=OFF -DVUREK_BENCHMARKS=OFF >/dev/null
  ninja -C "$out/native" generated/font_table.cpp vurek icongen
  emcmake cmake -S "$top" -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVUREK_FONT_TABLE="$out/native/generated/font_table.cpp" \
    -DVUREK_ICONGEN="$out/native/packaging/icongen" -DVUREK_WEB_OUTPUT="$out" >/dev/null
  ninja -C "$out/cmake"
  compress_site "$out/site"
  # The node driver as one command, like the native program.
  printf '#!/bin/sh\nexec node --no-experimental-fetch "$(dirname "$0")/vurek.js" "$@"\n' \
    >"$out/node/vurek"
  chmod +x "$out/node/vurek"
  echo "The node driver is in $out/node/vurek.js"
  if [ -f "$out/site/index.html" ]; then echo "The page is in $out/site/"; fi
}

# Each file of the site beside its compressed forms, as a server that has them sends them:
# FILE.gz (by zopfli where it is there: a smaller gzip stream), and FILE.br where Debian's
# brotli is there. (PNG pictures are compressed already.)
compress_site() {
  local file
  rm -f "$1"/*.gz "$1"/*.br
  for file in "$1"/*; do
    case "$file" in *.png) continue ;; esac
    if command -v zopfli >/dev/null; then zopfli "$file"; else gzip -9 -n -k -f "$file"; fi
    if command -v brotli >/dev/null; then brotli -q 11 -k -f "$file"; fi
  done
}

# puppeteer-core for the browser tests, into a folder of the build.
install_puppeteer() {
  local folder="$out/browser-test"
  [ -f "$folder/node_modules/puppeteer-core/package.json" ] && return 0
  mkdir -p "$folder"
  [ -f "$folder/package.json" ] || echo '{"private": true}' >"$folder/package.json"
  local npm=(npm)
  if ! command -v npm >/dev/null; then
    if [ -f /usr/lib/node_modules/npm/bin/npm-cli.js ]; then
      npm=(node /usr/lib/node_modules/npm/bin/npm-cli.js)
    else
      # Debian's node comes without npm; its npm package brings it.
      install_missing_package npm
      npm=(npm)
    fi
  fi
  (cd "$folder" && "${npm[@]}" install --no-audit --no-fund --loglevel=error puppeteer-core@24)
}

install_missing
case "$what" in
  build) build ;;
  serve)
    build
    # serve.js says where it serves once it listens, or why it cannot (a port in use).
    echo "Ctrl+C stops the server"
    exec node "$top/tests/web/serve.js" "$out/site" "${VUREK_PORT:-8080}"
    ;;
  test | test-offline | test-browser)
    if [ "$what" != test-browser ]; then
      build
      bash "$top/tests/web/node-matches-native.sh" "$out/native/vurek" "$out/node/vurek"
      bash "$top/tests/web/numbers-match.sh"
      node "$top/tests/web/serve.test.js"
    fi
    install_puppeteer
    if [ "$what" != test-offline ]; then
      [ -f "$out/site/index.html" ] || { echo "no page built in $out/site" >&2; exit 1; }
      for browser_test in page storage share; do
        VUREK_CHROMIUM=$chromium NODE_PATH="$out/browser-test/node_modules" \
          node --no-experimental-fetch "$top/tests/web/$browser_test.test.js" "$out/site" \
          "$out/native/vurek"
      done
    fi
    ;;
  bench)
    build
    install_puppeteer
    # The reference: a page built like the game's that only sleeps, 16 ms at a time.
    mkdir -p "$out/bench"
    em++ -std=c++20 -O2 -fexceptions -sASYNCIFY=1 -sENVIRONMENT=web --no-entry \
      -sEXPORTED_RUNTIME_METHODS=ccall "$top/bench/web/sleep_loop.cpp" -o "$out/bench/sleep_loop.js"
    cp "$top/bench/web/sleep_loop.html" "$out/bench/"
    VUREK_CHROMIUM=$chromium NODE_PATH="$out/browser-test/node_modules" \
      node --no-experimental-fetch "$top/bench/web/page.bench.js" "$out/site" 5 "$out/bench"
    VUREK_CHROMIUM=$chromium NODE_PATH="$out/browser-test/node_modules" \
      node --no-experimental-fetch "$top/bench/web/load.bench.js" 5 "$out/site" "$@"
    # The whole browser's CPU, beside the reference pages and the other builds' site folders.
    VUREK_CHROMIUM=$chromium NODE_PATH="$out/browser-test/node_modules" \
      node --no-experimental-fetch "$top/bench/web/cpu.bench.js" 20 3 "$@" "now=$out/site"
    bash "$top/bench/web/node_vs_native.sh" "$out/native/vurek" "$out/node/vurek"
    ;;
  *)
    echo "usage: tools/web.sh [build|serve|test|test-offline|test-browser|bench]" >&2
    exit 2
    ;;
esac
