#!/bin/bash
# norvex-setup's web wizard on a port another process already listens on: the bind
# failure is reported by main as "Fatal: ..." with exit status 1.
#   http_main_port.sh <norvex-setup> <http_echo_server>
set -u

program=$1
holder_binary=$2
work=$(mktemp -d)
holder_pid=

cleanup() {
  if [ -n "$holder_pid" ]; then kill "$holder_pid" 2>/dev/null; wait "$holder_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 30000))
  "$holder_binary" 127.0.0.1 "$port" unused-token >"$work/holder" 2>&1 &
  holder_pid=$!
  for _ in $(seq 100); do
    grep -q "listening on" "$work/holder" && break 2
    kill -0 "$holder_pid" 2>/dev/null || break
    sleep 0.05
  done
  wait "$holder_pid" 2>/dev/null
  holder_pid=
done
[ -n "$holder_pid" ] || { echo "could not hold a port"; exit 1; }

timeout 30 "$program" --dry --no-browser --port "$port" >"$work/stdout" 2>"$work/stderr"
status=$?

failed=0
if [ "$status" -ne 1 ]; then
  echo "FAIL: exit status $status, wanted 1"
  failed=1
fi
expected="Fatal: could not bind to any address for 127.0.0.1:$port"
if ! grep -qxF "$expected" "$work/stderr"; then
  echo "FAIL: no line '$expected' on standard error"
  failed=1
fi
if grep -q "listening on" "$work/stdout"; then
  echo "FAIL: the start-up line was printed"
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "--- stdout"; cat "$work/stdout"; echo "--- stderr"; cat "$work/stderr"
  exit 1
fi
echo "port in use reported as: $expected"
