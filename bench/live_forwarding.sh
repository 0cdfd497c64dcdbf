#!/usr/bin/env bash
# Live forwarding to the browser: a command's output through a web step's runner
# (web::Run) and the program's own HTTP server and WebSocket codec (bench_live_forwarding)
# to a Node `ws` client that counts the events (live_client.mjs), against a Node `ws`
# server sending the same events to the same client (live_peer.mjs).
#   burst:  `seq 1000000`; throughput in lines per second (goal: at least the peer's), and
#           the share of the server's processor time spent in the kernel; then the same
#           burst to a native client (bench_live_native_client), which the server's own
#           rate is not hidden behind (the Node client is the limit at this speed)
#   sparse: one line every 10 ms; delay from writing a line to its event arriving, 99th
#           percentile (goal: below 5 ms)
# Everything listens on 127.0.0.1 only. Prints the ratio and the percentile last.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=$(dirname "$here")
build=${BUILD_DIR:-$source/build-bench}
burst_lines=${BURST_LINES:-1000000}
sparse_lines=${SPARSE_LINES:-300}
sparse_interval_ms=10

. "$here/lib.sh"
bench_need jq
command -v node >/dev/null || { echo "node is required" >&2; exit 1; }

cmake -S "$source" -B "$build" -DNORVEX_BUILD_WEB_CLIENT=OFF >/dev/null
cmake --build "$build" -j4 --target bench_live_forwarding bench_live_native_client >/dev/null
driver=$build/bench/bench_live_forwarding
native_client=$build/bench/bench_live_native_client

scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT

# ours <lines> <interval ms> <burst|sparse|native>: the client's JSON summary
ours() {
  local port token=bench-token pid
  port=$(bench_free_port)
  "$driver" "$port" "$token" "$1" "$2" >"$scratch/ours" 2>&1 &
  pid=$!
  bench_wait_for_line "$scratch/ours" "listening on http://127\.0\.0\.1:$port/" "$pid"
  if [[ $3 == native ]]; then
    "$native_client" "$port" "$token"
  else
    node "$here/live_client.mjs" "ws://127.0.0.1:$port/ws?token=$token" "http://127.0.0.1:$port" "$3"
  fi
  wait "$pid"
  grep '^cpu ' "$scratch/ours" >"$scratch/cpu-$3"
}

# peer <lines> <interval ms> <burst|sparse>: the client's JSON summary
peer() {
  local port pid
  node "$here/live_peer.mjs" "$1" "$2" >"$scratch/peer" 2>&1 &
  pid=$!
  bench_wait_for_line "$scratch/peer" '^listening [0-9]+$' "$pid"
  port=$(awk '{ print $2 }' "$scratch/peer")
  node "$here/live_client.mjs" "ws://127.0.0.1:$port/" "http://127.0.0.1:$port" "$3"
  wait "$pid"
}

ours_burst=$(ours "$burst_lines" 0 burst)
read -r _ _ burst_user _ burst_system <"$scratch/cpu-burst"
peer_burst=$(peer "$burst_lines" 0 burst)
native_burst=$(ours "$burst_lines" 0 native)
read -r _ _ native_user _ native_system <"$scratch/cpu-native"
ours_sparse=$(ours "$sparse_lines" "$sparse_interval_ms" sparse)
peer_sparse=$(peer "$sparse_lines" "$sparse_interval_ms" sparse)
echo "ours burst $ours_burst" >&2
echo "node burst $peer_burst" >&2
echo "ours native $native_burst" >&2
echo "ours sparse $ours_sparse" >&2
echo "node sparse $peer_sparse" >&2

for summary in "$ours_burst" "$peer_burst" "$native_burst"; do
  [[ $(jq -r .lines <<<"$summary") == "$burst_lines" ]] || { echo "lines lost: $summary" >&2; exit 1; }
done

field() { jq -r ".$2" <<<"$1"; }
awk -v ol="$(field "$ours_burst" lines)" -v os="$(field "$ours_burst" seconds)" \
    -v pl="$(field "$peer_burst" lines)" -v ps="$(field "$peer_burst" seconds)" \
    -v o50="$(field "$ours_sparse" p50_ms)" -v o99="$(field "$ours_sparse" p99_ms)" \
    -v omax="$(field "$ours_sparse" max_ms)" -v p99="$(field "$peer_sparse" p99_ms)" \
    -v interval="$sparse_interval_ms" -v user="$burst_user" -v kernel="$burst_system" \
    -v nl="$(field "$native_burst" lines)" -v ns="$(field "$native_burst" seconds)" \
    -v nuser="$native_user" -v nkernel="$native_system" 'BEGIN {
  printf "burst: norvex-setup %.0f lines/s, node ws %.0f lines/s (both to the Node client)\n", ol / os, pl / ps
  printf "burst: norvex-setup used %.2f s user and %.2f s system time (%.0f %% in the kernel)\n",
         user, kernel, 100 * kernel / (user + kernel)
  printf "burst to a native client: norvex-setup %.0f lines/s, %.2f s user and %.2f s system time (%.0f %% in the kernel)\n",
         nl / ns, nuser, nkernel, 100 * nkernel / (nuser + nkernel)
  printf "sparse (one line every %d ms): norvex-setup p50 %.2f ms, p99 %.2f ms, max %.2f ms; node ws p99 %.2f ms\n",
         interval, o50, o99, omax, p99
  printf "throughput ratio norvex-setup / node ws: %.2f (goal: at least 1); sparse p99 %.2f ms (goal: below 5 ms)\n",
         (ol / os) / (pl / ps), o99
}'
