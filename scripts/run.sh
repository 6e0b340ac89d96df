#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts HXMaster.
#   scripts/run.sh          talk to real HXVCI devices (settings: config/)
#   scripts/run.sh --sim    hardware-free: a simulated device on loopback
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DHX_BUILD_TESTS=OFF

mode="${1:-}"
if [ "$mode" = "--sim" ] && [ -x "$root/scripts/run-sim.sh" ]; then
  exec "$root/scripts/run-sim.sh" "$root/build"
fi
mkdir -p "$root/run"
cd "$root/run"
exec "$root/build/app/HXMaster"
