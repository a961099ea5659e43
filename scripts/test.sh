#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: once in a normal
# build, once with the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${RMC_SKIP_SANITIZERS:-0}" != "1" ]; then
  scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DRMC_SANITIZE=ON -DRMC_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi
