#!/bin/bash
# The result file of the terminal front-ends (--result-file): what the real binary writes at
# the end of a completed, failed, refused, already-set-up and interrupted run on a stand-in
# host, read with jq. Usage: result_file.sh <case>
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
standin_enter_namespace "$@"

KEYS='["admin_config","dry_run","exit_status","log","message","outcome","package_manager","repository","steps","version","webui_url"]'
STEPS='["repository","packages","catalog","admin","services","proxy","smoke_test"]'

result() {
  RESULT=$STANDIN_DIR/result/r.json
  mkdir -p "$STANDIN_DIR/result"
  rm -f "$RESULT"
}

# expect_result <jq expression>...: each holds for the document.
expect_result() {
  [[ -f $RESULT ]] || standin_fail "no result file"
  local expression
  for expression in "$@"; do
    jq -e "$expression" "$RESULT" >/dev/null ||
      standin_fail "the result does not satisfy $expression: $(cat "$RESULT")"
  done
}

# The shape every document has, and nothing left beside it.
expect_document() {
  expect_result "keys == $KEYS" "[.steps[].name] == $STEPS" \
    '[.steps[] | select(.status | IN("ok","failed","skipped") | not)] == []' \
    '[.steps[] | .seconds | select(type == "number" and . >= 0)] | length == 7' \
    '.version | test("^[0-9]+\\.[0-9]+\\.[0-9]+")' ".exit_status == $status" \
    '(.dry_run and .log == null) or (.dry_run | not)'
  # A real run names its record, which exists.
  local log
  log=$(jq -r '.log // empty' "$RESULT")
  [[ -z $log || -f $log ]] || standin_fail "the result names the record $log, which does not exist"
  [[ $(stat -c %a "$RESULT") == 600 ]] || standin_fail "the result file has mode $(stat -c %a "$RESULT")"
  [[ -z $(find "$STANDIN_DIR/result" -mindepth 1 ! -name r.json) ]] ||
    standin_fail "left beside the result: $(ls -A "$STANDIN_DIR/result")"
}

steps_are() {
  expect_result "[.steps[].status] == $1"
}

case_dry() {
  standin_host debian-12 apt
  result
  standin_run --dry --unattended --result-file "$RESULT"
  expect_status 0
  expect_document
  expect_result '.outcome == "completed"' '.dry_run == true' '.message == "Setup complete."' \
    '.admin_config == null' '.webui_url == null' '.package_manager == "apt"' \
    '.repository == "Debian_12"' '.log == null'
  steps_are '["ok","ok","ok","ok","ok","ok","ok"]'
  # The wizard's dry run has no catalog step.
  result
  STANDIN_STDIN=<(printf 'no\ncommunity\n') standin_run --dry --tui --result-file "$RESULT"
  expect_status 0
  expect_document
  steps_are '["ok","ok","skipped","ok","ok","ok","ok"]'
}

