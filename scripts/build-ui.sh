#!/usr/bin/env bash
# Builds the web interface into ui/dist, which the engine build embeds.
set -euo pipefail
cd "$(dirname "$0")/../ui"
[ -f package.json ] || exit 0
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run build
