#!/usr/bin/env bash
# The web client under a long log (root): the real norvex-setup web wizard, not a dry run,
# on a stand-in Debian 12 host in a private mount namespace (tests/e2e/standin/lib.sh),
# whose first package install prints LOG_LINES lines of 64 bytes (default "10000 100000
# 1000000", one run each) at full speed (awk); headless Chromium (bench/web_client.mjs
# long-log) runs the installation through the real server and the page is measured during
# the whole stream: round trips, clicks, its DOM and its memory; at the end of the stream its
# JS heap after a garbage collection and the renderer's resident size, then the copied log
# (the server's complete log) is checked. The reference: a minimal page keeping the last
# 2,000 lines of the same stream from a Node WebSocket server (web_client.mjs
# ring-reference), measured the same way. Everything listens on 127.0.0.1 only. Goals:
# round trip under 100 ms at the 99th percentile, the document under 5000 nodes, every line
# in the copied log, and the JS heap after a collection grows by less than 4 MiB from the
# fewest to the most lines. Prints the figures and the goals last.
#
# BUILD_DIR (default build-bench) is configured and built, with the web client, unless
# NORVEX_SETUP names a binary to measure.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=$(dirname "$here")
build=${BUILD_DIR:-$source/build-bench}
line_counts=${LOG_LINES:-10000 100000 1000000}
round_trip_goal_ms=100
node_goal=5000
heap_growth_goal_mib=4

. "$here/lib.sh"
[[ $(id -u) == 0 ]] || { echo "run as root: the wizard runs for real on a stand-in host in a private mount namespace" >&2; exit 1; }
if [[ ${STANDIN_IN_NAMESPACE:-} != 1 ]]; then
  bench_need jq
  command -v node >/dev/null || { echo "node is required" >&2; exit 1; }
  command -v chromium >/dev/null || { echo "chromium is required (apt-get install chromium)" >&2; exit 1; }
  [[ -d $source/tests/e2e/node_modules/playwright-core ]] ||
    { echo "playwright-core is missing: (cd tests/e2e && npm ci)" >&2; exit 1; }
  bench_build_setup "$source" "$build" -DNORVEX_BUILD_WEB_CLIENT=ON
  NORVEX_SETUP=$(realpath "$NORVEX_SETUP")
  export NORVEX_SETUP
fi

# shellcheck source=../tests/e2e/standin/lib.sh
source "$source/tests/e2e/standin/lib.sh"
standin_enter_namespace "$@"
standin_host debian-12 apt
# standin_host removes its scratch directory on exit; bench_scratch's trap replaces that one.
bench_scratch
trap 'bench_cleanup; standin_remove_scratch' EXIT

# One installation whose first package install prints <count> lines; its JSON figures in
# $scratch/result.<count>.
measure() {
  local count=$1 port url
  : >"$STANDIN_DIR/rules"
  standin_rule 0 'apt-get * install -y postgresql *' '' \
    "/usr/bin/awk -v n=$count 'BEGIN { pad = sprintf(\"%41s\", \"\"); gsub(/ /, \"x\", pad); for (i = 1; i <= n; i++) printf \"package line %09d %s\\n\", i, pad }'"
  rm -f /etc/norvex/norvex-dir.d/console/admin.conf /var/lib/norvex/.catalog-initialized
  port=$(bench_free_port)
  env -i PATH="$STANDIN_DIR/bin" STANDIN_DIR="$STANDIN_DIR" LANG=C.UTF-8 \
    "$NORVEX_SETUP" --no-browser --port "$port" >"$scratch/wizard" 2>"$scratch/wizard.err" </dev/null &
  pids+=($!)
  bench_wait_for_line "$scratch/wizard" "listening on http://127\.0\.0\.1:$port/" "${pids[-1]}"
  url=$(sed -n 's/^Open this URL in your browser: \(.*\)$/\1/p' "$scratch/wizard")
  node "$here/web_client.mjs" long-log "$url" "$count" >"$scratch/result.$count"
  # The page closed the wizard.
  wait "${pids[-1]}"
  node "$here/web_client.mjs" ring-reference "$count" >"$scratch/reference.$count"
}

for count in $line_counts; do
  measure "$count"
done

for count in $line_counts; do
  result=$(<"$scratch/result.$count")
  jq -c '.samples[]' <<<"$result" | sed 's/^/  sample /' >&2
  jq -r --argjson rt "$round_trip_goal_ms" --argjson ng "$node_goal" '
    "\(.lines) lines: installation \(.run_s) s (\(.lines_per_s) lines/s); round trip p50 \(.round_trip_p50_ms) ms, p99 \(.round_trip_p99_ms) ms, max \(.round_trip_max_ms) ms (\(.round_trips) round trips)",
    "  clicks (\(.clicks)): input delay p99 \(.click_delay_p99_ms) ms, to the next frame p50 \(.click_next_frame_p50_ms) ms, p99 \(.click_next_frame_p99_ms) ms; long tasks \(.long_tasks), longest \(.long_task_max_ms) ms",
    "  document nodes max \(.document_nodes_max), live nodes max \(.live_nodes_max)",
    "  JS heap MiB: before \(.js_heap_mib.before), max \(.js_heap_mib.max), end \(.js_heap_mib.end), after GC \(.js_heap_mib.after_gc); renderer RSS MiB: before \(.renderer_rss_mib.before), max \(.renderer_rss_mib.max), end \(.renderer_rss_mib.end), after GC \(.renderer_rss_mib.after_gc)",
    "  after the stream and a garbage collection: JS heap \(.settled_js_heap_mib) MiB, renderer RSS \(.settled_renderer_rss_mib) MiB",
    "  copied log: \(.copied_bytes) characters in \(.copy_ms) ms, \(.copied_stream_lines) stream lines in order, \(.unexpected_stream_lines) unexpected",
    "  goals: round trip p99 \(.round_trip_p99_ms) ms < \($rt) ms: \(if .round_trip_p99_ms < $rt then "met" else "MISSED" end); document nodes \(.document_nodes_max) < \($ng): \(if .document_nodes_max < $ng then "met" else "MISSED" end); every line copied: \(if .every_line_copied then "met" else "MISSED" end)"
  ' <<<"$result"
  jq -r '"  reference page (last 2000 lines): stream \(.run_s) s; after a garbage collection JS heap \(.settled_js_heap_mib) MiB, renderer RSS \(.settled_renderer_rss_mib) MiB"' \
    <"$scratch/reference.$count"
done

fewest=${line_counts%% *}
most=${line_counts##* }
jq -rn --slurpfile a "$scratch/result.$fewest" --slurpfile b "$scratch/result.$most" \
  --slurpfile ra "$scratch/reference.$fewest" --slurpfile rb "$scratch/reference.$most" \
  --argjson goal "$heap_growth_goal_mib" --arg fewest "$fewest" --arg most "$most" '
  ($b[0].settled_js_heap_mib - $a[0].settled_js_heap_mib) as $grown |
  ($rb[0].settled_js_heap_mib - $ra[0].settled_js_heap_mib) as $ref |
  "JS heap after a collection, \($fewest) to \($most) lines: norvex-setup page +\($grown * 10 | round / 10) MiB, reference page +\($ref * 10 | round / 10) MiB; goal +\($grown * 10 | round / 10) MiB < \($goal) MiB: \(if $grown < $goal then "met" else "MISSED" end)"'
