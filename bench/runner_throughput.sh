#!/usr/bin/env bash
# Runner throughput: `seq N` through RunCommandImpl into a counting callback, against
# `seq N | wc -l` in the same run. Prints the time ratio last (goal: at most 1.5) and
# the peak resident memory at N and 10 N lines (goal: flat).
#
#   bench/runner_throughput.sh [lines]      (default 1000000)
#
# BUILD_DIR (default build-bench) is configured with the bench drivers and built.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=$(dirname "$here")
build=${BUILD_DIR:-$source/build-bench}
lines=${1:-1000000}
runs=${RUNS:-10}

. "$here/lib.sh"
bench_need hyperfine jq

cmake -S "$source" -B "$build" -DNORVEX_BUILD_BENCH=ON -DNORVEX_BUILD_WEB_CLIENT=OFF >/dev/null
cmake --build "$build" -j4 --target bench_runner_throughput >/dev/null
driver=$build/bench/bench_runner_throughput

counted=$("$driver" "$lines")
[[ $counted == "$lines" ]] || { echo "the runner delivered $counted of $lines lines" >&2; exit 1; }

json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine --style basic --warmup 2 --runs "$runs" --export-json "$json" \
  -n runner "$driver $lines" \
  -n 'seq|wc -l' "sh -c 'seq $lines | wc -l'" >&2

mean() { jq -r --arg name "$1" '.results[] | select(.command == $name) | .mean' "$json"; }
runner=$(mean runner)
peer=$(mean 'seq|wc -l')

peak_kib() { /usr/bin/time -f %M "$driver" "$1" 2>&1 >/dev/null | tail -n 1; }
small=$(peak_kib "$lines")
large=$(peak_kib $((lines * 10)))

awk -v r="$runner" -v p="$peer" -v s="$small" -v l="$large" -v n="$lines" 'BEGIN {
  printf "peak RSS: %d KiB at %d lines, %d KiB at %d lines (ratio %.2f, goal: flat)\n", s, n, l, n * 10, l / s
  printf "runner %.1f ms, seq|wc -l %.1f ms\n", r * 1000, p * 1000
  printf "runner / seq|wc -l time ratio: %.2f (goal: at most 1.5)\n", r / p
}'
