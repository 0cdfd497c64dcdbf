#!/bin/bash
# Ctrl-C, termination and hang-up of the terminal front-ends on stand-in hosts, driven on
# a pseudo-terminal that is the program's controlling terminal. A stand-in tool waits
# until the signal comes. Usage: interruption.sh <case>
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
standin_enter_namespace "$@"

TAPE_QUESTION='Install tape support? (yes/no) [yes]: '
VENDOR_QUESTION='Allow enabling vendor dependency repositories'
KIND_QUESTION='Repository (community/subscription) [subscription]: '
COMMUNITY_ANSWERS=("expect:$TAPE_QUESTION" 'send:' "expect:$VENDOR_QUESTION" 'send:'
  "expect:$KIND_QUESTION" 'send:community')
PASSWORD_PROMPT=("expect:$TAPE_QUESTION" 'send:no' "expect:$KIND_QUESTION" 'send:'
  'expect:Subscription login: ' 'send:tester' 'expect:Subscription password: ' hidden)
REMOVED_LINE="Removed the wizard-created admin configuration at $ADMIN_CONF; setup can be retried."
APT_REPAIR_LINE='The package manager was interrupted. Repair its state with "dpkg --configure -a" before running norvex-setup again.'
NOT_ROLLED_BACK='Installed packages and other changes were not rolled back.'
# Waits in the stand-in tool's own shell, so that it is the only process of its command:
# whatever the harness finds unreaped afterwards was left by norvex-setup. Reading a FIFO
# opened for reading and writing blocks until a signal comes.
BLOCK='exec {fd}<>"$STANDIN_DIR/fifo"; while :; do read -r -u "$fd" _; done'

# pty_run <front-end option> <step>...: runs norvex-setup on a pseudo-terminal; the
# transcript goes to $STANDIN_DIR/out, standard error to err (to the terminal as well with
# PTY_STDERR=-), the harness's report (echo flag, processes left behind) to report, the
# exit status to $status.
pty_run() {
  local mode=$1
  shift
  : >"$STANDIN_DIR/log"
  : >"$STANDIN_DIR/err"
  rm -f "$STANDIN_DIR/status" "$STANDIN_DIR/waiting"
  local records_before
  records_before=$(standin_records)
  python3 "$HERE/wizard_pty.py" --report "$STANDIN_DIR/report" "$STANDIN_DIR/out" \
    "${PTY_STDERR:-$STANDIN_DIR/err}" "$STANDIN_DIR/status" "$@" -- \
    env -i PATH="$STANDIN_DIR/bin" STANDIN_DIR="$STANDIN_DIR" LANG=C.UTF-8 \
    "$NORVEX_SETUP" "$mode" || standin_fail "the program could not be driven"
  status=$(cat "$STANDIN_DIR/status")
  # Standard error on the terminal (with a hang-up, nowhere): the record's path line is
  # not in the files to check.
  local check=${PTY_RECORD:-terminal}
  [[ -n ${PTY_STDERR:-} ]] && check=unseen
  standin_check_record "$records_before" "$check" "$mode"
}

# interruption_host <os-release> <package manager>: standin_host, with the FIFO to block on.
interruption_host() {
  standin_host "$@"
  mkfifo "$STANDIN_DIR/fifo"
}

# wait_rule <pattern> [<bash run before waiting>]: the matching tool announces that it
# waits ($STANDIN_DIR/waiting), then blocks until a signal ends it.
wait_rule() {
  # shellcheck disable=SC2016  # expanded by the stand-in tool
  standin_rule 0 "$1" '' "${2:-}${2:+; }: >\"\$STANDIN_DIR/waiting\"; $BLOCK"
}

# The step that delivers the signal: Ctrl-C typed on the terminal, SIGTERM sent to the
# program, or the terminal closed (SIGHUP).
signal_step() {
  case $1 in
    INT) echo interrupt ;;
    TERM) echo signal:TERM ;;
    QUIT) echo signal:QUIT ;;
    HUP) echo hangup ;;
  esac
}

