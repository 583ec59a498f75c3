#!/usr/bin/env bash
# The figures of bench/README.md: our client against libmodbus's (latency), and our slave against
# libmodbus's (throughput), each pinned to one CPU and unpinned. Usage: bench/compare.sh BUILD_DIR
set -euo pipefail
bench=${1:?build directory configured with -DBRIMLET_BUILD_BENCH=ON}/bench
seconds=${SECONDS_PER_RUN:-3}

for pin in "taskset -c 0" ""; do
  echo "== ${pin:-unpinned}"
  $pin "$bench/brimlet_latency_probe" --reads 20000
  for masters in 1 4 16; do
    for slave in libmodbus own; do
      $pin "$bench/brimlet_load" --slave "$slave" --masters "$masters" --seconds "$seconds"
    done
  done
done
