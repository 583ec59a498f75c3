#!/usr/bin/env bash
# The figures of bench/README.md, each against libmodbus in the same run, pinned to one CPU with
# `taskset -c 0` and unpinned:
#   client  our client against libmodbus's (latency)
#   slave   our slave (the bare protocol layer, and the engine in `brimlet --headless`) against
#           libmodbus's: reads of 10 and 125 registers by 1, 4 and 16 masters; then 16 masters with
#           the masters and the slave each on a CPU of its own
#   stall   4 masters while one more sends half a frame and stalls
#   rtu     RTU round trips over a pseudo-terminal pair: the engine's virtual slave against libmodbus's
#   wire    the engine through its wire: memory, slave_read_registers of 65,535 registers (not pinned)
# Usage: bench/compare.sh BUILD_DIR [SECTION...]   (all sections when none is named)
set -euo pipefail
build=${1:?build directory configured with -DBRIMLET_BUILD_BENCH=ON}
shift
bench=$build/bench
seconds=${SECONDS_PER_RUN:-3}
sections=${*:-client slave stall rtu wire}

wants() { [[ " $sections " == *" $1 "* ]]; }

for pin in "taskset -c 0" ""; do
  echo "== ${pin:-unpinned}"
  if wants client; then $pin "$bench/brimlet_latency_probe" --reads 20000; fi
  if wants slave; then
    for registers in 10 125; do
      for masters in 1 4 16; do
        for slave in libmodbus own engine; do
          $pin "$bench/brimlet_load" --slave "$slave" --masters "$masters" --registers "$registers" --seconds "$seconds"
        done
      done
    done
  fi
  if wants stall; then
    for slave in libmodbus own engine; do
      for stall in 0 1; do
        $pin "$bench/brimlet_load" --slave "$slave" --masters 4 --seconds "$seconds" --stall "$stall"
      done
    done
  fi
  if wants rtu; then $pin "$bench/brimlet_rtu_probe" --reads 20000; fi
done
if wants slave; then
  echo "== each end on a CPU of its own (masters on CPU 0, slave on CPU 1)"
  for registers in 10 125; do
    for slave in libmodbus own engine; do
      taskset -c 0 "$bench/brimlet_load" --slave "$slave" --masters 16 --registers "$registers" --seconds "$seconds" \
        --slave-cpu 1
    done
  done
fi
if wants wire; then python3 "$(dirname "$0")/engine_wire.py" "$build"; fi
