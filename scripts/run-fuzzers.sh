#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a few seconds each, starting from the checked-in seeds,
# as many at a time as there are cores. Fails when any target finds a crash.
set -euo pipefail
build=${1:?build directory}
seconds=${2:-20}
root="$(cd "$(dirname "$0")/.." && pwd)"

run_one() {
  local target=$1 name corpus seeds status=0
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds="$root/fuzz/seeds/${name#fuzz_}"
  [ -d "$seeds" ] && cp "$seeds"/* "$corpus"/ 2>/dev/null || true
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" >"$corpus.log" 2>&1 || status=$?
  # One write, so that the reports of targets running side by side do not interleave.
  printf '%s\n%s\n' "-- $name (${seconds}s)$([ "$status" -eq 0 ] || echo ": FAILED, exit $status")" \
    "$(tail -n 3 "$corpus.log")"
  rm -rf "$corpus" "$corpus.log"
  return "$status"
}

parallel=$(nproc)
running=()
failed=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  run_one "$target" &
  running+=($!)
  if [ ${#running[@]} -ge "$parallel" ]; then
    wait "${running[0]}" || failed=1
    running=("${running[@]:1}")
  fi
done
for pid in "${running[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
