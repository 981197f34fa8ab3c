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
./build/fuzz/fuzz/fuzz_fread_ndarray -max_total_time="$reader_seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work/reader"
# Crash inputs land in the work folder, not in the checkout.
./build/fuzz/fuzz/fuzz_api -max_total_time="$api_seconds" -timeout=20 -rss_limit_mb=4096 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/api" || {
  status=$?
  for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
    [ -e "$crash" ] && echo "fuzz_api input that failed (base64): $(base64 -w0 "$crash")"
  done
  exit "$status"
}
cp tests/cuda_sources/*/*.cu tests/cuda_sources/*/*.hpp "$work/rewrite/" 2>/dev/null || true
./build/fuzz/fuzz/fuzz_cuda_rewrite -max_total_time="$rewrite_seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/rewrite" || {
  status=$?
  for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
    [ -e "$crash" ] && echo "fuzz_cuda_rewrite input that failed (base64): $(base64 -w0 "$crash")"
  done
  exit "$status"
}
