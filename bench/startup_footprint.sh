#!/usr/bin/env bash
# Start-up and footprint of norvex-setup on a stand-in Debian 12 host:
#   - the whole `--dry --unattended` run and `--help` (hyperfine), against the start of a
#     process that does nothing (/bin/true) in the same run;
#   - resident memory of the idle web wizard and with 64 open sessions, against a Node `ws`
#     server (bench/ws_peer.mjs) under the same 64 sessions (bench/sessions.mjs).
# Goals: the dry unattended run under 20 ms; idle under 8 MiB; 64 sessions under 64 MiB.
#
# Runs as root: it enters a private mount namespace and binds the stand-in os-release over
# /etc/os-release there. BUILD_DIR (default build-bench) is configured and built unless
# NORVEX_SETUP names a binary to measure. Everything listens on 127.0.0.1 only.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=$(dirname "$here")
build=${BUILD_DIR:-$source/build-bench}
sessions=64

if [[ ${BENCH_IN_NAMESPACE:-} != 1 ]]; then
  exec unshare --mount --propagation private env BENCH_IN_NAMESPACE=1 bash "$0" "$@"
fi
mount --bind "$source/tests/e2e/standin/os-release/debian-12" /etc/os-release

. "$here/lib.sh"
bench_need hyperfine jq
command -v node >/dev/null || { echo "node is required" >&2; exit 1; }

bench_build_setup "$source" "$build"
bin=$NORVEX_SETUP

bench_scratch

# --- start-up ---------------------------------------------------------------------------
"$bin" --dry --unattended >/dev/null </dev/null || {
  echo "norvex-setup --dry --unattended failed on the stand-in host" >&2
  exit 1
}
hyperfine --style basic -N --warmup 5 --runs "${RUNS:-50}" --export-json "$scratch/startup.json" \
  -n dry-unattended "$bin --dry --unattended" \
  -n help "$bin --help" \
  -n true "/bin/true" >&2
mean_ms() { jq -r --arg name "$1" '.results[] | select(.command == $name) | .mean * 1000' "$scratch/startup.json"; }
dry=$(mean_ms dry-unattended)
help=$(mean_ms help)
floor=$(mean_ms true)

# --- footprint --------------------------------------------------------------------------
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# Opens the sessions, waits until each has answered once, measures pid, closes them.
measure_with_sessions() {
  local url=$1 origin=$2 pid=$3 line
  coproc LOAD { node "$here/sessions.mjs" "$url" "$origin" "$sessions"; }
  read -r line <&"${LOAD[0]}"
  [[ $line == ready ]] || { echo "sessions did not open: $line" >&2; exit 1; }
  rss_kib "$pid"
  eval "exec ${LOAD[1]}>&-"
  wait "$LOAD_PID" || true
}

bench_start_wizard "$bin"
wizard=$wizard_pid
port=$wizard_port
token=${wizard_url#*token=}
ours_idle=$(rss_kib "$wizard")
ours_loaded=$(measure_with_sessions "ws://127.0.0.1:$port/ws?token=$token" "http://127.0.0.1:$port" "$wizard")

node "$here/ws_peer.mjs" >"$scratch/peer" 2>"$scratch/peer.err" </dev/null &
peer=$!
pids+=("$peer")
bench_wait_for_line "$scratch/peer" '^listening [0-9]+$' "$peer"
peer_port=$(awk '{ print $2 }' "$scratch/peer")
peer_idle=$(rss_kib "$peer")
peer_loaded=$(measure_with_sessions "ws://127.0.0.1:$peer_port/" "http://127.0.0.1:$peer_port" "$peer")

awk -v dry="$dry" -v help="$help" -v floor="$floor" \
    -v oi="$ours_idle" -v ol="$ours_loaded" -v pi="$peer_idle" -v pl="$peer_loaded" -v n="$sessions" 'BEGIN {
  printf "start-up: --dry --unattended %.2f ms, --help %.2f ms, /bin/true %.2f ms\n", dry, help, floor
  printf "resident: idle %.1f MiB (node ws %.1f MiB), %d sessions %.1f MiB (node ws %.1f MiB)\n",
         oi / 1024, pi / 1024, n, ol / 1024, pl / 1024
  printf "ratios to the peers: dry run / true %.1f, idle / node ws %.2f, %d sessions / node ws %.2f\n",
         dry / floor, oi / pi, n, ol / pl
  printf "goals: dry run %.2f ms < 20 ms: %s; idle %.1f MiB < 8 MiB: %s; %d sessions %.1f MiB < 64 MiB: %s\n",
         dry, dry < 20 ? "met" : "MISSED", oi / 1024, oi < 8192 ? "met" : "MISSED",
         n, ol / 1024, ol < 65536 ? "met" : "MISSED"
}'
