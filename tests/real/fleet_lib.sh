# shellcheck shell=bash disable=SC2034  # lib.sh's variables, set for its helpers
# Several real hosts at once on a private network, managed over SSH by ansible-playbook
# with the role in deploy/ansible/. The network is the test's own: a network namespace held
# by a sleeping child of the test, a bridge in it, and each host booted by systemd-nspawn
# with a veth link on that bridge. ansible-playbook and ssh run in that namespace; the
# machine's own network is never touched. Source it after lib.sh, inside
# real_enter_namespace.
#
#   fleet_boot SUITE...       boots one host of each suite at once, named after its suite;
#                             each gets openssh-server and python3 from its local mirror,
#                             the test's SSH key, and its own stand-in Norvex repository
#                             (lib.sh); everything is torn down on exit
#   fleet_use HOST            makes HOST the host of lib.sh's helpers (real_in, ...)
#   fleet_playbook [ARG...]   runs deploy/ansible/site.yml against every host (more
#                             ansible-playbook arguments may follow: --check, --limit);
#                             sets $status; its JSON report is $FLEET_DIR/playbook.json,
#                             and every run's output is kept in $FLEET_DIR/playbooks.log
#   fleet_stat HOST FIELD     a count of the last report's recap (changed, failures, ok)
#   fleet_reported HOST       the message the role reported for HOST in the last report
#   fleet_fail MESSAGE        real_fail, with the last playbook report

FLEET_REPOSITORY=$(cd "$REAL_HOME/../.." && pwd)
readonly FLEET_REPOSITORY
readonly FLEET_SUBNET=10.77.0
readonly FLEET_BRIDGE=fleet0
# Limits of the harness's own waits.
readonly FLEET_PACKAGES_SECONDS=300
readonly FLEET_SSH_SECONDS=30
readonly FLEET_PLAYBOOK_SECONDS=900

FLEET_DIR=''
FLEET_NETNS_PID=''
FLEET_HOSTS=()
declare -A FLEET_REAL_DIR=() FLEET_NSPAWN_PID=() FLEET_LEADER=() FLEET_IMAGE=()
declare -A FLEET_ADDRESS=() FLEET_URL=()

fleet_fail() {
  if [[ -s $FLEET_DIR/playbook.json ]]; then
    echo "----- ansible-playbook" >&2
    jq -r '.plays[].tasks[] | .task.name as $task | .hosts | to_entries[] |
      select(.value.failed or .value.unreachable) | "\(.key): \($task): \(.value.msg // .value.stderr // "")"' \
      "$FLEET_DIR/playbook.json" >&2 2>/dev/null || tail -c 4000 "$FLEET_DIR/playbook.json" >&2
    cat "$FLEET_DIR/playbook.err" >&2 2>/dev/null
  fi
  real_fail "$@"
}

fleet_in_network() {
  nsenter -t "$FLEET_NETNS_PID" -n "$@"
}

fleet_use() {
  REAL_DIR=${FLEET_REAL_DIR[$1]:-}
  REAL_NSPAWN_PID=${FLEET_NSPAWN_PID[$1]:-}
  REAL_LEADER=${FLEET_LEADER[$1]:-}
  REAL_IMAGE=${FLEET_IMAGE[$1]:-}
}

fleet_teardown() {
  local host
  # Every host is asked to shut down first, so that they do so at once.
  for host in "${FLEET_HOSTS[@]}"; do
    [[ -z ${FLEET_NSPAWN_PID[$host]:-} ]] || kill -TERM "${FLEET_NSPAWN_PID[$host]}" 2>/dev/null
  done
  for host in "${FLEET_HOSTS[@]}"; do
    fleet_use "$host"
    real_teardown
    # Every host's repository server went with the first one.
    REAL_SERVER_PIDS=()
  done
  REAL_DIR=''
  if [[ -n $FLEET_NETNS_PID ]]; then
    kill "$FLEET_NETNS_PID" 2>/dev/null
    wait "$FLEET_NETNS_PID" 2>/dev/null
  fi
  [[ -z $FLEET_DIR ]] || rm -rf "$FLEET_DIR"
}

# The network namespace, its bridge (the controller's address .1) and the SSH key.
fleet_make_network() {
  FLEET_DIR=$(mktemp -d /tmp/norvex-fleet.XXXXXX)
  unshare --net sleep infinity &
  FLEET_NETNS_PID=$!
  fleet_in_network ip link set lo up || real_fail "cannot enter the test's network namespace"
  fleet_in_network ip link add "$FLEET_BRIDGE" type bridge
  fleet_in_network ip addr add "$FLEET_SUBNET.1/24" dev "$FLEET_BRIDGE"
  fleet_in_network ip link set "$FLEET_BRIDGE" up
  ssh-keygen -q -t ed25519 -N '' -C norvex-fleet-test -f "$FLEET_DIR/id_ed25519"
  : >"$FLEET_DIR/known_hosts"
}

