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

# The fuzz targets with libFuzzer, each for a few seconds (fuzz/README.md).
# Without clang, the normal builds above still replay their seed corpora.
clangxx=$(command -v clang++ || command -v clang++-14 || true)
if [ "${RMC_SKIP_FUZZ:-0}" != "1" ] && [ -n "$clangxx" ]; then
  CC=${clangxx/clang++/clang} CXX=$clangxx cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRMC_FUZZ=ON -DRMC_SANITIZE=ON -DRMC_BUILD_BENCH=OFF
  cmake --build build-fuzz -j "$jobs" --target fuzzers
  # Clang checks the locking that classes state with os/thread_annotations.h
  # (-Werror=thread-safety): build the libraries that hold them as well.
  cmake --build build-fuzz -j "$jobs" --target vd7300 Rmc7300 ZelBase
  ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$jobs"
fi
