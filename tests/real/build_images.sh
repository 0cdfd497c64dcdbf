#!/usr/bin/env bash
# Builds (or finds in the cache) the roots of every suite the real-host tests boot, all at
# once, and fails when any of them fails. See build_image.sh.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
logs=$(mktemp -d /tmp/norvex-real-images.XXXXXX)
trap 'rm -rf "$logs"' EXIT
pids=()
for suite in "$@"; do
  bash "$here/build_image.sh" "$suite" >"$logs/$suite.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  suite=${*:i+1:1}
  if wait "${pids[$i]}"; then
    echo "$suite: $(tail -n 1 "$logs/$suite.log")"
  else
    echo "$suite: building the root failed:" >&2
    grep -v '^Attempted to remove disk file system' "$logs/$suite.log" | tail -n 40 >&2
    status=1
  fi
done
exit "$status"
