#!/usr/bin/env bash
# Static files: wrk with 16 connections on GET / of the web wizard (under --dry), against
# Debian's nginx serving the same gzip bytes with the same headers, closing every
# connection after its response as the wizard does. Both listen on 127.0.0.1 only.
# Prints the requests-per-second ratio last (goal: at least 0.5, with no failed request).
#
# BUILD_DIR (default build-bench) is configured and built unless NORVEX_SETUP names a
# binary to measure. DURATION (default 10s) is wrk's run time per server.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=$(dirname "$here")
build=${BUILD_DIR:-$source/build-bench}
duration=${DURATION:-10s}
connections=16

. "$here/lib.sh"
bench_need wrk nginx curl
command -v node >/dev/null || { echo "node is required" >&2; exit 1; }

bench_build_setup "$source" "$build"

bench_scratch
chmod 0755 "$scratch"  # nginx's workers read the page as nobody

# Runs wrk and prints "<requests per second> <failed requests>".
measure() {
  local url=$1 report
  report=$(wrk -t4 -c"$connections" -d"$duration" "$url")
  echo "$report" >&2
  awk '
    /^Requests\/sec:/ { rps = $2 }
    /Non-2xx or 3xx responses:/ { failed += $NF }
    /Socket errors:/ { gsub(",", ""); failed += $4 + $6 + $8 + $10 }
    END { printf "%s %d\n", rps, failed }' <<<"$report"
}

# --- the wizard ---------------------------------------------------------------------------
bench_start_wizard "$NORVEX_SETUP"
port=$wizard_port

curl -sS -D "$scratch/headers" -o "$scratch/index.html.gz" "http://127.0.0.1:$port/"
grep -qi '^Content-Encoding: gzip' "$scratch/headers" || { echo "GET / is not gzip" >&2; exit 1; }
content_type=$(sed -n 's/^Content-Type: *\([^\r]*\)\r\{0,1\}$/\1/Ip' "$scratch/headers")
read -r ours ours_failed < <(measure "http://127.0.0.1:$port/")

# --- nginx, same bytes and headers ------------------------------------------------------
nginx_port=$(bench_free_port)
mkdir -p "$scratch/nginx"
cat >"$scratch/nginx/nginx.conf" <<EOF
worker_processes auto;
user nobody nogroup;
daemon off;
pid $scratch/nginx/nginx.pid;
error_log $scratch/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $scratch/nginx/body;
  proxy_temp_path $scratch/nginx/proxy;
  fastcgi_temp_path $scratch/nginx/fastcgi;
  uwsgi_temp_path $scratch/nginx/uwsgi;
  scgi_temp_path $scratch/nginx/scgi;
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
EOF
nginx -p "$scratch/nginx" -c "$scratch/nginx/nginx.conf" 2>"$scratch/nginx/stderr" &
pids+=($!)
until curl -s -o /dev/null "http://127.0.0.1:$nginx_port/"; do
  kill -0 "${pids[-1]}" 2>/dev/null || { cat "$scratch/nginx/stderr" "$scratch/nginx/error.log" >&2; exit 1; }
  sleep 0.05
done
cmp -s <(curl -s "http://127.0.0.1:$nginx_port/") "$scratch/index.html.gz" ||
  { echo "nginx does not serve the same bytes" >&2; exit 1; }
read -r peer peer_failed < <(measure "http://127.0.0.1:$nginx_port/")

awk -v o="$ours" -v of="$ours_failed" -v p="$peer" -v pf="$peer_failed" -v c="$connections" \
    -v size="$(stat -c %s "$scratch/index.html.gz")" 'BEGIN {
  printf "GET / (%d gzip bytes), %d connections: norvex-setup %.0f req/s (%d failed), nginx %.0f req/s (%d failed)\n",
         size, c, o, of, p, pf
  printf "norvex-setup / nginx requests per second: %.2f (goal: at least 0.5, no failed request)\n", o / p
}'
