#!/usr/bin/env bash
# build.sh <build-dir> [extra cmake args]: configure (once) and build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
# Parallel jobs: all cores unless HX_BUILD_JOBS says otherwise (shared machines).
jobs="${HX_BUILD_JOBS:-$(nproc)}"
cmake --build "$dir" -j "$jobs"
