#!/usr/bin/env bash
# Builds the fuzz target with clang and runs it for a bounded time (seconds,
# default 60) from the seed corpus. Fails on any crash or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_fread_ndarray
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/* "$work/"
./build/fuzz/fuzz/fuzz_fread_ndarray -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work"
