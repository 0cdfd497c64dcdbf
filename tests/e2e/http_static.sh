#!/bin/bash
# Static files, the token probe and the upgrade access checks, seen through curl.
#   http_static.sh <http_echo_server> <directory of the embedded client files>
set -u

server_binary=$1
assets_dir=$2
token=Tok3nForCurlTests0123456789abcdE
work=$(mktemp -d)
server_pid=
failures=0

cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

start_server() {
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 30000))
    "$server_binary" 127.0.0.1 "$port" "$token" >"$work/stdout" 2>"$work/stderr" &
    server_pid=$!
    for _ in $(seq 100); do
      if grep -q "listening on" "$work/stdout"; then return 0; fi
      if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
      sleep 0.05
    done
    wait "$server_pid" 2>/dev/null
    server_pid=
  done
  echo "http_echo_server did not start: $(cat "$work/stderr")"
  exit 1
}

base() { echo "http://127.0.0.1:$port"; }

# fetch <name> <curl arguments...>: head to $work/<name>.head, body to $work/<name>.body
fetch() {
  local name=$1
  shift
  curl -sS --max-time 20 -D "$work/$name.head" -o "$work/$name.body" "$@" ||
    fail "$name: curl failed"
  tr -d '\r' <"$work/$name.head" >"$work/$name.lines"
}

status_of() { head -n 1 "$work/$1.lines"; }

expect_header() {
  grep -qxF "$2" "$work/$1.lines" || fail "$1: no header '$2' in: $(cat "$work/$1.lines")"
}

expect_status() {
  [ "$(status_of "$1")" = "$2" ] || fail "$1: status '$(status_of "$1")', wanted '$2'"
}

expect_forbidden() {
  expect_status "$1" "HTTP/1.1 403 Forbidden"
  printf 'Forbidden\n' | cmp -s - "$work/$1.body" || fail "$1: body is not 'Forbidden\\n'"
}

content_type_of() {
  case "$1" in
    *.html) echo "text/html; charset=utf-8" ;;
    *.js) echo "application/javascript" ;;
    *.css) echo "text/css" ;;
    *.svg) echo "image/svg+xml" ;;
    *.png) echo "image/png" ;;
    *.woff) echo "font/woff" ;;
    *.woff2) echo "font/woff2" ;;
    *) echo "" ;;
  esac
}

start_server

# The index page: at /, at an unknown path (single-page client), and with a query
# carrying any token.
for target in / /setup/step/2 "/?token=wrong" /index.html; do
  name=index$(echo "$target" | tr -c 'a-z0-9' _)
  fetch "$name" "$(base)$target"
  expect_status "$name" "HTTP/1.1 200 OK"
  expect_header "$name" "Content-Type: text/html; charset=utf-8"
  expect_header "$name" "Content-Encoding: gzip"
  expect_header "$name" "Cache-Control: no-cache"
  expect_header "$name" "Connection: close"
  expect_header "$name" "Content-Length: $(stat -c %s "$work/$name.body")"
  gzip -dc <"$work/$name.body" | cmp -s - "$assets_dir/index.html" ||
    fail "$name: the body does not decompress to index.html"
done

# HEAD: the headers GET would get (that no body follows is checked with raw sockets).
fetch index_get "$(base)/"
fetch index_head --head "$(base)/"
expect_status index_head "HTTP/1.1 200 OK"
cmp -s "$work/index_get.lines" "$work/index_head.lines" ||
  fail "index_head: headers differ from GET's: $(cat "$work/index_head.lines")"

# Methods other than GET and HEAD.
for method in POST PUT DELETE OPTIONS; do
  fetch "method_$method" -X "$method" "$(base)/"
  expect_status "method_$method" "HTTP/1.1 405 Method Not Allowed"
  expect_header "method_$method" "Allow: GET, HEAD"
done

# Host names: only the loopback interface's, with any port, while listening on loopback.
for host in localhost "localhost:1" "LOCALHOST:$port" "127.0.0.1" "127.1.2.3:8080" "[::1]:$port"; do
  name=host_ok$(echo "$host" | tr -c 'a-zA-Z0-9' _)
  fetch "$name" -H "Host: $host" "$(base)/"
  expect_status "$name" "HTTP/1.1 200 OK"
