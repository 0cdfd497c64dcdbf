# Shared helpers of the end-to-end suites that run the real norvex-setup against a
# stand-in host. Source it from a bash test script.
#
#   standin_enter_net_namespace "$@"
#                                  re-runs the calling script inside `unshare --net`
#                                  (call it before standin_enter_namespace)
#   standin_remote_loopback        brings up that namespace's loopback interface with
#                                  REMOTE_ADDRESS on it too, and exports REMOTE_ADDRESS
#   standin_enter_namespace "$@"   re-runs the calling script inside `unshare --mount`
#   standin_host <os-release> <apt|dnf|zypper|none>
#                                  /etc and /var become overlays whose changes live on a
#                                  private tmpfs, /tmp a fresh tmpfs; the stand-in
#                                  os-release is installed and a PATH of stand-in tools
#                                  (core utilities passed through to the real ones) made
#   standin_run <args...>          runs norvex-setup with that PATH; sets $status and
#                                  writes $STANDIN_DIR/out and $STANDIN_DIR/err
#
# The binary comes from $NORVEX_SETUP. Nothing outside the namespace is changed except
# one empty scratch directory under $STANDIN_SCRATCH_ROOT (default: the test's working
# directory), removed again on exit.

STANDIN_HOME=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Core utilities the setup's own scripts need for real.
STANDIN_REAL_TOOLS=(bash sh install rm mkdir mktemp ln chmod cat echo id)
# Host tools replaced by the stand-in on every host.
STANDIN_COMMON_TOOLS=(curl systemctl su chown norvex-dir a2enmod a2ensite a2enflag openssl
  setfacl setsebool)

# Files the setup writes on the host.
# shellcheck disable=SC2034  # used by the sourcing scripts
ADMIN_CONF=/etc/norvex/norvex-dir.d/console/admin.conf
# shellcheck disable=SC2034
MARKER=/var/lib/norvex/.catalog-initialized

# An address outside 127/8 on the private loopback interface, so that a client can
# connect from it without leaving the host.
REMOTE_ADDRESS=198.51.100.7

standin_enter_net_namespace() {
  if [[ ${STANDIN_IN_NET_NAMESPACE:-} != 1 ]]; then
    exec unshare --net env STANDIN_IN_NET_NAMESPACE=1 "$BASH" "$0" "$@"
  fi
}

standin_remote_loopback() {
  [[ ${STANDIN_IN_NET_NAMESPACE:-} == 1 ]] || standin_fail "standin_remote_loopback outside the network namespace"
  ip link set lo up
  ip addr add "$REMOTE_ADDRESS/32" dev lo
  export REMOTE_ADDRESS
}

standin_enter_namespace() {
  if [[ ${STANDIN_IN_NAMESPACE:-} != 1 ]]; then
    exec unshare --mount --propagation private env STANDIN_IN_NAMESPACE=1 \
      "$BASH" "$0" "$@"
  fi
}

standin_fail() {
  echo "FAIL: $*" >&2
  if [[ -n ${STANDIN_DIR:-} ]]; then
    for f in out err log; do
      [[ -f $STANDIN_DIR/$f ]] && { echo "----- $f" >&2; cat "$STANDIN_DIR/$f" >&2; }
    done
  fi
  exit 1
}

# Drops the private /tmp first: a scratch directory below /tmp is also bound into it,
# and a directory that is still a mount point anywhere cannot be removed.
standin_remove_scratch() {
  [[ ${STANDIN_PRIVATE_TMP:-} == 1 ]] && umount -l /tmp 2>/dev/null
  umount -l "$STANDIN_SCRATCH" 2>/dev/null
  rmdir "$STANDIN_SCRATCH"
}

# Gives the namespace a private tmpfs to keep every change in.
standin_scratch() {
  local root=${STANDIN_SCRATCH_ROOT:-$PWD}
  STANDIN_SCRATCH=$(mktemp -d "$root/standin.XXXXXX")
  trap standin_remove_scratch EXIT
  mount -t tmpfs -o mode=0755 standin "$STANDIN_SCRATCH"
}

# Mounts an overlay over dir whose upper layer is on the scratch tmpfs.
standin_overlay() {
  local dir=$1 name
  name=$(echo "$dir" | tr / _)
  mkdir -p "$STANDIN_SCRATCH/$name.upper" "$STANDIN_SCRATCH/$name.work"
  mount -t overlay overlay \
    -o "lowerdir=$dir,upperdir=$STANDIN_SCRATCH/$name.upper,workdir=$STANDIN_SCRATCH/$name.work" "$dir"
}

