# shellcheck shell=bash disable=SC2034  # variables for the sourcing scripts
# Real Debian hosts for the tests: a fresh overlay of a cached minimal root (build_image.sh)
# booted with systemd as PID 1 in systemd-nspawn, with a private network; commands enter it
# with nsenter on the container's leader. Source it from a bash test script.
#
#   real_enter_namespace "$@"   re-runs the calling script in a private mount namespace
#   real_boot SUITE             boots a fresh host of that suite (bullseye, bookworm,
#                               trixie) with the release executable at
#                               /usr/local/sbin/norvex-setup; always torn down on exit
#   real_in CMD...              runs CMD inside the host (clean environment, as root)
#   real_serve_repository [--community]
#                               serves the stand-in Norvex repository over HTTPS on
#                               download.norvex.org:8443 inside the host's network only;
#                               with --community also its helper once on port 443, where
#                               the program's community repository URL points
#   real_watch_processes / real_stop_watching
#                               records every process argument list seen meanwhile
#   real_traced CMD...          runs CMD (on the machine) with every program that it and
#                               its descendants execute, with its arguments, written to
#                               $REAL_DIR/executed
#   real_fail MESSAGE           prints the message and what the run left, and fails
#
# The executable comes from $NORVEX_SETUP. Each host lives in $REAL_DIR (a fresh directory
# under /tmp of the machine): upper/ holds every change the host made.

REAL_HOME=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly REAL_REPOSITORY_HOST=download.norvex.org
readonly REAL_REPOSITORY_PORT=8443
# Limits of the harness's own waits.
readonly REAL_BOOT_SECONDS=90
readonly REAL_STOP_SECONDS=30
readonly REAL_START_SECONDS=30
readonly REAL_INSTALL_SECONDS=300
# shellcheck disable=SC2034  # used by the sourcing scripts
readonly ADMIN_CONF=/etc/norvex/norvex-dir.d/console/admin.conf
# shellcheck disable=SC2034
readonly MARKER=/var/lib/norvex/.catalog-initialized
readonly REAL_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

REAL_DIR=''
REAL_NSPAWN_PID=''
REAL_LEADER=''
REAL_SERVER_PIDS=()
REAL_WATCH_PID=''
REAL_TMUX_SOCKET=''
REAL_SCREENSHOTS=${REAL_SCREENSHOTS:-/tmp}

real_enter_namespace() {
  if [[ ${REAL_IN_NAMESPACE:-} != 1 ]]; then
    exec unshare --mount --propagation private env REAL_IN_NAMESPACE=1 "$BASH" "$0" "$@"
  fi
}

real_fail() {
  echo "FAIL: $*" >&2
  if [[ -n $REAL_DIR ]]; then
    for f in out err; do
      [[ -f $REAL_DIR/$f ]] && { echo "----- $f" >&2; tail -n 80 "$REAL_DIR/$f" >&2; }
    done
    if [[ -n $REAL_LEADER ]]; then
      echo "----- failed units" >&2
      real_in systemctl --failed --no-legend >&2 || true
      local unit
      for unit in $(real_in systemctl --failed --no-legend --plain | awk '{print $1}'); do
        echo "----- journal of $unit" >&2
        real_in journalctl --no-pager -n 30 -u "$unit" >&2
      done
    fi
  fi
  exit 1
}

# The command line that runs what follows it inside the host (clean environment, as root).
real_entry() {
  printf '%s\n' nsenter -t "$REAL_LEADER" -a env -i PATH="$REAL_PATH" LANG=C.UTF-8 HOME=/root
}

real_in() {
  local entry
  mapfile -t entry < <(real_entry)
  "${entry[@]}" "$@"
}

# real_traced_in CMD...: real_in, traced (real_traced).
real_traced_in() {
  local entry
  mapfile -t entry < <(real_entry)
  real_traced "${entry[@]}" "$@"
}

