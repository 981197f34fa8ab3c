#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time: the
# n-d array reader from its seed corpus, the whole host API from an empty
# corpus, then the .cu rewrite and its inline PTX parser from the test
# programs' sources. Usage: fuzz/run.sh [reader seconds, default 60] [api
# seconds, default 90] [rewrite seconds, default 45]. Fails on any crash,
# failed check or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
reader_seconds=${1:-60}
api_seconds=${2:-90}
rewrite_seconds=${3:-45}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_fread_ndarray fuzz_api fuzz_cuda_rewrite
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/reader" "$work/api" "$work/rewrite"
cp fuzz/corpus/* "$work/reader/"
# Runs fuzz target $1 for $2 seconds with a timeout of $3 s and a memory limit
# of $4 MiB on corpus $5. Crash inputs land in the work folder, not in the
# checkout, and a failing one is printed.
fuzz() {
  ./build/fuzz/fuzz/"$1" -max_total_time="$2" -timeout="$3" -rss_limit_mb="$4" \
    -artifact_prefix="$work/" -print_final_stats=1 "$5" || {
    status=$?
    for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
      [ -e "$crash" ] && echo "$1 input that failed (base64): $(base64 -w0 "$crash")"
    done
    exit "$status"
  }
}
fuzz fuzz_fread_ndarray "$reader_seconds" 10 2048 "$work/reader"
fuzz fuzz_api "$api_seconds" 20 4096 "$work/api"
cp tests/cuda_sources/*/*.cu tests/cuda_sources/*/*.hpp "$work/rewrite/" 2>/dev/null || true
fuzz fuzz_cuda_rewrite "$rewrite_seconds" 10 2048 "$work/rewrite"
