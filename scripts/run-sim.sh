#!/usr/bin/env bash
# run-sim.sh <build-dir>: hardware-free run. Starts the device simulator on
# loopback (devices at 127.0.1.130 and up, traffic streaming on every channel
# the program opens), points the program at it through the network settings'
# environment overrides, runs it from run/ and stops the simulator when the
# program exits. Nothing leaves this machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
sim="$build/tools/hxvci-sim/hxvci-sim"
app="$build/app/HXMaster"
for f in "$sim" "$app"; do
  [ -x "$f" ] || { echo "run-sim.sh: $f not built (scripts/build.sh $build)" >&2; exit 1; }
done

base=127.0.1.130       # device 0; device i at .130+i
discovery=127.0.1.129  # where the simulator listens for discovery
port=8000
discovery_port=8080

"$sim" --devices 2 --address-base "$base" --port "$port" \
  --discovery-address "$discovery" --discovery-port "$discovery_port" \
  --can 2 --lin 1 --rate 200 --frames-per-datagram 4 --busload-ms 1000 --gateway </dev/null &
sim_pid=$!
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}
trap stop_sim EXIT
sleep 0.3
kill -0 "$sim_pid" 2>/dev/null || { echo "run-sim.sh: the simulator did not start" >&2; exit 1; }

export HXVCI_DEVICE_ADDRESS_BASE="$base"
export HXVCI_DEVICE_PORT="$port"
export HXVCI_DISCOVERY_ADDRESS="$discovery"
export HXVCI_DISCOVERY_PORT="$discovery_port"
export HXVCI_DISCOVERY_INTERFACES=127.0.0.1
export HXVCI_STARTUP_SCAN=1
# The device settings dialog shows at start-up: open a simulated device and
# its channels there. HXVCI_AUTO_OPEN=1 (scripted runs) skips the dialog and
# opens every device the scan finds with all its channels.
export HXVCI_AUTO_OPEN="${HXVCI_AUTO_OPEN:-0}"

mkdir -p "$root/run"
cd "$root/run"
"$app" "${@:2}"