# systemd-nspawn --keep-unit puts a container's cgroups below the cgroup it starts in, so
# hosts started from one cgroup would share theirs: each host's systemd would count (and
# kill) the other hosts' processes as its own units'. Each host starts in cgroups of its own,
# named after its directory, in every hierarchy systemd uses (the unified one, and the
# legacy name=systemd one of a hybrid layout).
real_cgroup_dirs() {
  local name=$1 unified legacy
  unified=$(sed -n 's/^0:://p' /proc/self/cgroup)
  if [[ -d /sys/fs/cgroup/unified ]]; then
    legacy=$(sed -n 's/^[0-9]*:name=systemd://p' /proc/self/cgroup)
    echo "/sys/fs/cgroup/unified${unified%/}/$name"
    echo "/sys/fs/cgroup/systemd${legacy%/}/$name"
  else
    echo "/sys/fs/cgroup${unified%/}/$name"
  fi
}

# real_cgroup_command NAME: the command line prefix that runs what follows it (exec, same
# PID) in the fresh cgroups NAME.
real_cgroup_command() {
  local dirs=() dir
  mapfile -t dirs < <(real_cgroup_dirs "$1")
  for dir in "${dirs[@]}"; do mkdir -p "$dir" || real_fail "cannot make the cgroup $dir"; done
  # shellcheck disable=SC2016  # expanded by that shell
  printf '%s\n' bash -c 'for dir in "${@:2:$1}"; do echo $$ >"$dir/cgroup.procs" || exit 1; done; shift $(($1 + 1)); exec "$@"' \
    real-cgroup "${#dirs[@]}" "${dirs[@]}"
}

# Removes the cgroups NAME (and what the container's systemd left in them) once empty.
real_remove_cgroups() {
  local dir
  for dir in $(real_cgroup_dirs "$1"); do
    [[ -d $dir ]] && find "$dir" -depth -type d -exec rmdir {} + 2>/dev/null
  done
  return 0
}

real_teardown() {
  local pid
  real_stop_watching
  for pid in "${REAL_SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  [[ -z $REAL_TMUX_SOCKET ]] || tmux -L "$REAL_TMUX_SOCKET" kill-server 2>/dev/null
  if [[ -n $REAL_NSPAWN_PID ]] && kill -0 "$REAL_NSPAWN_PID" 2>/dev/null; then
    # SIGTERM asks systemd-nspawn to shut the container down cleanly.
    kill -TERM "$REAL_NSPAWN_PID" 2>/dev/null
    local waited=0
    while kill -0 "$REAL_NSPAWN_PID" 2>/dev/null && ((waited < REAL_STOP_SECONDS * 10)); do
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -KILL "$REAL_NSPAWN_PID" 2>/dev/null
  fi
  REAL_NSPAWN_PID=''
  if [[ -n $REAL_DIR ]]; then
    real_remove_cgroups "${REAL_DIR##*/}"
    umount "$REAL_DIR/merged" 2>/dev/null || umount -l "$REAL_DIR/merged" 2>/dev/null
    rm -rf "$REAL_DIR"
  fi
}

# Sets $REAL_IMAGE to the cached root of the suite, built first if need be, and holds a
# shared lock on it until this script ends, so that no builder removes it meanwhile. An
# image removed between its build and the lock is built again.
real_use_image() {
  local release=$1 attempt
  for attempt in 1 2; do
    REAL_IMAGE=$(bash "$REAL_HOME/build_image.sh" "$release") || real_fail "building the $release image failed"
    exec {REAL_IMAGE_LOCK}>"$(dirname "$REAL_IMAGE")/.$(basename "$REAL_IMAGE").lock"
    flock -s "$REAL_IMAGE_LOCK"
    [[ -e $REAL_IMAGE/complete ]] && return 0
    exec {REAL_IMAGE_LOCK}>&-
  done
  real_fail "the $release image was removed while it was being used"
}

