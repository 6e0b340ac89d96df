#!/usr/bin/env bash
# wholebench.sh [--minutes M | --seconds S] [--scene NAME]... [--keep-files]
# Builds the whole-program benchmark and runs its scenes (default: idle,
# light, bench, stress; 2 minutes each) one after the other, each in a fresh
# program and simulator, under Xvfb (platform xcb) inside a private network
# namespace: nothing leaves loopback. Prints each scene's report, then a
# table with every scene's CPU also as a ratio to the idle scene of the same
# run ("passed", "dropped" and "waiting": the most records one view passed
# over, dropped, and still had queued when the measurement ended). The whole
# output is kept in wholebench-results/<time>.txt.
# Measure on a quiet machine: the load average is printed beside each figure.
#   HX_BENCH_BUILD_DIR  build folder (default build-bench)
#   HX_BUILD_JOBS       parallel build jobs (default all cores)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${HX_BENCH_BUILD_DIR:-$root/build-bench}"

duration=(--minutes 2)
scenes=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes|--seconds) duration=("$1" "$2"); shift 2 ;;
    --scene) scenes+=("$2"); shift 2 ;;
    --keep-files) extra+=(--keep-files); shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "wholebench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ ${#scenes[@]} -gt 0 ] || scenes=(idle light bench stress)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHX_BUILD_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${HX_BUILD_JOBS:-$(nproc)}" --target hxwholebench hxvci-sim

bench="$build/bench/wholebench/hxwholebench"
mkdir -p "$root/wholebench-results"
out="$root/wholebench-results/$(date -u +%Y%m%d-%H%M%S).txt"

# One scene: a fresh X server, the program's log lines left out of the report.
inner='ip link set lo up; set -o pipefail
for scene in '"${scenes[*]}"'; do
  xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
    "'"$bench"'" --scene "$scene" '"${duration[*]} ${extra[*]:-}"' 2>&1 | grep -v -E "^\[20[0-9]{2}-|^  \[|^    - |^QStandardPaths|propagateSizeHints" || echo "scene $scene FAILED"
done'
{
  echo "wholebench $(date -u '+%F %T') UTC on $(nproc) cores; commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
    unshare --net bash -c "$inner"
  else
    unshare --net --map-root-user bash -c "$inner"
  fi
} | tee "$out"

# The same-run baseline: CPU of every scene against idle.
echo
awk '/^SUMMARY/ {
  for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
  match($0, /load_start="[^"]*"/); load = substr($0, RSTART + 12, RLENGTH - 13)
  if (v["scene"] == "idle") idle = v["cpu_cores"]
  n++; name[n] = v["scene"]; cpu[n] = v["cpu_cores"]; p99[n] = v["lateness_p99_ms"]; mx[n] = v["lateness_max_ms"]
  streamed[n] = v["streamed"]; views[n] = v["view_min"]; asc[n] = v["asc"]; passed[n] = v["view_passed"]
  dropped[n] = v["view_dropped"]
  waiting[n] = v["view_waiting"]
  rss[n] = v["rss_start_kib"] "->" v["rss_end_kib"]; la[n] = load
}
END {
  printf "%-7s %7s %7s %8s %8s %10s %10s %10s %10s %8s %8s %15s  %s\n", "scene", "cores", "x idle", "p99 ms",
         "max ms", "streamed", "view min", "asc", "passed", "dropped", "waiting", "RSS KiB", "load (1/5/15 min) at start"
  for (i = 1; i <= n; ++i)
    printf "%-7s %7.3f %7s %8s %8s %10s %10s %10s %10s %8s %8s %15s  %s\n", name[i], cpu[i],
           (idle > 0 ? sprintf("%.1f", cpu[i] / idle) : "-"), p99[i], mx[i], streamed[i], views[i], asc[i],
           passed[i], dropped[i], waiting[i], rss[i], la[i]
}' "$out" | tee -a "$out"
echo "report: $out"
