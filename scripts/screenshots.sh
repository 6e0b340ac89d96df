#!/usr/bin/env bash
# screenshots.sh [build-dir] [out-dir]: pictures of the windows that have a
# screenshot test, drawn by a real X server (Xvfb) instead of offscreen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-test}"
out="${2:-$root/screenshots}"
mkdir -p "$out"
export HX_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/trace/hxtrace_tests" --gtest_filter='Screenshots.*'
ls -l "$out"
