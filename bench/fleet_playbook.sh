#!/usr/bin/env bash
# Wall time of the example playbook (deploy/ansible/site.yml with the role norvex_server)
# setting up three freshly booted hosts at once (Debian 11, 12 and 13, on the private
# network of tests/real/fleet_lib.sh), against each of those hosts set up alone; and the
# CPU time of norvex-setup itself (not of the commands it runs) as a share of all the CPU
# time of the run: the hosts' (every process of their PID namespaces) and
# ansible-playbook's with its ssh clients.
# Goal: three at once take at most 1.5 times the slowest host alone.
#
# Runs as root. NORVEX_SETUP names the executable; otherwise scripts/release.sh builds it.
# The roots are built on first use and cached (tests/real/build_image.sh).
#   bench/fleet_playbook.sh             the four runs and the figures
#   bench/fleet_playbook.sh SUITE...    one run on those hosts; prints its figures as
#                                       "wall program_cpu hosts_cpu controller_cpu hosts"
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=$(dirname "$here")
readonly suites=(bullseye bookworm trixie)

if (($# == 0)); then
  # shellcheck source=bench/lib.sh
  source "$here/lib.sh"
  bench_need bc python3
  if [[ -z ${NORVEX_SETUP:-} ]]; then
    NORVEX_SETUP=$(bash "$source/scripts/release.sh")
  fi
  export NORVEX_SETUP
  declare -A figures=()
  for run in "${suites[@]}" "${suites[*]}"; do
    # shellcheck disable=SC2086  # the run's suites as words
    figures[$run]=$(bash "$0" $run | tail -n 1)
  done
  printf '%-26s %8s %13s %10s %15s %6s\n' hosts wall program_cpu hosts_cpu controller_cpu share
  slowest=0
  for run in "${suites[@]}" "${suites[*]}"; do
    read -r wall program hosts controller _ <<<"${figures[$run]}"
    share=$(echo "scale=3; 100 * $program / ($hosts + $controller)" | bc)
    printf '%-26s %7.1fs %12.2fs %9.1fs %14.1fs %5.2f%%\n' "$run" "$wall" "$program" "$hosts" "$controller" "$share"
    [[ $run == *' '* ]] || slowest=$(echo "if ($wall > $slowest) $wall else $slowest" | bc)
  done
  read -r wall _ <<<"${figures[${suites[*]}]}"
  echo "three at once / slowest alone: $(echo "scale=2; $wall / $slowest" | bc) (goal: at most 1.5)"
  exit 0
fi

# shellcheck source=tests/real/lib.sh
source "$source/tests/real/lib.sh"
real_enter_namespace "$@"
# shellcheck source=tests/real/fleet_lib.sh
source "$source/tests/real/fleet_lib.sh"
set +e

# The user and system time of this shell's waited-for children, in seconds ("times" in
# this shell itself: a subshell has children of its own).
children_cpu() {
  times >"$FLEET_DIR/times"
  tail -n 1 "$FLEET_DIR/times" | sed 's/[ms]/ /g' | awk '{print $1 * 60 + $2 + $3 * 60 + $4}'
}

fleet_boot "$@"
leaders=()
for host in "${FLEET_HOSTS[@]}"; do leaders+=("${FLEET_LEADER[$host]}"); done
python3 "$here/fleet_cpu_sampler.py" "${leaders[@]}" >"$FLEET_DIR/cpu" &
sampler=$!
REAL_SERVER_PIDS+=("$sampler")
children_cpu >"$FLEET_DIR/before"
start=$(date +%s.%N)
# shellcheck disable=SC2119  # no more ansible-playbook arguments
fleet_playbook
end=$(date +%s.%N)
children_cpu >"$FLEET_DIR/after"
kill -TERM "$sampler"
wait "$sampler"
((status == 0)) || fleet_fail "ansible-playbook exit status $status"
for host in "${FLEET_HOSTS[@]}"; do
  [[ $(fleet_stat "$host" failures) == 0 ]] || fleet_fail "$host was not set up"
done
# Where the time went, task by task (on standard error).
jq -r '.plays[].tasks[] | "\(.task.name): \(((.task.duration.end | sub("\\.[0-9]+Z$"; "Z") | fromdate)
  - (.task.duration.start | sub("\\.[0-9]+Z$"; "Z") | fromdate))) s"' "$FLEET_DIR/playbook.json" >&2
read -r program hosts_cpu _ <"$FLEET_DIR/cpu"
echo "$(echo "$end - $start" | bc) $program $hosts_cpu $(echo "$(cat "$FLEET_DIR/after") - $(cat "$FLEET_DIR/before")" | bc) $*"
