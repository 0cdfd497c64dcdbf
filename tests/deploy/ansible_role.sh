#!/usr/bin/env bash
# The norvex_server role run by ansible-playbook against this machine (local connection)
# with a stand-in norvex-setup (standin_norvex_setup.sh) and every path of the role in a
# private directory: what the role passes to the program, what it reports for each outcome
# of the result file, check mode, and the credentials file.
#   ansible_role.sh CASE
set -euo pipefail
readonly case=$1
here=$(cd "$(dirname "$0")" && pwd)
readonly here
readonly site=$here/../../deploy/ansible/site.yml
work=$(mktemp -d /tmp/norvex-ansible-role.XXXXXX)
readonly work
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/standin" "$work/home" "$work/sbin"
readonly dest=$work/sbin/norvex-setup
readonly password='Vaulted-Pa55word'

export NORVEX_STANDIN_DIR=$work/standin ANSIBLE_HOME=$work/home TMPDIR=$work/tmp
export ANSIBLE_LOCAL_TEMP=$work/home/tmp ANSIBLE_REMOTE_TEMP=$work/home/remote
export ANSIBLE_STDOUT_CALLBACK=json ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0

cat >"$work/inventory.ini" <<INVENTORY
[norvex_servers]
server ansible_connection=local ansible_become=false ansible_python_interpreter=$(command -v python3)
INVENTORY

fail() {
  echo "FAIL: $*" >&2
  [[ ! -f $work/output ]] || { echo "----- ansible-playbook" >&2; cat "$work/output" >&2; }
  exit 1
}

# run_role OUTCOME MESSAGE [ansible-playbook arguments...]: one playbook run; its JSON
# report goes to $work/output, its exit status to $status.
run_role() {
  echo "$1" >"$work/standin/outcome"
  echo "$2" >"$work/standin/message"
  rm -f "$work/standin/argv" "$work/standin/credentials."*
  status=0
  ansible-playbook -i "$work/inventory.ini" "$site" \
    -e norvex_server_executable="$here/standin_norvex_setup.sh" -e norvex_server_executable_dest="$dest" \
    "${@:3}" >"$work/output" 2>"$work/errors" || status=$?
}

expect_stats() {
  local changed failures
  changed=$(jq '.stats.server.changed' "$work/output") || fail "no JSON report"
  failures=$(jq '.stats.server.failures' "$work/output")
  [[ $changed == "$1" && $failures == "$2" ]] ||
    fail "changed=$changed failures=$failures, expected changed=$1 failures=$2"
  if (($2 == 0)); then ((status == 0)) || fail "ansible-playbook exit status $status"
  else ((status != 0)) || fail "ansible-playbook succeeded with a failed host"; fi
}

# The message the named task reported for the host.
task_message() {
  jq -r --arg name "$1" '.plays[0].tasks[] | select(.task.name | endswith(" : " + $name)) | .hosts.server.msg' "$work/output"
}

expect_argv() {
  local expected
  expected=$(printf '%s\n' "$@")
  [[ -f $work/standin/argv ]] || fail "norvex-setup did not run"
  [[ $(cat "$work/standin/argv") == "$expected" ]] ||
    fail "norvex-setup ran with: $(cat "$work/standin/argv"), expected: $expected"
}

# The run's private directory (the result and credentials files) is gone.
expect_nothing_left() {
  [[ -z $(ls -A "$work/tmp") ]] || fail "left behind: $(ls -A "$work/tmp")"
}

# The work directory the stand-in was given, from its --result-file argument.
run_directory() {
  sed -n '/^--result-file$/{n;s|/result.json$||p}' "$work/standin/argv"
}

