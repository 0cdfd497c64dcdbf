#!/usr/bin/env bash
# The web client: its gzipped sizes and the time to its first rendered screen.
#   sizes:        every file of the build's web-dist as the wizard (`--dry --no-browser`)
#                 sends it (curl --compressed, size_download), and what a browser loading
#                 the page receives (Resource Timing);
#   first screen: headless Chromium (Debian's, via playwright-core from tests/e2e) opens
#                 the printed URL with its token; navigation start to the paint of the
#                 welcome title, and FCP, median over LOADS (default 10) fresh page loads
#                 (bench/web_client.mjs);
# against a trivial Node http server sending the same gzip files with the same headers
# (bench/web_client_peer.mjs), loaded in alternation with the wizard. Everything listens
# on 127.0.0.1 only. Goals: script under 40 KB gzipped, everything the page loads under
# 300 KB, first screen under 500 ms. Prints the ratio and the goals last.
#
# BUILD_DIR (default build-bench) is configured and built, with the web client, unless
# NORVEX_SETUP names a binary to measure; WEB_DIST (default <build>/web-dist) must then
# hold the client that binary embeds.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=$(dirname "$here")
build=${BUILD_DIR:-$source/build-bench}
loads=${LOADS:-10}
script_goal=$((40 * 1024))
page_goal=$((300 * 1024))
first_screen_goal_ms=500

. "$here/lib.sh"
bench_need jq curl
command -v node >/dev/null || { echo "node is required" >&2; exit 1; }
command -v chromium >/dev/null || { echo "chromium is required (apt-get install chromium)" >&2; exit 1; }
[[ -d $source/tests/e2e/node_modules/playwright-core ]] ||
  { echo "playwright-core is missing: (cd tests/e2e && npm ci)" >&2; exit 1; }

bench_build_setup "$source" "$build" -DNORVEX_BUILD_WEB_CLIENT=ON
dist=${WEB_DIST:-$build/web-dist}
[[ -f $dist/index.html ]] || { echo "no built web client in $dist" >&2; exit 1; }

bench_scratch

# --- the wizard and the peer ------------------------------------------------------------
bench_start_wizard "$NORVEX_SETUP"
port=$wizard_port
url=$wizard_url

node "$here/web_client_peer.mjs" "$dist" >"$scratch/peer" 2>"$scratch/peer.err" </dev/null &
pids+=($!)
bench_wait_for_line "$scratch/peer" '^listening [0-9]+$' "${pids[-1]}"
peer_port=$(awk '{ print $2 }' "$scratch/peer")

# --- sizes as sent ----------------------------------------------------------------------
# Both servers must send the same bytes for every file, or the comparison means nothing.
script_bytes=0
dist_bytes=0
echo "gzip bytes sent by norvex-setup (raw bytes in web-dist):"
while IFS= read -r file; do
  path=/${file#"$dist"/}
  [[ $path == /index.html ]] && path=/
  sent=$(curl -sS --compressed -o "$scratch/ours.body" -w '%{size_download}' "http://127.0.0.1:$port$path")
  cmp -s "$scratch/ours.body" "$file" || { echo "norvex-setup sends other content for $path" >&2; exit 1; }
  # Without --compressed both send their gzip bytes as stored.
  cmp -s <(curl -sS "http://127.0.0.1:$port$path") <(curl -sS "http://127.0.0.1:$peer_port$path") ||
    { echo "the peer sends other gzip bytes for $path" >&2; exit 1; }
  printf '  %-40s %7d  (%d)\n' "$path" "$sent" "$(stat -c %s "$file")"
  dist_bytes=$((dist_bytes + sent))
  [[ $path == *.js ]] && script_bytes=$((script_bytes + sent))
done < <(echo "$dist/index.html"; find "$dist" -type f ! -path "$dist/index.html" | LC_ALL=C sort)

# --- first screen -----------------------------------------------------------------------
summary=$(node "$here/web_client.mjs" "$loads" "norvex-setup=$url" "node=http://127.0.0.1:$peer_port/?token=peer")
jq -c 'to_entries[] | {server: .key, title_ms: .value.title_ms, fcp_ms: .value.fcp_ms}' <<<"$summary" >&2
echo "page loads (gzip bytes per response, norvex-setup):"
jq -r '.["norvex-setup"].loaded | to_entries[] | "  \(.key) \(.value)"' <<<"$summary"

field() { jq -r ".[\"$1\"].$2" <<<"$summary"; }
awk -v script="$script_bytes" -v dist="$dist_bytes" -v page="$(field norvex-setup loaded_bytes)" \
    -v responses="$(jq -r '.["norvex-setup"].loaded | length' <<<"$summary")" \
    -v ot="$(field norvex-setup median_title_ms)" -v of="$(field norvex-setup median_fcp_ms)" \
    -v oa="$(field norvex-setup median_fetched_ms)" \
    -v pt="$(field node median_title_ms)" -v pf="$(field node median_fcp_ms)" \
    -v pa="$(field node median_fetched_ms)" \
    -v loads="$loads" -v sg="$script_goal" -v pg="$page_goal" -v fg="$first_screen_goal_ms" 'BEGIN {
  printf "sizes: script %d bytes gzipped, web-dist %d bytes, the page loaded %d bytes in %d responses\n",
         script, dist, page, responses
  printf "first screen, median of %d fresh loads: norvex-setup title %.1f ms, FCP %.1f ms (script and style in at %.1f ms); node http title %.1f ms, FCP %.1f ms (in at %.1f ms)\n",
         loads, ot, of, oa, pt, pf, pa
  printf "first screen ratio norvex-setup / node http: %.2f; goals: script %.1f KB < %d KB: %s; page %.1f KB < %d KB: %s; first screen %.1f ms < %d ms: %s\n",
         ot / pt, script / 1024, sg / 1024, script < sg ? "met" : "MISSED",
         page / 1024, pg / 1024, page < pg ? "met" : "MISSED", ot, fg, ot < fg ? "met" : "MISSED"
}'
