#!/usr/bin/env bash
# Wall time of a real unattended install of the release executable on a freshly booted
# Debian 12 host (the real-host test fixtures of tests/real), and how it splits between the
# package manager (apt-get with dpkg), the other commands the program runs, and the
# program itself (the time when none of its commands runs). Goal: the program's own share
# under 1 % of the run.
#
# The kernel's fork, exec and exit trace points (perf record, system-wide) give the start
# and end of the program and of each command it starts, to the microsecond, without
# slowing the program down; real_install_split.py reads them.
#
# Runs as root. NORVEX_SETUP names the executable to measure; otherwise scripts/release.sh
# builds it. The Debian 12 root is built on first use and cached (tests/real/build_image.sh;
# NORVEX_REAL_CACHE overrides the cache directory).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=$(dirname "$here")
if [[ -z ${NORVEX_SETUP:-} ]]; then
  NORVEX_SETUP=$(bash "$source/scripts/release.sh")
fi
export NORVEX_SETUP

# shellcheck source=tests/real/lib.sh
source "$source/tests/real/lib.sh"
real_enter_namespace "$@"
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
bench_need perf
set +e
readonly PERF_START_SECONDS=30

real_boot bookworm
# shellcheck disable=SC2119  # no community helper
real_serve_repository

perf record -q -a -e sched:sched_process_fork -e sched:sched_process_exec \
  -e sched:sched_process_exit -o "$REAL_DIR/perf.data" >"$REAL_DIR/perf.log" 2>&1 &
perf=$!
REAL_SERVER_PIDS+=("$perf")
# perf opens its events before it writes the file's header.
waited=0
until [[ -s $REAL_DIR/perf.data ]]; do
  kill -0 "$perf" 2>/dev/null || { cat "$REAL_DIR/perf.log" >&2; real_fail "perf record ended"; }
  ((waited < PERF_START_SECONDS * 10)) || real_fail "perf record did not start"
  sleep 0.1
  waited=$((waited + 1))
done
sleep 1

real_in /usr/local/sbin/norvex-setup --unattended --override-repo-url "$REAL_REPOSITORY_URL" \
  </dev/null >"$REAL_DIR/out" 2>"$REAL_DIR/err" &
runner=$!
real_wait "$runner" "$REAL_INSTALL_SECONDS" || real_fail "the installation did not end"
((status == 0)) || real_fail "the installation failed with exit status $status"
kill -INT "$perf"
wait "$perf"
perf script -i "$REAL_DIR/perf.data" -F pid,tid,time,event,trace 2>/dev/null |
  python3 "$here/real_install_split.py" "$runner" /usr/local/sbin/norvex-setup