real_boot() {
  local release=$1 image name
  [[ ${REAL_IN_NAMESPACE:-} == 1 ]] || real_fail "real_boot outside the private mount namespace"
  [[ -x ${NORVEX_SETUP:-} ]] || real_fail "NORVEX_SETUP is not an executable: ${NORVEX_SETUP:-}"
  real_use_image "$release"
  image=$REAL_IMAGE
  REAL_DIR=$(mktemp -d "/tmp/norvex-real-$release.XXXXXX")
  trap real_teardown EXIT
  trap 'exit 1' INT TERM HUP
  mkdir "$REAL_DIR/upper" "$REAL_DIR/work" "$REAL_DIR/merged"
  mount -t overlay overlay \
    -o "lowerdir=$image/root,upperdir=$REAL_DIR/upper,workdir=$REAL_DIR/work" "$REAL_DIR/merged" ||
    real_fail "cannot mount the overlay"
  install -D -m 0755 "$NORVEX_SETUP" "$REAL_DIR/merged/usr/local/sbin/norvex-setup"
  name="norvex-${release}-$$"
  local cgroup
  mapfile -t cgroup < <(real_cgroup_command "${REAL_DIR##*/}")
  # setpriv: a test killed outright still takes the container down with it.
  "${cgroup[@]}" setpriv --pdeathsig TERM systemd-nspawn -b -D "$REAL_DIR/merged" --register=no --keep-unit \
    --private-network -M "$name" --console=passive >"$REAL_DIR/nspawn.log" 2>&1 &
  REAL_NSPAWN_PID=$!
  local waited=0 state=''
  while ((waited < REAL_BOOT_SECONDS * 10)); do
    kill -0 "$REAL_NSPAWN_PID" 2>/dev/null || { cat "$REAL_DIR/nspawn.log" >&2; real_fail "systemd-nspawn ended"; }
    if [[ -z $REAL_LEADER ]]; then
      REAL_LEADER=$(pgrep -P "$REAL_NSPAWN_PID" -x systemd | head -n1)
    fi
    if [[ -n $REAL_LEADER ]]; then
      state=$(real_in systemctl is-system-running 2>/dev/null)
      case $state in
        running|degraded) return 0 ;;
      esac
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  real_fail "the $release host did not finish booting (state: ${state:-unknown})"
}

# The repository OS path of the booted host, as the program derives it.
real_os_path() {
  # shellcheck disable=SC2016  # expanded by the host's shell
  echo "Debian_$(real_in sh -c '. /etc/os-release && echo "${VERSION_ID%%.*}"')"
}

real_start_server() {
  local port=$1 log=$2
  shift 2
  nsenter -t "$REAL_LEADER" -n /usr/bin/python3 "$REAL_HOME/https_server.py" --port "$port" \
    --cert "$REAL_IMAGE/server.pem" --root "$REAL_DIR/srv" --log "$log" "$@" \
    >"$log.ready" 2>"$log.stderr" &
  REAL_SERVER_PIDS+=($!)
  local waited=0
  until grep -q ready "$log.ready" 2>/dev/null; do
    ((waited < 100)) || { cat "$log" "$log.stderr" >&2; real_fail "the repository server on port $port did not start"; }
    sleep 0.1
    waited=$((waited + 1))
  done
}

real_serve_repository() {
  local os_path
  # shellcheck disable=SC2034  # used by the sourcing scripts
  os_path=$(real_os_path)
  REAL_REPOSITORY_URL="https://$REAL_REPOSITORY_HOST:$REAL_REPOSITORY_PORT/current/$os_path"
  mkdir -p "$REAL_DIR/srv"
  bash "$REAL_HOME/standin/build_repository.sh" "$REAL_DIR/srv" "$os_path" \
    "https://$REAL_REPOSITORY_HOST:$REAL_REPOSITORY_PORT" || real_fail "building the stand-in repository failed"
  real_start_server "$REAL_REPOSITORY_PORT" "$REAL_DIR/repository.log"
  if [[ ${1:-} == --community ]]; then
    real_start_server 443 "$REAL_DIR/community.log" \
      --once "/current/$os_path/add_norvex_repositories.sh"
  fi
}

# Every argument list of every process of the machine (the host's included), sampled
# until real_stop_watching; the samples go to $REAL_DIR/arguments.
real_watch_processes() {
  (
    while :; do
      for f in /proc/[0-9]*/cmdline; do
        { tr '\0' ' ' <"$f" && echo; } 2>/dev/null
      done | sort -u >>"$REAL_DIR/arguments.part"
      sort -u -o "$REAL_DIR/arguments.part" "$REAL_DIR/arguments.part"
    done
  ) &
  REAL_WATCH_PID=$!
}

