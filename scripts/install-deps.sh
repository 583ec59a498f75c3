#!/usr/bin/env bash
# Installs the Debian 12 packages Brimlet needs. "run" installs what building and running need;
# "test" adds the test peers, sanitizer and fuzzer runtimes, the browser and the virtual display;
# "headless" only what building the executable without its window and interface needs
# (cmake -DBRIMLET_WINDOW=OFF: the container recipe in deploy/).
set -euo pipefail
what=${1:-run}
case "$what" in run | test | headless) ;; *) echo "usage: $0 [run|test|headless]" >&2; exit 2 ;; esac

headless_pkgs=(cmake ninja-build g++ pkg-config libboost1.81-dev nlohmann-json3-dev libvalijson-dev libcli11-dev
  libsodium-dev libcurl4-openssl-dev)
desktop_pkgs=(ccache libwebkit2gtk-4.1-dev xdg-utils dpkg-dev file)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev libmodbus-dev mbpoll socat
  python3 python3-pymodbus python3-serial-asyncio python3-yaml tshark minisign chromium xvfb xauth libx11-dev libxtst-dev
  procps iproute2)

pkgs=("${headless_pkgs[@]}")
if [ "$what" != headless ]; then
  pkgs+=("${desktop_pkgs[@]}")
  command -v node >/dev/null 2>&1 || pkgs+=(nodejs npm)
fi
[ "$what" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
