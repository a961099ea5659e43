#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: once in a normal
# build, once with the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$jobs"

# LeakSanitizer's stop-the-world tracer can crash at a process's exit after
# its test has passed ("Tracer caught signal 11"): the sanitizer failing, not
# the test. Its usual cause here is the runtime's guess at the size of a
# dynamic TLS block, read from whatever precedes a block that starts 16 bytes
# into a page: intercept_tls_get_addr=0 turns that guess off (the blocks are
# still found through the thread's TLS vector). Should the tracer crash all
# the same, a run whose only failures are such crashes runs those tests once
# more; any other failure fails at once.
sanitized_ctest() {
  local dir=$1
  local options=(ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1)
  env "${options[@]}" ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit junit.xml && return 0
  /usr/bin/python3 scripts/only-tracer-crashes.py "$dir/junit.xml" || return 1
  env "${options[@]}" ctest --test-dir "$dir" --output-on-failure --rerun-failed
}

if [ "${RMC_SKIP_SANITIZERS:-0}" != "1" ]; then
  scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DRMC_SANITIZE=ON -DRMC_BUILD_BENCH=OFF
  sanitized_ctest build-asan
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