# Whether the terminal is still there after signal_step.
terminal_after() {
  [[ $1 == HUP ]] && echo closed || echo open
}

# The same signals, each sent while the terminal stays open.
signal_sent() {
  case $1 in
    INT) echo interrupt ;;
    *) echo "signal:$1" ;;
  esac
}

exit_status_of() {
  case $1 in
    INT) echo 130 ;;
    TERM) echo 143 ;;
    QUIT) echo 131 ;;
    HUP) echo 129 ;;
  esac
}

# The last run ended with 128 + the signal.
expect_signal_status() {
  [[ $status == $(exit_status_of "$1") ]] ||
    standin_fail "SIG$1: exit status $status, expected $(exit_status_of "$1")"
}

expect_absent() {
  [[ ! -e $1 ]] || standin_fail "$1 exists"
}

expect_log_empty() {
  [[ ! -s $STANDIN_DIR/log ]] || standin_fail "host tools were run"
}

# expect_clean_end <open|closed>: nothing the program started outlived it, and no child
# was left unreaped. A run whose terminal was closed has no echo flag to report.
expect_clean_end() {
  if [[ $1 == closed ]]; then
    expect_exactly report
  else
    expect_exactly report 'echo on'
  fi
  # The program's private directories are made right below /tmp; a checkout bound back
  # into the private /tmp holds run records of that name deeper down.
  [[ -z $(find /tmp -maxdepth 1 -name 'norvex-setup-*' -print -quit) ]] ||
    standin_fail "temporary files left behind: $(find /tmp -maxdepth 1 -name 'norvex-setup-*')"
}

# After the admin configuration was written: the file is removed as after a failed stage,
# and the next run goes through.
case_after_admin_written() {
  interruption_host debian-12 apt
  local signal
  for signal in INT TERM HUP QUIT; do
    : >"$STANDIN_DIR/rules"
    wait_rule 'systemctl enable --now norvex-*'
    pty_run --tui "${COMMUNITY_ANSWERS[@]}" "await:$STANDIN_DIR/waiting" "$(signal_step $signal)"
    expect_signal_status $signal
    expect_exactly err "$REMOVED_LINE" "$NOT_ROLLED_BACK" "Setup interrupted by SIG$signal."
    expect_absent "$ADMIN_CONF"
    expect_no_text out 'Setup complete.'
    expect_clean_end "$(terminal_after $signal)"
    # No command started after the signal.
    tail -n 1 "$STANDIN_DIR/log" >"$STANDIN_DIR/last"
    expect_exactly last 'systemctl enable --now norvex-*'

    : >"$STANDIN_DIR/rules"
    pty_run --tui "${COMMUNITY_ANSWERS[@]}"
    [[ $status == 0 ]] || standin_fail "the run after SIG$signal: exit status $status"
    expect_in_order out 'Setup complete.'
    rm -f "$ADMIN_CONF" "$MARKER"
  done
}

# The unattended installation takes the same path.
case_unattended() {
  interruption_host debian-12 apt
  wait_rule 'systemctl enable --now norvex-*'
  pty_run --unattended "await:$STANDIN_DIR/waiting" signal:TERM
  [[ $status == 143 ]] || standin_fail "exit status $status, expected 143"
  expect_exactly err "$REMOVED_LINE" "$NOT_ROLLED_BACK" 'Setup interrupted by SIGTERM.'
  expect_absent "$ADMIN_CONF"
  expect_clean_end open
}

# During the helper download: its private directory goes with the run.
case_during_download() {
  interruption_host debian-12 apt
  local signal
  for signal in INT TERM HUP; do
    : >"$STANDIN_DIR/rules"
    wait_rule 'curl * --output /tmp/norvex-setup-repository*'
    pty_run --tui "${COMMUNITY_ANSWERS[@]}" "await:$STANDIN_DIR/waiting" "$(signal_step $signal)"
    expect_signal_status $signal
    expect_exactly err "Setup interrupted by SIG$signal."
    expect_no_text log 'bash /tmp/norvex-setup-repository'
    expect_clean_end "$(terminal_after $signal)"
  done
}