done
for host in "evil.example:$port" "evil.example" "localhost.evil.example" "127.0.0.1.evil.example" \
  "128.0.0.1:$port" "[::2]:$port" "localhost:x" "0x7f000001"; do
  name=host_bad$(echo "$host" | tr -c 'a-zA-Z0-9' _)
  fetch "$name" -H "Host: $host" "$(base)/"
  expect_forbidden "$name"
done

# Every file of the client is served as stored, with its content type; curl's own
# decoding must agree with gzip's.
while IFS= read -r -d '' file; do
  path=/${file#"$assets_dir"/}
  name=asset$(echo "$path" | tr -c 'a-zA-Z0-9' _)
  fetch "$name" --compressed "$(base)$path"
  expect_status "$name" "HTTP/1.1 200 OK"
  type=$(content_type_of "$path")
  [ -n "$type" ] && expect_header "$name" "Content-Type: $type"
  cmp -s "$file" "$work/$name.body" || fail "$name: decoded body differs from $file"
done < <(find "$assets_dir" -type f -print0)

# The token probe on /ws.
encoded_token=$(printf '%s' "$token" | sed 's/T/%54/; s/o/%6f/')
for query in "token=$token" "x=1&token=bad&token=$token" "token=$encoded_token"; do
  name=probe_ok$(echo "$query" | tr -c 'a-zA-Z0-9' _)
  fetch "$name" "$(base)/ws?$query"
  expect_status "$name" "HTTP/1.1 200 OK"
  expect_header "$name" "Cache-Control: no-store"
  expect_header "$name" "Content-Length: 0"
done
for query in "" "?token=bad" "?token=${token}x" "?Token=$token" "?token=${token:0:31}"; do
  name=probe_bad$(echo "$query" | tr -c 'a-zA-Z0-9' _)
  fetch "$name" "$(base)/ws$query"
  expect_forbidden "$name"
done

# Upgrade requests. curl cannot speak WebSocket; a request that passes the checks gets
# the 101 and the echo session, which curl waits out until --max-time.
upgrade() {
  local name=$1 target=$2
  shift 2
  curl -sS --max-time 2 -D "$work/$name.head" -o "$work/$name.body" \
    -H "Upgrade: websocket" -H "Connection: Upgrade" -H "Sec-WebSocket-Version: 13" \
    -H "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==" "$@" "$(base)$target" 2>/dev/null
  tr -d '\r' <"$work/$name.head" >"$work/$name.lines"
}
good_origin="Origin: http://127.0.0.1:$port"

upgrade up_ok "/ws?token=$token" -H "$good_origin"
expect_status up_ok "HTTP/1.1 101 Switching Protocols"
expect_header up_ok "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="

upgrade up_other_path "/ws/?token=$token" -H "$good_origin"
expect_forbidden up_other_path
upgrade up_root "/?token=$token" -H "$good_origin"
expect_forbidden up_root
upgrade up_bad_token "/ws?token=bad" -H "$good_origin"
expect_forbidden up_bad_token
upgrade up_other_host "/ws?token=$token" -H "Origin: http://10.0.0.5:$port"
expect_forbidden up_other_host
upgrade up_upper_scheme "/ws?token=$token" -H "Origin: HTTP://127.0.0.1:$port"
expect_forbidden up_upper_scheme
upgrade up_https "/ws?token=$token" -H "Origin: https://127.0.0.1:$port"
expect_forbidden up_https
upgrade up_trailing_slash "/ws?token=$token" -H "$good_origin/"
expect_forbidden up_trailing_slash
upgrade up_no_origin "/ws?token=$token"
expect_forbidden up_no_origin
upgrade up_no_host "/ws?token=$token" -H "$good_origin" -H "Host:"
expect_status up_no_host "HTTP/1.1 400 Bad Request"
# A name that is not the loopback interface (DNS rebinding), with a matching Origin.
upgrade up_foreign_host "/ws?token=$token" -H "Origin: http://evil.example:$port" \
  -H "Host: evil.example:$port"
expect_forbidden up_foreign_host
# Any loopback name and any port (a forwarded port changes it).
upgrade up_localhost "/ws?token=$token" -H "Origin: http://localhost:8080" -H "Host: localhost:8080"
expect_status up_localhost "HTTP/1.1 101 Switching Protocols"

# The server is still serving after all of the above, and logged no failure for the
# refused requests.
fetch after "$(base)/"
expect_status after "HTTP/1.1 200 OK"
if grep -v "connection closed by peer" "$work/stderr" | grep -q .; then
  fail "unexpected log lines: $(cat "$work/stderr")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all static and access checks passed"
