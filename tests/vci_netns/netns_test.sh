#!/usr/bin/env bash
# netns_test.sh <hxvci-sim> <driver>
# Runs the simulator and the host-side driver at the device's factory
# addresses, each in a network namespace of its own joined by a veth pair.
# The factory addresses (asked of the driver, which reads the network
# settings' defaults) exist only inside the two namespaces this script
# creates and deletes; nothing is ever sent on any other network.
# Exit 77 (skipped) without root or without network namespace support.
set -uo pipefail
sim="$1"
driver="$2"
# Names of this run only: parallel runs never meet, and cleanup removes
# nothing another run (or anyone else) made.
run_id="$$-${RANDOM}"
dev_ns="hxvci-netns-device-$run_id"
host_ns="hxvci-netns-host-$run_id"
work="$(mktemp -d)"
made_ns=()

if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null 2>&1; then
  echo "skipped: needs root and ip(8)"
  exit 77
fi

cleanup() {
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  for ns in "${made_ns[@]}"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

for ns in "$dev_ns" "$host_ns"; do
  if ! ip netns add "$ns" 2>/dev/null; then
    echo "skipped: cannot create network namespaces here"
    exit 77
  fi
  made_ns+=("$ns")
done
set -e
read -r device_ip device_port < <("$driver" --print-factory-device)
host_ip="${device_ip%.*}.1" # the host on the device's /24
ip -n "$dev_ns" link set lo up
ip -n "$host_ns" link set lo up
ip -n "$dev_ns" link add name hxvci-dev type veth peer name hxvci-host netns "$host_ns"
ip -n "$dev_ns" addr add "$device_ip/24" dev hxvci-dev
ip -n "$host_ns" addr add "$host_ip/24" dev hxvci-host
ip -n "$dev_ns" link set hxvci-dev up
ip -n "$host_ns" link set hxvci-host up

# Device 0 at the factory address and port, streaming on open channels.
ip netns exec "$dev_ns" "$sim" --address-base "$device_ip" --port "$device_port" \
  --discovery-address none --can 2 --lin 1 --rate 2000 --duration 60 </dev/null >"$work/sim.out" &
sim_pid=$!
# The simulator prints its address line once its sockets are bound.
for _ in $(seq 1 1000); do
  grep -q "device(s) from" "$work/sim.out" && break
  kill -0 "$sim_pid" || { echo "simulator exited before it was ready"; exit 1; }
  sleep 0.01
done
grep -q "device(s) from" "$work/sim.out" || { echo "simulator not ready within 10 s"; exit 1; }

# The driver uses the factory network settings: no overrides.
env -u HXVCI_DEVICE_ADDRESS_BASE -u HXVCI_DEVICE_PORT -u HXVCI_DISCOVERY_ADDRESS \
  -u HXVCI_DISCOVERY_PORT -u HXVCI_DISCOVERY_INTERFACES \
  ip netns exec "$host_ns" "$driver"
