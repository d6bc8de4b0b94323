#!/usr/bin/env bash
# Runs the history popup's first-open benchmark on an X server and window
# manager of its own, with the private session bus and unlocked keyring of
# scripts/test-services (the stored sign-in's token lives there). Uses the
# optimised build (built here first) unless TOLKARO_BENCH_BUILD names another
# build folder that holds the programs already. Arguments go to the program
# (--launches N, --history-sentences N, --app PATH, --devserver PATH,
# --shots FOLDER, --wheel-notches N, --wheel-every-ms MS, --ask-every-ms MS,
# --drag-scroll-bar, --drag-pixels PX).
# perf must be allowed to record scheduler events on every processor (root,
# or kernel.perf_event_paranoid -1).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TOLKARO_BENCH_BUILD:-build/release}"
if [[ "$build" == build/release ]]; then
  [[ -f build/release/build.ninja ]] || cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target tolkaro tolkaro-devserver history_open_outside
fi
source scripts/test-services
start_test_services
trap stop_test_services EXIT
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c \
  'openbox >/dev/null 2>&1 & wm=$!; sleep 1; status=0; "$@" || status=$?; kill "$wm"; exit "$status"' \
  bench "$build/bench/history_open_outside" "$@"