real_stop_watching() {
  [[ -n $REAL_WATCH_PID ]] || return 0
  kill "$REAL_WATCH_PID" 2>/dev/null
  wait "$REAL_WATCH_PID" 2>/dev/null
  REAL_WATCH_PID=''
  mv "$REAL_DIR/arguments.part" "$REAL_DIR/arguments" 2>/dev/null || : >"$REAL_DIR/arguments"
}

# Sampling catches only the processes alive at a sample; the exec trace misses none of the
# traced command's descendants (what systemd starts is not among them). The seccomp
# filter stops only at the exec calls, so the run keeps its speed.
readonly REAL_TRACE=(strace --seccomp-bpf -f -qq -e 'trace=execve,execveat' -e signal=none -s 65536)
real_traced() {
  "${REAL_TRACE[@]}" -o "$REAL_DIR/executed" "$@"
}

# The argument lists of the exec trace mention the executable's path.
real_expect_traced() {
  grep -qF -- "execve(\"$1\"" "$REAL_DIR/executed" 2>/dev/null ||
    real_fail "the exec trace does not show $1"
}

# Runs norvex-setup inside the host with the given arguments, traced (real_traced); sets
# $status and writes $REAL_DIR/out and $REAL_DIR/err.
real_run() {
  status=0
  real_traced_in /usr/local/sbin/norvex-setup "$@" </dev/null >"$REAL_DIR/out" 2>"$REAL_DIR/err" || status=$?
}

# real_wait PID SECONDS: waits for a background child of this script; sets $status to its
# exit status. Fails (returns 1) when it is still running after SECONDS.
real_wait() {
  local waited=0
  while kill -0 "$1" 2>/dev/null; do
    ((waited < $2 * 10)) || return 1
    sleep 0.1
    waited=$((waited + 1))
  done
  status=0
  wait "$1" || status=$?
}

# The terminal wizard on a real terminal: CMD... runs inside the host, traced as by
# real_traced, in a window of a tmux server of its own, 200 columns wide. Its standard
# error goes to $REAL_DIR/err; real_tmux_wait writes what the window showed to
# $REAL_DIR/out.
real_tmux_start() {
  REAL_TMUX_SOCKET="norvex-real-$$"
  local command entry
  mapfile -t entry < <(real_entry)
  command="$(printf '%q ' "${REAL_TRACE[@]}" -o "$REAL_DIR/executed" "${entry[@]}" TERM=xterm "$@")"
  command+=" 2>$REAL_DIR/err; echo \$? >$REAL_DIR/status; exec sleep infinity"
  tmux -L "$REAL_TMUX_SOCKET" -f /dev/null new-session -d -s real -x 200 -y 50 'exec sleep infinity'
  tmux -L "$REAL_TMUX_SOCKET" set-option -g history-limit 100000
  tmux -L "$REAL_TMUX_SOCKET" new-window -t real -n run "$command"
}

real_tmux_screen() {
  tmux -L "$REAL_TMUX_SOCKET" capture-pane -p -J -S - -t real:run
}

# real_tmux_answer QUESTION ANSWER: waits for the question at the end of the screen and
# types the answer.
real_tmux_answer() {
  local waited=0 question
  question=${1%"${1##*[! ]}"}
  until real_tmux_screen | sed 's/ *$//' | grep -v '^$' | tail -n 1 | grep -qxF -- "$question"; do
    if ((waited >= REAL_START_SECONDS * 10)) || [[ -e $REAL_DIR/status ]]; then
      real_tmux_screen >"$REAL_DIR/out"
      real_fail "the terminal wizard did not ask: $1"
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  tmux -L "$REAL_TMUX_SOCKET" send-keys -t real:run -l -- "$2"
  tmux -L "$REAL_TMUX_SOCKET" send-keys -t real:run Enter
}

# Waits for the command of real_tmux_start to end; sets $status.
real_tmux_wait() {
  local waited=0
  until [[ -s $REAL_DIR/status ]]; do
    ((waited < REAL_INSTALL_SECONDS * 10)) || { real_tmux_screen >"$REAL_DIR/out"; real_fail "the terminal wizard did not end"; }
    sleep 0.1
    waited=$((waited + 1))
  done
  real_tmux_screen >"$REAL_DIR/out"
  status=$(cat "$REAL_DIR/status")
}