# At the hidden password prompt: echo is back on afterwards.
case_password_prompt() {
  interruption_host debian-12 apt
  local signal
  for signal in INT TERM HUP; do
    pty_run --tui "${PASSWORD_PROMPT[@]}" "$(signal_sent $signal)"
    expect_signal_status $signal
    expect_exactly err "Setup interrupted by SIG$signal."
    expect_log_empty
    expect_clean_end open
  done
}

# interrupt_package_manager <os-release> <manager> <tool> [<repair line>]: the package
# manager is passed the signal and ends by itself; the message names the repair, if any.
interrupt_package_manager() {
  interruption_host "$1" "$2"
  # It takes a moment to wind down, as a real one finishing its unpacking would.
  # shellcheck disable=SC2016
  wait_rule "$3 *install *" \
    'trap '\''read -r -t 1 -u "$fd" _; : >"$STANDIN_DIR/manager-ended"; exit 1'\'' INT'

  pty_run --tui "${COMMUNITY_ANSWERS[@]}" "await:$STANDIN_DIR/waiting" interrupt
  [[ $status == 130 ]] || standin_fail "exit status $status, expected 130"
  [[ -f $STANDIN_DIR/manager-ended ]] || standin_fail "the package manager did not end by itself"
  if (($# > 3)); then
    expect_exactly err 'Setup interrupted by SIGINT.' "$4"
  else
    expect_exactly err 'Setup interrupted by SIGINT.'
  fi
  expect_clean_end open
}

# On apt hosts the repair is named only when dpkg's database was left unfinished (a
# package unpacked but not configured); the host's own status file is consistent.
case_package_manager() {
  interrupt_package_manager debian-12 apt apt-get
  expect_in_order out '*Received SIGINT. Waiting for apt-get to finish safely and release the package lock (at most 60 seconds)…'
  printf '\nPackage: norvex-standin\nStatus: install ok half-configured\nVersion: 1\n' >>/var/lib/dpkg/status
  pty_run --tui "${COMMUNITY_ANSWERS[@]}" "await:$STANDIN_DIR/waiting" interrupt
  [[ $status == 130 ]] || standin_fail "exit status $status, expected 130"
  expect_exactly err 'Setup interrupted by SIGINT.' "$APT_REPAIR_LINE"
}

case_package_manager_dnf() {
  interrupt_package_manager rocky-9 dnf dnf \
    'The package manager was interrupted. Check its state with "dnf check" before running norvex-setup again.'
}

case_package_manager_zypper() {
  interrupt_package_manager opensuse-leap-15 zypper zypper \
    'The package manager was interrupted. Check its state with "zypper verify" before running norvex-setup again.'
}

# A second signal while the first one is being handled ends the program at once: the
# package manager that ignored the first one is killed instead of being given its grace
# time, and the message still names the repair.
case_second_signal() {
  interruption_host debian-12 apt
  # shellcheck disable=SC2016
  wait_rule 'apt-get -o DPkg::Lock::Timeout=300 install *' 'trap '\'': >"$STANDIN_DIR/first-signal"'\'' INT'
  PTY_RECORD=aborted pty_run --tui "${COMMUNITY_ANSWERS[@]}" "await:$STANDIN_DIR/waiting" interrupt \
    "await:$STANDIN_DIR/first-signal" interrupt
  [[ $status == 130 ]] || standin_fail "exit status $status, expected 130"
  # The line break ends whatever line the terminal was on.
  expect_exactly err '' 'Setup interrupted by SIGINT.' "$APT_REPAIR_LINE"
  expect_clean_end open
}

# A download that outlives the first signal: the second ends the program at once, and the
# private directory of the helper goes with it.
case_second_signal_download() {
  interruption_host debian-12 apt
  # shellcheck disable=SC2016
  wait_rule 'curl * --output /tmp/norvex-setup-repository*' \
    'trap '\'': >"$STANDIN_DIR/first-signal"'\'' INT'
  PTY_RECORD=aborted pty_run --tui "${COMMUNITY_ANSWERS[@]}" "await:$STANDIN_DIR/waiting" interrupt \
    "await:$STANDIN_DIR/first-signal" interrupt
  [[ $status == 130 ]] || standin_fail "exit status $status, expected 130"
  expect_exactly err '' 'Setup interrupted by SIGINT.'
  expect_no_text log 'bash /tmp/norvex-setup-repository'
  expect_clean_end open
}

# A dropped connection: the terminal that carries both output streams is gone, so every
# message after the hang-up fails to be written; the clean-up is done all the same, and
# nothing is left waiting on the dead terminal.
case_hung_up_terminal() {
  interruption_host debian-12 apt
  wait_rule 'systemctl enable --now norvex-*'
  PTY_STDERR=- pty_run --tui "${COMMUNITY_ANSWERS[@]}" "await:$STANDIN_DIR/waiting" hangup
  [[ $status == 129 ]] || standin_fail "after the hang-up: exit status $status, expected 129"
  expect_absent "$ADMIN_CONF"
  expect_clean_end closed
  tail -n 1 "$STANDIN_DIR/log" >"$STANDIN_DIR/last"
  expect_exactly last 'systemctl enable --now norvex-*'

  PTY_STDERR=- pty_run --tui "${PASSWORD_PROMPT[@]}" hangup
  [[ $status == 129 ]] || standin_fail "hang-up at the prompt: exit status $status, expected 129"
  expect_log_empty
  expect_clean_end closed

  : >"$STANDIN_DIR/rules"
  pty_run --tui "${COMMUNITY_ANSWERS[@]}"
  [[ $status == 0 ]] || standin_fail "the run after the hang-up: exit status $status"
  expect_in_order out 'Setup complete.'
}

# A command that ignores the signal is killed once its grace time is over.
case_ignored_signal() {
  interruption_host debian-12 apt
  wait_rule 'systemctl enable --now norvex-*' "trap '' INT"
  pty_run --tui "${COMMUNITY_ANSWERS[@]}" "await:$STANDIN_DIR/waiting" interrupt
  [[ $status == 130 ]] || standin_fail "exit status $status, expected 130"
  expect_exactly err "$REMOVED_LINE" "$NOT_ROLLED_BACK" 'Setup interrupted by SIGINT.'
  expect_clean_end open
}

# A command that closed its output and goes on is still passed the signal.
case_output_closed() {
  interruption_host debian-12 apt
  wait_rule 'systemctl enable --now norvex-*' 'exec >/dev/null 2>&1'
  pty_run --tui "${COMMUNITY_ANSWERS[@]}" "await:$STANDIN_DIR/waiting" interrupt
  [[ $status == 130 ]] || standin_fail "exit status $status, expected 130"
  expect_exactly err "$REMOVED_LINE" "$NOT_ROLLED_BACK" 'Setup interrupted by SIGINT.'
  expect_clean_end open
}

# What a command left running in the background, ignoring the signal, is killed with it.
# (Its parent has ended, so the killed process is the harness's to reap.)
case_background_left() {
  interruption_host debian-12 apt
  # shellcheck disable=SC2016
  # The signal comes once the background process ignores it.
  wait_rule 'systemctl enable --now norvex-*' \
    '( trap "" INT TERM HUP; : >"$STANDIN_DIR/ignoring"; '"$BLOCK"' ) & echo $! >"$STANDIN_DIR/background"'
  pty_run --tui "${COMMUNITY_ANSWERS[@]}" "await:$STANDIN_DIR/waiting" \
    "await:$STANDIN_DIR/ignoring" interrupt
  [[ $status == 130 ]] || standin_fail "exit status $status, expected 130"
  local background
  background=$(cat "$STANDIN_DIR/background")
  expect_exactly report 'echo on' "leftover $background killed *"
}

"case_$1"
