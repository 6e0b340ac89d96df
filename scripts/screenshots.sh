#!/usr/bin/env bash
# screenshots.sh [out-dir]: renders the main window with the live CAN view
# and the device settings dialog (device 0 open, CAN1 started) under Xvfb
# with the real X11 platform, against the in-process simulator, inside a
# private network namespace. Writes main-window.png and device-settings.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-test"
out="$(mkdir -p "${1:-$root/screenshots}" && cd "${1:-$root/screenshots}" && pwd)"
"$root/scripts/build.sh" "$build" -DHX_BUILD_TESTS=ON
test_bin="$build/tests/app_e2e/hxapp_e2e_tests"
run="ip link set lo up; HX_SCREENSHOT_DIR='$out' QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1600x1000x24' \
  '$test_bin' --gtest_filter='*Screenshots*'"
if [ "$(id -u)" -eq 0 ]; then
  unshare --net bash -c "$run"
else
  unshare --net --map-root-user bash -c "$run"
fi
echo "screenshots in $out"
