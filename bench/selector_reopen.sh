#!/usr/bin/env bash
# Runs bench/selector_reopen on an X server and window manager of its own,
# with the private session bus and unlocked keyring of scripts/test-services
# (the stored sign-in's token lives there). Uses the optimised build (built
# here first) unless TOLKARO_BENCH_BUILD names another build folder that holds
# the programs already. Arguments go to the program (--opens N, --wait-ms,
# --gap-ms, --server-mode, --poll-probe, --screenshots, --stacks, --app PATH, --devserver PATH).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TOLKARO_BENCH_BUILD:-build/release}"
if [[ "$build" == build/release ]]; then
  [[ -f build/release/build.ninja ]] || cmake --preset release -DTOLKARO_BUILD_BENCH=ON >/dev/null
  cmake --build --preset release -j "$(nproc)" --target tolkaro tolkaro-devserver selector_reopen
fi
source scripts/test-services
start_test_services
trap stop_test_services EXIT
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c \
  'openbox >/dev/null 2>&1 & wm=$!; sleep 1; status=0; "$@" || status=$?; kill "$wm"; exit "$status"' \
  bench "$build/bench/selector_reopen" --app "$build/src/app/tolkaro" \
  --devserver "$build/tests/support/tolkaro-devserver" "$@"
