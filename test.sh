#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds Brimlet and runs every test: the C++ suites,
# the same suites under AddressSanitizer and UndefinedBehaviorSanitizer, the engine's suites under
# ThreadSanitizer, a short fuzzing run of the frame decoders and the wire, and the interface's unit and end-to-end
# tests.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
# Every pass builds from nothing here: line tables only (enough for the sanitizers' and the failing
# tests' reports), lld, and precompiled headers where the compiler profits (clang); see cmake/.
fast=(-DBRIMLET_DEBUG_INFO=-g1)

scripts/install-deps.sh test
scripts/build-ui.sh

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLET_BUILD_BENCH=ON "${fast[@]}" >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMLET_SANITIZE=ON "${fast[@]}" >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE no_sanitizer

echo "== thread sanitizer (the engine's suites)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMLET_SANITIZE_THREAD=ON "${fast[@]}" >/dev/null
cmake --build build-tsan --target core_tests master_tests slave_tests sim_tests discovery_tests
ctest --test-dir build-tsan --output-on-failure -j"$jobs"

echo "== fuzzing"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLET_FUZZ=ON "${fast[@]}" -DBRIMLET_PCH=ON >/dev/null
cmake --build build-fuzz --target fuzz_mbap fuzz_rtu fuzz_slave fuzz_wire
scripts/run-fuzzers.sh build-fuzz 20

if [ -f ui/package.json ]; then
  echo "== interface"
  (cd ui && npm test --silent && BRIMLET_BIN="$PWD/../build/brimlet" npm run e2e --silent)
fi
