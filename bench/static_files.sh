#!/usr/bin/env bash
# Static files: wrk on GET / of the web wizard (under --dry) against Debian's nginx serving
# the same gzip bytes with the same headers, closing every connection after its response
# as the wizard does; nginx once with a worker per CPU and once with a single worker. All
# listen on 127.0.0.1 only. At 16 connections: requests per second (goal: at least half of
# nginx's with a worker per CPU, no failed request) and how busy the wizard's accept loop
# is; at 64 and 128 connections: the same ratio and the 99th percentile of the latency.
# Prints the load average before and after, since other work on the machine moves every
# figure.
#
# wrk runs with as many threads as the machine has CPUs (at most one per connection;
# WRK_THREADS overrides): with fewer, wrk itself is the limit of nginx with a worker per
# CPU, and the ratio to it looks better than it is.
#
# Needs wrk, nginx (nginx-light is enough), curl and node. BUILD_DIR (default
# build-bench) is configured and built unless NORVEX_SETUP names a binary to measure.
# DURATION (default 10s) is wrk's run time per server and load.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=$(dirname "$here")
build=${BUILD_DIR:-$source/build-bench}
duration=${DURATION:-10s}
connections=16
busy_connections=64
crowd_connections=128
wrk_threads=${WRK_THREADS:-$(nproc)}

. "$here/lib.sh"
bench_need wrk nginx curl
command -v node >/dev/null || { echo "node is required" >&2; exit 1; }

bench_build_setup "$source" "$build"

bench_scratch
chmod 0755 "$scratch"  # nginx's workers read the page as nobody

# Runs wrk and prints "<requests per second> <failed requests> <99th percentile in ms>".
#   measure <url> <connections>
measure() {
  local url=$1 report
  report=$(wrk -t"$((wrk_threads < $2 ? wrk_threads : $2))" -c"$2" -d"$duration" --latency "$url")
  echo "$report" >&2
  awk '
    function ms(text) {
      if (text ~ /us$/) return text / 1000
      if (text ~ /ms$/) return text + 0
      if (text ~ /s$/) return text * 1000
      return text
    }
    /^Requests\/sec:/ { rps = $2 }
    /Non-2xx or 3xx responses:/ { failed += $NF }
    /Socket errors:/ { gsub(",", ""); failed += $4 + $6 + $8 + $10 }
    $1 == "99%" { p99 = ms($2) }
    END { printf "%s %d %s\n", rps, failed, p99 }' <<<"$report"
}

# CPU ticks (user and system) of one thread: cpu_ticks <pid> <tid>
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/task/$2/stat"
}

# Starts nginx with the given worker_processes value on a free port, serving the wizard's
# page bytes with its headers; sets nginx_port.
#   start_nginx <workers>
start_nginx() {
  local dir=$scratch/nginx-$1
  nginx_port=$(bench_free_port)
  mkdir -p "$dir"
  cat >"$dir/nginx.conf" <<CONF
worker_processes $1;
user nobody nogroup;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  keepalive_timeout 0;
  server_tokens off;
  server {
    listen 127.0.0.1:$nginx_port;
    location = / {
      types { }
      default_type "$content_type";
      add_header Content-Encoding gzip;
      add_header Cache-Control no-cache;
      etag off;
      root $scratch;
      rewrite ^ /index.html.gz break;
    }
  }
}
CONF
  nginx -p "$dir" -c "$dir/nginx.conf" 2>"$dir/stderr" &
  pids+=($!)
  until curl -s -o /dev/null "http://127.0.0.1:$nginx_port/"; do
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$dir/stderr" "$dir/error.log" >&2; exit 1; }
    sleep 0.05
  done
  cmp -s <(curl -s "http://127.0.0.1:$nginx_port/") "$scratch/index.html.gz" ||
    { echo "nginx does not serve the same bytes" >&2; exit 1; }
}

# --- the wizard ---------------------------------------------------------------------------
bench_start_wizard "$NORVEX_SETUP"
port=$wizard_port