# fleet_start HOST SUITE NUMBER: a fresh overlay of the suite's root, booted on the bridge.
fleet_start() {
  local host=$1 release=$2 number=$3 dir
  real_use_image "$release"
  dir=$(mktemp -d "/tmp/norvex-real-$release.XXXXXX")
  FLEET_REAL_DIR[$host]=$dir
  FLEET_IMAGE[$host]=$REAL_IMAGE
  FLEET_ADDRESS[$host]=$FLEET_SUBNET.$((10 + number))
  mkdir "$dir/upper" "$dir/work" "$dir/merged"
  mount -t overlay overlay \
    -o "lowerdir=$REAL_IMAGE/root,upperdir=$dir/upper,workdir=$dir/work" "$dir/merged" ||
    real_fail "cannot mount the overlay of $host"
  local cgroup
  mapfile -t cgroup < <(real_cgroup_command "${dir##*/}")
  # setpriv: a test killed outright still takes the container down with it.
  # nsenter itself, not a function: $! is then the PID of systemd-nspawn.
  nsenter -t "$FLEET_NETNS_PID" -n "${cgroup[@]}" setpriv --pdeathsig TERM systemd-nspawn -b -D "$dir/merged" --register=no \
    --keep-unit --network-bridge="$FLEET_BRIDGE" -M "fleet-$host" --console=passive \
    >"$dir/nspawn.log" 2>&1 &
  FLEET_NSPAWN_PID[$host]=$!
}

