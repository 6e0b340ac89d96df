#!/usr/bin/env bash
# screenshots.sh [out-dir]: pictures of the windows that have a screenshot
# test, drawn by a real X server (Xvfb, platform xcb) instead of offscreen,
# inside a private network namespace: the main window with the live CAN view
# and the device settings dialog (against the in-process simulator), and the
# recording windows and the raw CAN and LIN trace views, and the PSI5 and
# SENT configuration windows with a SENT bridge window (against the simulator
# with its gateway).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-test"
out="$(mkdir -p "${1:-$root/screenshots}" && cd "${1:-$root/screenshots}" && pwd)"
"$root/scripts/build.sh" "$build" -DHX_BUILD_TESTS=ON
xvfb="xvfb-run -a -s '-screen 0 1600x1000x24'"
run="ip link set lo up; export HX_SCREENSHOT_DIR='$out' QT_QPA_PLATFORM=xcb; \
  $xvfb '$build/tests/app_e2e/hxapp_e2e_tests' --gtest_filter='*Screenshots*' && \
  $xvfb '$build/tests/trace/hxtrace_tests' --gtest_filter='Screenshots.*' && \
  $xvfb '$build/tests/monitor/hxmonitor_tests' --gtest_filter='Screenshots.*' && \
  $xvfb '$build/tests/bridges_ui/hxbridges_ui_tests' --gtest_filter='*Screenshots*'"
if [ "$(id -u)" -eq 0 ]; then
  unshare --net bash -c "$run"
else
  unshare --net --map-root-user bash -c "$run"
fi
ls -l "$out"