curl -sS -D "$scratch/headers" -o "$scratch/index.html.gz" "http://127.0.0.1:$port/"
grep -qi '^Content-Encoding: gzip' "$scratch/headers" || { echo "GET / is not gzip" >&2; exit 1; }
content_type=$(sed -n 's/^Content-Type: *\([^\r]*\)\r\{0,1\}$/\1/Ip' "$scratch/headers")

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
ticks_before=$(cpu_ticks "$wizard_pid" "$wizard_pid")
started=$(date +%s%N)
read -r ours ours_failed _ < <(measure "http://127.0.0.1:$port/" "$connections")
ticks_after=$(cpu_ticks "$wizard_pid" "$wizard_pid")
finished=$(date +%s%N)
read -r ours_busy ours_busy_failed ours_p99 < <(measure "http://127.0.0.1:$port/" "$busy_connections")
read -r ours_crowd ours_crowd_failed ours_crowd_p99 < <(measure "http://127.0.0.1:$port/" "$crowd_connections")

# --- nginx, a worker per CPU, then one worker -------------------------------------------
start_nginx auto
read -r all all_failed _ < <(measure "http://127.0.0.1:$nginx_port/" "$connections")
read -r all_busy all_busy_failed all_p99 < <(measure "http://127.0.0.1:$nginx_port/" "$busy_connections")
read -r all_crowd all_crowd_failed all_crowd_p99 < <(measure "http://127.0.0.1:$nginx_port/" "$crowd_connections")
start_nginx 1
read -r one one_failed _ < <(measure "http://127.0.0.1:$nginx_port/" "$connections")
read -r one_busy one_busy_failed one_p99 < <(measure "http://127.0.0.1:$nginx_port/" "$busy_connections")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

awk -v c="$connections" -v b="$busy_connections" -v size="$(stat -c %s "$scratch/index.html.gz")" \
    -v k="$crowd_connections" -v t="$wrk_threads" \
    -v oc="$ours_crowd" -v ocf="$ours_crowd_failed" -v ocp="$ours_crowd_p99" \
    -v ac="$all_crowd" -v acf="$all_crowd_failed" -v acp="$all_crowd_p99" \
    -v w="$(nproc)" -v lb="$load_before" -v la="$load_after" \
    -v o="$ours" -v of="$ours_failed" -v ob="$ours_busy" -v obf="$ours_busy_failed" -v op="$ours_p99" \
    -v a="$all" -v af="$all_failed" -v ab="$all_busy" -v abf="$all_busy_failed" -v ap="$all_p99" \
    -v n="$one" -v nf="$one_failed" -v nb="$one_busy" -v nbf="$one_busy_failed" -v np="$one_p99" \
    -v ticks="$((ticks_after - ticks_before))" -v hz="$(getconf CLK_TCK)" \
    -v ns="$((finished - started))" 'BEGIN {
  printf "load average before %s, after %s (%d CPUs); wrk with up to %d threads\n", lb, la, w, t
  printf "GET / (%d gzip bytes), %d connections: norvex-setup %.0f req/s (%d failed); nginx %d workers %.0f req/s (%d failed); nginx 1 worker %.0f req/s (%d failed)\n",
         size, c, o, of, w, a, af, n, nf
  printf "%d connections: norvex-setup %.0f req/s (%d failed), p99 %.2f ms; nginx %d workers %.0f req/s (%d failed), p99 %.2f ms; nginx 1 worker %.0f req/s (%d failed), p99 %.2f ms\n",
         b, ob, obf, op, w, ab, abf, ap, nb, nbf, np
  printf "%d connections: norvex-setup %.0f req/s (%d failed), p99 %.2f ms; nginx %d workers %.0f req/s (%d failed), p99 %.2f ms\n",
         k, oc, ocf, ocp, w, ac, acf, acp
  printf "norvex-setup accept loop at %d connections: %.0f %% of one CPU\n", c, 100 * ticks / hz / (ns / 1e9)
  printf "norvex-setup / nginx with %d workers: %.2f at %d connections, %.2f at %d, %.2f at %d\n",
         w, o / a, c, ob / ab, b, oc / ac, k
  printf "norvex-setup / nginx requests per second at %d connections: %.2f of %d workers, %.2f of 1 worker (goal: at least 0.5 of %d workers, no failed request)\n",
         c, o / a, w, o / n, w
}'
