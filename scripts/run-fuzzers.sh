#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a few seconds each, starting from the checked-in seeds.
set -euo pipefail
build=${1:?build directory}
seconds=${2:-20}
root="$(cd "$(dirname "$0")/.." && pwd)"
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds="$root/fuzz/seeds/${name#fuzz_}"
  [ -d "$seeds" ] && cp "$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "-- $name (${seconds}s)"
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" 2>&1 | tail -n 3
  rm -rf "$corpus"
done