standin_make_bin() {
  local manager=$1 tool
  local bin=$STANDIN_DIR/bin
  mkdir -p "$bin" "$STANDIN_DIR/real.d"
  cp "$STANDIN_HOME/tool" "$STANDIN_DIR/tool"
  local tools=("${STANDIN_COMMON_TOOLS[@]}")
  case $manager in
    apt) tools+=(apt-get) ;;
    dnf) tools+=(dnf rpm postgresql-setup) ;;
    zypper) tools+=(zypper rpm postgresql-setup) ;;
    none) ;;
    *) standin_fail "unknown package manager $manager" ;;
  esac
  for tool in "${tools[@]}" "${STANDIN_REAL_TOOLS[@]}"; do
    ln -s "$STANDIN_DIR/tool" "$bin/$tool"
  done
  for tool in "${STANDIN_REAL_TOOLS[@]}"; do
    command -v "$tool" >"$STANDIN_DIR/real.d/$tool" ||
      standin_fail "the real $tool is missing"
  done
}

# The first directory below /tmp of each path the suite still needs once /tmp is replaced
# (its checkout, the binary, the scratch and working directories).
standin_tmp_tops() {
  local path
  for path in "$STANDIN_HOME" "$STANDIN_SCRATCH" "$PWD" "$(dirname "$NORVEX_SETUP")"; do
    case $path in
      /tmp/*) path=${path#/tmp/}; echo "${path%%/*}" ;;
    esac
  done | sort -u
}

# Gives the run a fresh, empty /tmp. A checkout or build that itself lives below /tmp is
# bound back into it (through a descriptor of the old /tmp), or the suite would lose its
# own files.
standin_private_tmp() {
  local old top
  exec {old}</tmp
  mount -t tmpfs -o mode=1777 standin-tmp /tmp
  STANDIN_PRIVATE_TMP=1
  for top in $(standin_tmp_tops); do
    mkdir -p "/tmp/$top"
    mount --no-canonicalize --rbind "/proc/self/fd/$old/$top" "/tmp/$top"
  done
  exec {old}<&-
}

standin_host() {
  local release=$1 manager=$2
  [[ ${STANDIN_IN_NAMESPACE:-} == 1 ]] || standin_fail "standin_host outside the namespace"
  standin_scratch
  STANDIN_DIR=$STANDIN_SCRATCH/standin
  mkdir -p "$STANDIN_DIR"
  : >"$STANDIN_DIR/log"
  : >"$STANDIN_DIR/rules"
  standin_make_bin "$manager"
  standin_overlay /etc
  standin_overlay /var
  standin_private_tmp
  rm -f /etc/os-release
  cp "$STANDIN_HOME/os-release/$release" /etc/os-release
  # What the Norvex packages would have created.
  mkdir -p /etc/norvex/norvex-dir.d/console
  export STANDIN_DIR
}

# Adds a rule: standin_rule <status> <pattern> [<stdout> [<bash command>]]
standin_rule() {
  printf '%s\t%s\t%s\t%s\n' "$1" "$2" "${3:-}" "${4:-}" >>"$STANDIN_DIR/rules"
}

# Lets the named stand-in run the real program (still logged).
standin_use_real() {
  command -v "$1" >"$STANDIN_DIR/real.d/$1" || standin_fail "the real $1 is missing"
}

standin_run() {
  : >"$STANDIN_DIR/log"
  local records_before
  records_before=$(standin_records)
  set +e
  env -i PATH="$STANDIN_DIR/bin" STANDIN_DIR="$STANDIN_DIR" LANG=C.UTF-8 \
    ${STANDIN_EXTRA_ENV:-} "$NORVEX_SETUP" "$@" >"$STANDIN_DIR/out" 2>"$STANDIN_DIR/err" \
    <"${STANDIN_STDIN:-/dev/null}"
  status=$?
  set -e
  standin_check_record "$records_before" compare "$@"
}

# Where a real run keeps its record, and the records there, one a line.
RUN_RECORDS=/var/log/norvex-setup
standin_records() {
  [[ -d $RUN_RECORDS ]] && find "$RUN_RECORDS" -mindepth 1 -maxdepth 1 | sort
  return 0
}

# Every run's record, checked after it and taken out of what the run printed, so that the
# cases see the run's own lines: a dry run leaves no record; any other run has one new
# file, 0600 in a 0700 directory, named by its last line (on standard error when it
# failed), holding every other line it printed with the admin password redacted, between
# the record's own first (start) and last (end) lines. A run on a pseudo-terminal
# ("terminal" instead of "compare") also shows the echoed answers, which the record
# lacks: there only the rest is checked; with "unseen", standard error went to the
# terminal, and the path line is not looked for; with "aborted", a second signal ended the
# run at once, and the record ends with the lines it wrote instead of its end line.
standin_check_record() {
  local before=$1 how=$2 arg dry=0 new stream path password
  shift 2
  for arg in "$@"; do [[ $arg == --dry ]] && dry=1; done
  new=$(comm -13 <(echo "$before") <(standin_records) | sed '/^$/d')
  if ((dry)); then
    [[ -z $new ]] || standin_fail "a dry run left a record: $new"
    return 0
  fi
  [[ $(wc -l <<<"$new") == 1 && -n $new ]] || standin_fail "not one new record: '$new'"
  path=$new
  if [[ $how != unseen ]]; then
    stream=out
    [[ $status == 0 || $status == 3 ]] || stream=err  # 3: set up already, no failure
    [[ $(tail -n 1 "$STANDIN_DIR/$stream") == "The complete log of this run is in $new." ]] ||
      standin_fail "the last line of $stream does not name the record $new"
    sed -i '$d' "$STANDIN_DIR/$stream"
  fi
  [[ $(stat -c %a "$RUN_RECORDS") == 700 ]] || standin_fail "record directory mode $(stat -c %a "$RUN_RECORDS")"
  [[ $(stat -c %a "$path") == 600 ]] || standin_fail "record mode $(stat -c %a "$path")"
  password=
  [[ -f $ADMIN_CONF ]] && password=$(sed -n 's/^ *Password = "\(.*\)"$/\1/p' "$ADMIN_CONF")
  sed -n '1p' "$path" | grep -qx 'Norvex Setup Wizard .*' || standin_fail "the record does not start with the banner"
  sed -n '2p' "$path" | grep -qx 'Run started at .* UTC\.' || standin_fail "the record has no start line"
  if [[ $how == aborted ]]; then
    # Ended at once by a second signal: the record ends with the lines written for it.
    diff <(tail -n 2 "$STANDIN_DIR/err") <(tail -n 2 "$path") >/dev/null ||
      standin_fail "the record does not end with the second signal's lines"
  else
    tail -n 1 "$path" | grep -qx "Run ended at .* UTC after [0-9]*\.[0-9] s with exit status $status\." ||
      standin_fail "the record has no end line for status $status"
  fi
  if [[ -n $password ]] && grep -qF -- "$password" "$path"; then
    standin_fail "the record holds the admin password"
  fi
  [[ $how == compare ]] || return 0
  # The lines printed, the admin password redacted as in the record, against the record's
  # lines but its start and end lines (both streams interleave there).
  diff <({ cat "$STANDIN_DIR/out"; [[ -s $STANDIN_DIR/out && -n $(tail -c 1 "$STANDIN_DIR/out") ]] && echo
           cat "$STANDIN_DIR/err"; } |
         { if [[ -n $password ]]; then sed "s/$password/[redacted]/g"; else cat; fi; } | sort) \
       <(sed '2d;$d' "$path" | sort) >"$STANDIN_DIR/record.diff" ||
    standin_fail "the record differs from what the run printed: $(cat "$STANDIN_DIR/record.diff")"
}

expect_status() {
  [[ $status == "$1" ]] || standin_fail "exit status $status, expected $1"
}

# expect_line <file> <exact line>
expect_line() {
  grep -qxF -- "$2" "$STANDIN_DIR/$1" || standin_fail "$1 lacks the line: $2"
}

expect_no_text() {
  ! grep -qF -- "$2" "$STANDIN_DIR/$1" || standin_fail "$1 shows: $2"
}

# expect_in_order <file> <pattern>...: each bash pattern matches a whole line, in this
# order, with any other lines in between.
expect_in_order() {
  local file=$STANDIN_DIR/$1 pattern line
  shift
  local patterns=("$@") next=0
  # The last line may lack its newline (a prompt waiting for an answer).
  while { IFS= read -r line || [[ -n $line ]]; } && ((next < ${#patterns[@]})); do
    pattern=${patterns[next]}
    # shellcheck disable=SC2053
    [[ $line == $pattern ]] && ((next += 1))
  done <"$file"
  ((next == ${#patterns[@]})) || standin_fail "$(basename "$file"): no line matches '${patterns[next]}' after the earlier ones"
}

# expect_exactly <file> <pattern>...: the file has exactly these lines.
expect_exactly() {
  local file=$STANDIN_DIR/$1
  shift
  local patterns=("$@") lines=()
  mapfile -t lines <"$file"
  local i
  for ((i = 0; i < ${#patterns[@]} || i < ${#lines[@]}; i++)); do
    # shellcheck disable=SC2053
    [[ $i -lt ${#lines[@]} && $i -lt ${#patterns[@]} && ${lines[i]} == ${patterns[i]} ]] ||
      standin_fail "$(basename "$file") line $((i + 1)): '${lines[i]:-<none>}' does not match '${patterns[i]:-<none>}'"
  done
}
