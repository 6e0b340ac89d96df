#!/usr/bin/env bash
# light_scene.sh BENCH: runs the light scene with --check and fails unless it
# passes and its report gives the records the views passed over, on each
# view's line and in the summary (the view counters' "Pass:").
set -uo pipefail
output="$("$1" --scene light --seconds 5 --check 2>&1)"
status=$?
printf '%s\n' "$output"
[ "$status" -eq 0 ] || exit "$status"
views=$(grep -cE '^  .* counted [0-9]+ ' <<<"$output")
passed=$(grep -cE '^  .* counted [0-9]+  passed over by the view [0-9]+ ' <<<"$output")
if [ "$views" -eq 0 ] || [ "$passed" -ne "$views" ]; then
  echo "smoke: $passed of $views view lines give the records passed over" >&2
  exit 1
fi
if ! grep -qE '^SUMMARY .* view_passed=[0-9]+ ' <<<"$output"; then
  echo "smoke: the summary does not give view_passed" >&2
  exit 1
fi
