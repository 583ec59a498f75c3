#!/usr/bin/env bash
# The discovery and simulation figures of bench/README.md. Usage: bench/discovery_sim.sh BUILD_DIR
set -euo pipefail
bench=${1:?build directory configured with -DBRIMLET_BUILD_BENCH=ON}/bench
seconds=${SECONDS_PER_RUN:-3}

"$bench/brimlet_discovery_bench" --rounds "${ROUNDS:-7}"
"$bench/brimlet_sim_bench" --seconds "$seconds" --rounds "${ROUNDS:-7}"