# Waits until every host has booted; gives each its address on the bridge.
fleet_wait_booted() {
  local host state deadline=$((SECONDS + REAL_BOOT_SECONDS)) pending=("${FLEET_HOSTS[@]}") left
  while ((${#pending[@]})); do
    if ((SECONDS >= deadline)); then
      fleet_use "${pending[0]}"
      [[ -z $REAL_LEADER ]] || real_in systemctl list-jobs --no-pager >&2
      real_fail "${pending[0]} did not finish booting"
    fi
    left=()
    for host in "${pending[@]}"; do
      kill -0 "${FLEET_NSPAWN_PID[$host]}" 2>/dev/null ||
        { cat "${FLEET_REAL_DIR[$host]}/nspawn.log" >&2; real_fail "systemd-nspawn of $host ended"; }
      [[ -n ${FLEET_LEADER[$host]:-} ]] ||
        FLEET_LEADER[$host]=$(pgrep -P "${FLEET_NSPAWN_PID[$host]}" -x systemd | head -n1)
      state=''
      if [[ -n ${FLEET_LEADER[$host]:-} ]]; then
        fleet_use "$host"
        state=$(real_in systemctl is-system-running 2>/dev/null)
      fi
      [[ $state == running || $state == degraded ]] || left+=("$host")
    done
    pending=("${left[@]}")
    ((${#pending[@]})) || break
    sleep 0.1
  done
  for host in "${FLEET_HOSTS[@]}"; do
    { nsenter -t "${FLEET_LEADER[$host]}" -n ip addr add "${FLEET_ADDRESS[$host]}/24" dev host0 &&
      nsenter -t "${FLEET_LEADER[$host]}" -n ip link set host0 up; } ||
      real_fail "cannot give $host its address"
  done
  local link
  for link in $(fleet_in_network ip -o link show master "$FLEET_BRIDGE" | awk -F': ' '{print $2}' | cut -d@ -f1); do
    fleet_in_network ip link set "$link" up
  done
}

# SSH on every host (installed at once): the test's key for root, the host's key known.
fleet_open_ssh() {
  local host pids=() i=0
  for host in "${FLEET_HOSTS[@]}"; do
    fleet_use "$host"
    real_in env DEBIAN_FRONTEND=noninteractive apt-get install -q -y openssh-server python3 \
      >"$REAL_DIR/ssh-install.log" 2>&1 &
    pids+=($!)
  done
  for host in "${FLEET_HOSTS[@]}"; do
    fleet_use "$host"
    real_wait "${pids[i]}" "$FLEET_PACKAGES_SECONDS" || real_fail "installing openssh-server on $host did not end"
    ((status == 0)) || { cat "$REAL_DIR/ssh-install.log" >&2; real_fail "installing openssh-server on $host failed"; }
    i=$((i + 1))
    real_in install -d -m 0700 /root/.ssh
    real_in sh -c 'umask 077 && cat >/root/.ssh/authorized_keys' <"$FLEET_DIR/id_ed25519.pub"
    echo "${FLEET_ADDRESS[$host]} $(real_in cat /etc/ssh/ssh_host_ed25519_key.pub | cut -d' ' -f1-2)" \
      >>"$FLEET_DIR/known_hosts"
  done
  for host in "${FLEET_HOSTS[@]}"; do
    local waited=0
    until fleet_ssh "$host" true 2>"$FLEET_DIR/ssh.err"; do
      ((waited < FLEET_SSH_SECONDS * 10)) || { cat "$FLEET_DIR/ssh.err" >&2; real_fail "no SSH login to $host"; }
      sleep 0.1
      waited=$((waited + 1))
    done
  done
}

fleet_ssh_options() {
  printf '%s\n' -F /dev/null -o UserKnownHostsFile="$FLEET_DIR/known_hosts" -o StrictHostKeyChecking=yes \
    -o IdentitiesOnly=yes -o IdentityFile="$FLEET_DIR/id_ed25519" -o BatchMode=yes -o ControlMaster=no
}

fleet_ssh() {
  local options
  mapfile -t options < <(fleet_ssh_options)
  fleet_in_network ssh "${options[@]}" "root@${FLEET_ADDRESS[$1]}" "${@:2}"
}

# The inventory: every host as root over SSH (become by su, which root needs no password
# for), with its own repository URL.
fleet_write_inventory() {
  local host
  {
    echo '[norvex_servers]'
    for host in "${FLEET_HOSTS[@]}"; do
      echo "$host ansible_host=${FLEET_ADDRESS[$host]} norvex_server_override_repo_url=${FLEET_URL[$host]}"
    done
    echo '[norvex_servers:vars]'
    echo 'ansible_user=root'
    echo 'ansible_become_method=su'
    echo 'ansible_python_interpreter=/usr/bin/python3'
  } >"$FLEET_DIR/inventory.ini"
}

fleet_boot() {
  local release number=1
  [[ ${REAL_IN_NAMESPACE:-} == 1 ]] || real_fail "fleet_boot outside the private mount namespace"
  [[ -x ${NORVEX_SETUP:-} ]] || real_fail "NORVEX_SETUP is not an executable: ${NORVEX_SETUP:-}"
  trap fleet_teardown EXIT
  trap 'exit 1' INT TERM HUP
  fleet_make_network
  for release in "$@"; do
    FLEET_HOSTS+=("$release")
    fleet_start "$release" "$release" "$number"
    number=$((number + 1))
  done
  fleet_wait_booted
  fleet_open_ssh
  for release in "$@"; do
    fleet_use "$release"
    # shellcheck disable=SC2119  # no community helper
    real_serve_repository
    FLEET_URL[$release]=$REAL_REPOSITORY_URL
  done
  fleet_write_inventory
}

fleet_playbook() {
  local ssh_args
  ssh_args=$(fleet_ssh_options | tr '\n' ' ')
  mkdir -p "$FLEET_DIR/ansible"
  status=0
  fleet_in_network timeout "$FLEET_PLAYBOOK_SECONDS" env LC_ALL=C.UTF-8 \
    ANSIBLE_HOME="$FLEET_DIR/ansible" ANSIBLE_LOCAL_TEMP="$FLEET_DIR/ansible/tmp" \
    ANSIBLE_STDOUT_CALLBACK=json ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
    ANSIBLE_FORKS=10 ANSIBLE_PIPELINING=1 ANSIBLE_SSH_ARGS="$ssh_args" \
    ansible-playbook -i "$FLEET_DIR/inventory.ini" "$FLEET_REPOSITORY/deploy/ansible/site.yml" \
    -e norvex_server_executable="$NORVEX_SETUP" "$@" \
    >"$FLEET_DIR/playbook.json" 2>"$FLEET_DIR/playbook.err" || status=$?
  cat "$FLEET_DIR/playbook.json" "$FLEET_DIR/playbook.err" >>"$FLEET_DIR/playbooks.log"
  ((status != 124)) || fleet_fail "ansible-playbook did not end within $FLEET_PLAYBOOK_SECONDS s"
}

fleet_stat() {
  jq -e --arg host "$1" --arg field "$2" '.stats[$host][$field]' "$FLEET_DIR/playbook.json" ||
    fleet_fail "no recap for $1 in the playbook's report"
}

fleet_reported() {
  jq -r --arg host "$1" '.plays[].tasks[] | select(.task.name | endswith(" : Report the outcome")) |
    .hosts[$host].msg // empty' "$FLEET_DIR/playbook.json"
}
