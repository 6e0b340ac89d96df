#!/usr/bin/env bash
# run-sim.sh <build-dir>: hardware-free run. Starts the device simulator on
# loopback (devices at 127.0.1.130 and up, traffic streaming on every channel
# the program opens), points the program at it through the network settings'
# environment overrides, runs it from run/ and stops the simulator when the
# program exits. Nothing leaves this machine. CAN1 of device 0 carries two
# demo ECUs that answer diagnostics (tools/ecu-sim/demo-ecus.json; the first
# one OBD-II too) and four simulated data-acquisition modules for the CAN
# collector; a first run puts example module templates (testdata DBC files)
# into run/config/can_collector.
# Every CAN channel has a simulated PSI5/SENT gateway behind it.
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

# HX_SIM_DCU=1: door control units for the DCU test bench on both CAN
# channels of device 0 (the second one does not answer in its second cycle)
# and no streamed traffic, which a unit put to sleep would count as talking.
traffic=(--rate 200 --collector-modules "0:0:0x12AB01/1/8,0x12AB02/1/8,0x12AB03/2/16,0x12AB04/4/8")
if [ "${HX_SIM_DCU:-0}" = 1 ]; then
  traffic=(--rate 0 --dcu-ecu 0:0 --dcu-ecu "0:1:faults=ok/noanswer")
fi
"$sim" --devices 2 --address-base "$base" --port "$port" \
  --discovery-address "$discovery" --discovery-port "$discovery_port" \
  --can 2 --lin 1 "${traffic[@]}" --frames-per-datagram 4 --busload-ms 1000 --gateway \
  --ecu "$root/tools/ecu-sim/demo-ecus.json" </dev/null &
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
templates="$root/run/config/can_collector/can"
if [ ! -d "$templates" ]; then
  mkdir -p "$templates"
  cp "$root/tests/data/dbc/motohawk.dbc" "$templates/temperature.dbc"
  cp "$root/tests/data/dbc/floating_point.dbc" "$templates/voltage.dbc"
  cp "$root/tests/data/dbc/motohawk.dbc" "$templates/current.dbc"
  cp "$root/tests/data/dbc/floating_point.dbc" "$templates/frequency.dbc"
fi
cd "$root/run"
"$app" "${@:2}"
