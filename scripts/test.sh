#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# The suite runs inside a private network namespace where the machine allows
# it, so no test can reach a real network.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-test"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build" -DHX_BUILD_TESTS=ON

jobs="$(nproc)"
ctest_cmd="ctest --test-dir '$build' --output-on-failure -j $jobs --timeout 600"
inner="ip link set lo up 2>/dev/null || true; $ctest_cmd"

if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  echo "Running the tests in a private network namespace"
  exec unshare --net bash -c "$inner"
elif unshare --net --map-root-user true 2>/dev/null; then
  echo "Running the tests in a private user and network namespace"
  exec unshare --net --map-root-user bash -c "$inner"
else
  echo "No private network namespace available: running on this host (tests use loopback only)"
  exec bash -c "$ctest_cmd"
fi
