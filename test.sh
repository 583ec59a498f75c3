#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds Brimlet and runs every test: the C++ suites,
# the same suites under AddressSanitizer and UndefinedBehaviorSanitizer, the engine's suites under
# ThreadSanitizer, a short fuzzing run of the frame decoders and the wire, and the interface's unit and end-to-end
# tests.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
# Every pass builds from nothing here: line tables only (enough for the sanitizers' and the failing
# tests' reports), lld, and precompiled headers (see cmake/PrecompiledHeaders.cmake). The product and
# its suites build with GCC, as the README's build does; the checking builds with clang, which compiles
# them in a third of GCC's time with precompiled headers. Each pass builds only what it runs; the
# benchmarks are compiled once, in the sanitizer build, so that they keep building.
fast=(-DBRIMLET_DEBUG_INFO=-g1 -DBRIMLET_PCH=ON)
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
started=$SECONDS
took() { echo "   ($1: $((SECONDS - started)) s since the start)"; }

scripts/install-deps.sh test
scripts/build-ui.sh
took "set-up"

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${fast[@]}" >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$jobs"
took "build and test"

echo "== sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMLET_SANITIZE=ON -DBRIMLET_BUILD_BENCH=ON \
  "${clang[@]}" "${fast[@]}" >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE no_sanitizer
took "sanitizers"

echo "== thread sanitizer (the engine's suites)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMLET_SANITIZE_THREAD=ON "${clang[@]}" "${fast[@]}" >/dev/null
cmake --build build-tsan --target core_tests master_tests slave_tests sim_tests discovery_tests
ctest --test-dir build-tsan --output-on-failure -j"$jobs"
took "thread sanitizer"

echo "== fuzzing"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLET_FUZZ=ON "${clang[@]}" "${fast[@]}" >/dev/null
cmake --build build-fuzz --target fuzz_mbap fuzz_rtu fuzz_slave fuzz_wire
scripts/run-fuzzers.sh build-fuzz 20
took "fuzzing"

if [ -f ui/package.json ]; then
  echo "== interface"
  (cd ui && npm test --silent && BRIMLET_BIN="$PWD/../build/brimlet" npm run e2e --silent)
  took "interface"
fi