# Completed, then the same host again: set up already, nothing run.
case_completed() {
  standin_host debian-12 apt
  result
  standin_run --unattended --result-file "$RESULT"
  expect_status 0
  expect_document
  expect_result '.outcome == "completed"' '.dry_run == false' '.message == "Setup complete."' \
    ".admin_config == \"$ADMIN_CONF\"" '.webui_url | test("^https://.+/norvex-webui-new$")' \
    '.log | test("^/var/log/norvex-setup/.+\\.log$")'
  steps_are '["ok","ok","ok","ok","ok","ok","ok"]'
  local password
  password=$(sed -n 's/^ *Password = "\(.*\)"$/\1/p' "$ADMIN_CONF")
  [[ ${#password} == 32 ]] || standin_fail "no password in the admin configuration"
  ! grep -qF -- "$password" "$RESULT" || standin_fail "the result holds the admin password"

  result
  standin_run --unattended --result-file "$RESULT"
  expect_status 3
  expect_no_command
  expect_document
  expect_result '.outcome == "already-set-up"' \
    ".message == \"Norvex is already set up on this host ($MARKER and $ADMIN_CONF exist); nothing was changed.\"" \
    ".admin_config == \"$ADMIN_CONF\""
  steps_are '["skipped","skipped","skipped","skipped","skipped","skipped","skipped"]'
}

case_failed() {
  standin_host debian-12 apt
  standin_rule 100 'apt-get -o DPkg::Lock::Timeout=300 install -y norvex-*'
  result
  standin_run --unattended --without-webui --result-file "$RESULT"
  expect_status 1
  expect_document
  expect_result '.outcome == "failed"' '.message == "Package installation failed."' \
    '.admin_config == null' '.webui_url == null'
  steps_are '["ok","failed","skipped","skipped","skipped","skipped","skipped"]'

  # After the admin step, the guard's roll-back lines do not hide the failure's own line.
  : >"$STANDIN_DIR/rules"
  standin_rule 1 'systemctl enable --now apache2*'
  result
  standin_run --unattended --result-file "$RESULT"
  expect_status 1
  expect_document
  expect_result '.outcome == "failed"' '.message | startswith("Command failed (exit 1): systemctl enable --now apache2")' \
    '.admin_config == null'
  steps_are '["ok","ok","ok","ok","ok","failed","skipped"]'

  # A step left by an error: the entry point's line for it, not an earlier line.
  : >"$STANDIN_DIR/rules"
  standin_rule 0 'chown -h root:norvex *' '' "echo '# edited' >>$ADMIN_CONF"
  rm -f "$ADMIN_CONF" "$MARKER"
  result
  standin_run --unattended --result-file "$RESULT"
  expect_status 1
  expect_document
  expect_result '.outcome == "failed"' \
    '.message == "Setup failed: The wizard-created admin configuration changed; refusing to chown, restart, or return its saved password."'
  steps_are '["ok","ok","ok","failed","skipped","skipped","skipped"]'
}

expect_no_command() {
  [[ ! -s $STANDIN_DIR/log ]] || standin_fail "host tools were run: $(cat "$STANDIN_DIR/log")"
}

case_refused() {
  standin_host debian-12 apt
  result
  standin_run --unattended --extra-package 'a b' --result-file "$RESULT"
  expect_status 1
  expect_no_command
  expect_document
  expect_result '.outcome == "refused"' '.message | startswith("Invalid extra package name \"a b\"")' \
    '.package_manager == null' '.repository == null'
  steps_are '["skipped","skipped","skipped","skipped","skipped","skipped","skipped"]'

  printf 'Console {\n}\n' >"$ADMIN_CONF"
  result
  standin_run --unattended --result-file "$RESULT"
  expect_status 1
  expect_no_command
  expect_document
  expect_result '.outcome == "refused"' ".admin_config == \"$ADMIN_CONF\"" \
    ".message == \"Refusing to continue because existing Norvex setup configuration would be overwritten: $ADMIN_CONF. Move or back up the file(s) and rerun norvex-setup.\""

  # A file that cannot be written is refused before anything runs (the run's record too),
  # and nothing is written.
  run_unrecorded --unattended --result-file "$STANDIN_DIR/missing/r.json"
  expect_status 1
  expect_no_command
  expect_exactly err "Fatal: cannot write the result file $STANDIN_DIR/missing/r.json: No such file or directory"
  expect_absent "$STANDIN_DIR/missing"
  # Root writes through the mode bits; a read-only mount stops it.
  mount -t tmpfs -o ro,mode=0755 readonly "$STANDIN_DIR/result"
  run_unrecorded --unattended --result-file "$STANDIN_DIR/result/r.json"
  umount "$STANDIN_DIR/result"
  expect_status 1
  expect_no_command
  expect_exactly err "Fatal: cannot write the result file $STANDIN_DIR/result/r.json: Read-only file system"
}

# standin_run for a run refused before it has a record of its own.
run_unrecorded() {
  local records_before
  records_before=$(ls -A /var/log/norvex-setup 2>/dev/null)
  : >"$STANDIN_DIR/log"
  status=0
  env -i PATH="$STANDIN_DIR/bin" STANDIN_DIR="$STANDIN_DIR" LANG=C.UTF-8 \
    "$NORVEX_SETUP" "$@" >"$STANDIN_DIR/out" 2>"$STANDIN_DIR/err" </dev/null || status=$?
  [[ $(ls -A /var/log/norvex-setup 2>/dev/null) == "$records_before" ]] ||
    standin_fail "the refused run left a record"
}

expect_absent() {
  [[ ! -e $1 ]] || standin_fail "$1 exists"
}

# SIGTERM while the services are being enabled: the admin configuration is rolled back and
# the result says the run was interrupted.
case_interrupted() {
  standin_host debian-12 apt
  mkfifo "$STANDIN_DIR/fifo"
  # shellcheck disable=SC2016  # expanded by the stand-in tool
  standin_rule 0 'systemctl enable --now norvex-*' '' \
    ': >"$STANDIN_DIR/waiting"; exec {fd}<>"$STANDIN_DIR/fifo"; while :; do read -r -u "$fd" _; done'
  result
  env -i PATH="$STANDIN_DIR/bin" STANDIN_DIR="$STANDIN_DIR" LANG=C.UTF-8 \
    "$NORVEX_SETUP" --unattended --result-file "$RESULT" \
    >"$STANDIN_DIR/out" 2>"$STANDIN_DIR/err" </dev/null &
  local pid=$! tries=0
  until [[ -e $STANDIN_DIR/waiting ]]; do
    ((tries++ < 300)) || { kill -KILL "$pid"; standin_fail "the run did not reach the services"; }
    sleep 0.1
  done
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  expect_status 143
  expect_document
  expect_result '.outcome == "interrupted"' '.message == "Setup interrupted by SIGTERM."' \
    '.admin_config == null'
  steps_are '["ok","ok","ok","ok","failed","skipped","skipped"]'
  expect_absent "$ADMIN_CONF"
}

"case_$1"