case_completed() {
  run_role completed "Setup complete."
  expect_stats 2 0
  local run
  run=$(run_directory)
  [[ $run == "$work/tmp/norvex-setup."* ]] || fail "the result file is not in a private directory: $run"
  expect_argv "$dest" --unattended --result-file "$run/result.json"
  [[ $(stat -c '%a %U' "$dest") == "755 root" ]] || fail "the executable is: $(stat -c '%a %U' "$dest")"
  cmp -s "$dest" "$here/standin_norvex_setup.sh" || fail "the executable is not the one given"
  [[ $(task_message "Report the outcome") == "Setup complete." ]] || fail "the outcome was not reported"
  expect_nothing_left
}

case_already_set_up() {
  run_role completed "Setup complete."
  expect_stats 2 0
  run_role already-set-up "Already set up by norvex-setup: /etc/norvex/norvex-dir.d/console/admin.conf"
  expect_stats 0 0
  [[ $(task_message "Report the outcome") == "Already set up by norvex-setup: /etc/norvex/norvex-dir.d/console/admin.conf" ]] ||
    fail "the outcome was not reported"
}

# Each failing outcome fails the host with the program's message.
case_failed() {
  local outcome
  for outcome in failed refused; do
    run_role "$outcome" "Service norvex-director failed to start ($outcome)."
    expect_stats "$([[ $outcome == failed ]] && echo 1 || echo 0)" 1
    [[ $(task_message "Report the outcome") == "Service norvex-director failed to start ($outcome)." ]] ||
      fail "$outcome: the program's message was not reported"
    expect_nothing_left
  done
}

case_no_result() {
  run_role no-result ""
  expect_stats 1 1
  local message
  message=$(task_message "Fail when the run left no result")
  [[ $message == "norvex-setup wrote no result (exit status 2): norvex-setup: cannot start (stand-in fault)" ]] ||
    fail "reported: $message"
  expect_nothing_left
}

# Check mode previews from a private copy and changes nothing.
case_check_mode() {
  run_role completed "Setup complete." --check
  ((status == 0)) || fail "ansible-playbook exit status $status"
  local run
  run=$(run_directory)
  expect_argv "$run/norvex-setup" --unattended --result-file "$run/result.json" --dry
  [[ ! -e $dest ]] || fail "check mode installed the executable"
  expect_nothing_left
}

# Every role variable becomes its option; the credentials file exists only during the run,
# root's alone, and its contents are in no output; it goes also when the run fails.
case_options() {
  cat >"$work/vars.json" <<VARS
{"norvex_server_override_repo_url": "https://mirror.example/current/Debian_12",
 "norvex_server_extra_packages": ["norvex-storage-dedupable", "vim"],
 "norvex_server_webui": false, "norvex_server_tape_support": false,
 "norvex_server_allow_tape_repositories": true,
 "norvex_server_subscription_login": "customer-42",
 "norvex_server_subscription_password": "$password"}
VARS
  run_role failed "Subscription login refused." -e "@$work/vars.json"
  expect_stats 1 1
  local run
  run=$(run_directory)
  expect_argv "$dest" --unattended --result-file "$run/result.json" \
    --override-repo-url https://mirror.example/current/Debian_12 \
    --extra-package=norvex-storage-dedupable --extra-package=vim \
    --without-webui --without-tape-support --allow-tape-repositories \
    --subscription-credentials "$run/subscription-credentials"
  [[ $(cat "$work/standin/credentials.stat") == "regular file 600 root root" ]] ||
    fail "the credentials file was: $(cat "$work/standin/credentials.stat")"
  [[ $(cat "$work/standin/credentials.text") == $'customer-42\n'"$password" ]] ||
    fail "the credentials file held: $(cat "$work/standin/credentials.text")"
  grep -qF -- "$password" "$work/output" "$work/errors" && fail "the password is in Ansible's output"
  expect_nothing_left
}

case_login_without_password() {
  run_role completed "Setup complete." -e norvex_server_subscription_login=customer-42
  expect_stats 0 1
  [[ ! -e $work/standin/argv ]] || fail "norvex-setup ran"
}

"case_$case"
echo "PASS: $case"
