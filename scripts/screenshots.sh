#!/usr/bin/env bash
# screenshots.sh [out-dir]: pictures of the windows that have a screenshot
# test, drawn by a real X server (Xvfb, platform xcb) instead of offscreen,
# inside a private network namespace: the main window with the live CAN view
# and the device settings dialog (against the in-process simulator), the
# CAN FD bit-timing dialog and the bus load view, the recording windows, the
# four trace views (raw CAN and LIN, DBC and LDF decoded), the four send
# windows, two CAN send windows on one channel against the simulator, the
# signal-analysis window, the UDS-on-CAN window with its two settings
# dialogs, the OBD-II and ECU flash windows, the DCU test window with its
# dashboard after a run against two simulated door units, the CAN collector
# window with bound simulated modules and its curve dialog, and the PSI5 and
# SENT windows.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-test"
out="$(mkdir -p "${1:-$root/screenshots}" && cd "${1:-$root/screenshots}" && pwd)"
"$root/scripts/build.sh" "$build" -DHX_BUILD_TESTS=ON
# test binary (under build-test/tests) : the gtest filter of its screenshot tests
shots=(
  "app_e2e/hxapp_e2e_tests:*Screenshots*:*LostLink*"
  "trace/hxtrace_tests:Screenshots.*"
  "monitor/hxmonitor_tests:Screenshots.*"
  "send/hxsend_tests:Screenshots.*"
  "send_e2e/hxsend_e2e_tests:*TwoCanWindows*"
  "plot_e2e/hxplot_e2e_tests:Screenshots.*"
  "diag_ui_e2e/hxdiag_ui_e2e_tests:*Screenshot*"
  "diag_ui/hxdiag_ui_tests:*AmpersandsShowAsWritten*"
  "vci_ui/hxvci_ui_tests:*Screenshot*:*AmpersandInATitle*"
  "diag_tools/hxdiag_tools_tests:Screenshots.*"
  "dcu_e2e/hxdcu_e2e_tests:DcuProgramE2e.HealthyUnit*"
  "collector_e2e/hxcollector_e2e_tests:*Screenshots*"
  "bridges_ui/hxbridges_ui_tests:*.Screenshots*"
)
# Test binaries run only inside a private network namespace.
if [ "$(id -u)" -eq 0 ]; then
  ns=(unshare --net)
else
  ns=(unshare --net --map-root-user)
fi
xvfb="xvfb-run -a -s '-screen 0 1600x1000x24'"
run="ip link set lo up; export HX_SCREENSHOT_DIR='$out' QT_QPA_PLATFORM=xcb; set -e"
for shot in "${shots[@]}"; do
  binary="$build/tests/${shot%%:*}"
  [ -x "$binary" ] || continue # a tool whose tests are not in this build
  # A filter that matches no test would draw nothing without a word.
  listed="$("${ns[@]}" env QT_QPA_PLATFORM=offscreen "$binary" --gtest_list_tests --gtest_filter="${shot#*:}" 2>/dev/null || true)"
  if ! grep -q '^  ' <<<"$listed"; then
    echo "screenshots.sh: '${shot#*:}' matches no test of ${shot%%:*}" >&2
    exit 1
  fi
  run="$run; $xvfb '$binary' --gtest_filter='${shot#*:}'"
done
"${ns[@]}" bash -c "$run"
ls -l "$out"
