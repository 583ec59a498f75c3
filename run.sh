#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds Brimlet and starts it: a window where there is
# a display, otherwise the headless server, which prints the address to open in a browser.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
scripts/build-ui.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLET_BUILD_TESTS=OFF >/dev/null
cmake --build build --target brimlet
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/brimlet "$@"
fi
exec build/brimlet --headless "$@"
