#!/bin/bash
# End-to-end runs of the terminal wizard (norvex-setup --tui) on stand-in hosts, answered
# on a pseudo-terminal. Usage: wizard.sh <case>
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
standin_enter_namespace "$@"

NOT_RECOGNISED='This Linux distribution was not recognised.'
REPOSITORY_QUESTION='Repository (number, or a repository name not listed above)'
TAPE_QUESTION='Install tape support? (yes/no) [yes]: '
VENDOR_QUESTION='Allow enabling vendor dependency repositories'
KIND_QUESTION='Repository (community/subscription) [subscription]: '
NONE_SELECTED='No Norvex repository selected.'

# wizard_run <step>...: runs norvex-setup --tui on a pseudo-terminal; the transcript goes
# to $STANDIN_DIR/out, standard error to $STANDIN_DIR/err, the exit status to $status.
wizard_run() {
  : >"$STANDIN_DIR/log"
  rm -f "$STANDIN_DIR/status"
  local records_before
  records_before=$(standin_records)
  python3 "$HERE/wizard_pty.py" "$STANDIN_DIR/out" "$STANDIN_DIR/err" "$STANDIN_DIR/status" \
    "$@" -- env -i PATH="$STANDIN_DIR/bin" STANDIN_DIR="$STANDIN_DIR" LANG=C.UTF-8 \
    "$NORVEX_SETUP" --tui || standin_fail "the wizard could not be driven"
  status=$(cat "$STANDIN_DIR/status")
  standin_check_record "$records_before" terminal
}

# expect_count_lines <file> <count> <exact line, or * for any line>
expect_count_lines() {
  local found
  if [[ $3 == '*' ]]; then
    found=$(wc -l <"$STANDIN_DIR/$1")
  else
    found=$(grep -cxF -- "$3" "$STANDIN_DIR/$1" || true)
  fi
  ((found == $2)) || standin_fail "$1: $found lines, expected $2: $3"
}

expect_log_empty() {
  [[ ! -s $STANDIN_DIR/log ]] || standin_fail "host tools were run"
}

# ---------------------------------------------------------------------------------------
# The repository chooser on a distribution it does not recognise.

# Linux Mint is Ubuntu-like, but its own version has no repository: the Ubuntu release it
# is based on (its UBUNTU_CODENAME) is suggested, and still asked for.
expect_mint_list() {
  expect_in_order out 'Detected Linux Mint 21.3 (apt)' '' "$NOT_RECOGNISED" \
    'Norvex has no repository specifically for "Linux Mint 21.3", but a repository built for a compatible distribution can be' \
    'used instead.' '' 'WARNING: such a combination is untested and unsupported.' '' \
    'Available Norvex repositories:' \
    '  1) EL_10' '  2) EL_9' '  3) EL_8' '  4) Debian_13' '  5) Debian_12' '  6) Debian_11' \
    '  7) xUbuntu_26.04' '  8) xUbuntu_24.04' '  9) xUbuntu_22.04   (suggested)' \
    '  10) Fedora_44' '  11) Fedora_43' '  12) SUSE_16' '  13) SUSE_15' \
    "$REPOSITORY_QUESTION \[xUbuntu_22.04]: *"
  expect_count_suggested 1
}

expect_count_suggested() {
  local found
  found=$(grep -c 'suggested)$' "$STANDIN_DIR/out" || true)
  [[ $found == "$1" ]] || standin_fail "$found suggestions, expected $1"
}

# expect_chooser_refusal <answer> <message or empty> [<confirmation answer>]
expect_chooser_refusal() {
  local answer=$1 message=$2
  local -a steps=("expect:$REPOSITORY_QUESTION" "send:$answer")
  if (($# > 2)); then
    steps+=('expect:even though this combination is untested? (yes/no) [no]: ' "send:$3")
  fi
  wizard_run "${steps[@]}"
  [[ $status == 1 ]] || standin_fail "exit status $status, expected 1 (answer '$answer')"
  expect_mint_list
  if [[ -n $message ]]; then
    expect_exactly err "$message" "$NONE_SELECTED"
  else
    expect_exactly err "$NONE_SELECTED"
  fi
  expect_no_text out 'Install tape support?'
  expect_log_empty
}

case_chooser_refusals() {
  standin_host linuxmint-21 apt
  expect_chooser_refusal 0 'Invalid selection.'
  expect_chooser_refusal 14 'Invalid selection.'
  expect_chooser_refusal ../Debian_12 'Invalid repository name.'
  expect_chooser_refusal 'Debian 12' 'Invalid repository name.'
  expect_chooser_refusal 5 '' y
  expect_chooser_refusal '' '' YES
  expect_chooser_refusal Future_1 '' ' yes'
}

# A number too long to read ends through the entry point's report.
case_chooser_huge_number() {
  standin_host linuxmint-21 apt
  wizard_run "expect:$REPOSITORY_QUESTION" 'send:99999999999999999999999999'
  [[ $status == 1 ]] || standin_fail "exit status $status, expected 1"
  expect_exactly err 'Setup failed: *'
  expect_log_empty
}

# An unrecognised distribution of no known family gets no suggestion; with the input
# closed every question takes its default, so nothing is selected.
case_closed_input_unknown_family() {
  standin_host plainos apt
  standin_run --tui
  expect_status 1
  expect_in_order out 'Detected an unknown distribution (apt)' '' "$NOT_RECOGNISED" \
    'Norvex has no repository specifically for "plainos", but a repository built for a compatible distribution can be' \
    '  13) SUSE_15' "$REPOSITORY_QUESTION: "
  expect_count_suggested 0
  expect_exactly err "$NONE_SELECTED"
  expect_log_empty
}

# A recognised distribution without a version is offered its family's paths.
case_closed_input_versionless() {
  standin_host debian-testing apt
  standin_run --tui
  expect_status 1
  expect_in_order out 'Detected Debian GNU/Linux trixie/sid (apt)' '' \
    'Debian GNU/Linux trixie/sid was recognised (ID=debian), but /etc/os-release has no VERSION_ID (as on a testing or unstable release), so its Norvex repository cannot be chosen automatically.' \
    '  4) Debian_13   (suggested)' '  5) Debian_12' "$REPOSITORY_QUESTION \[Debian_13]: *"
  expect_count_suggested 1
  expect_exactly err "$NONE_SELECTED"
  expect_no_text out "$NOT_RECOGNISED"
  expect_log_empty
}

# With the input closed on a supported host the subscription default asks for a login;
# each prompt's line is ended for the user, and the missing login ends the wizard with its
# reason.
case_closed_input_subscription() {
  standin_host debian-12 apt
  standin_run --tui
  expect_status 1
  local line
  for line in "$TAPE_QUESTION" \
    'Allow enabling vendor dependency repositories if needed (entitled RHEL or registered SUSE PackageHub)? (yes/no) [no]: ' \
    "$KIND_QUESTION" 'Subscription login: '; do
    expect_line out "$line"
  done
  expect_no_text out "$NOT_RECOGNISED"
  expect_exactly err 'Subscription login and password are required.'
  expect_log_empty
}

# A Ctrl-D at the first question on a real terminal (tmux): every later question takes its
# default at once, without waiting for a key, and the run goes on to its end: the
# subscription default without a login.
readonly END_OF_INPUT_SECONDS=10
case_end_of_input_tmux() {
  standin_host debian-12 apt
  WIZARD_TMUX_SOCKET="norvex-wizard-$$"
  local socket=$WIZARD_TMUX_SOCKET waited=0 records_before
  records_before=$(standin_records)
  trap 'tmux -L "$WIZARD_TMUX_SOCKET" kill-server 2>/dev/null; standin_remove_scratch' EXIT
  tmux -L "$socket" -f /dev/null new-session -d -x 200 -y 50 \
    "env -i PATH=$STANDIN_DIR/bin STANDIN_DIR=$STANDIN_DIR LANG=C.UTF-8 TERM=xterm \
     $NORVEX_SETUP --tui 2>$STANDIN_DIR/err; echo \$? >$STANDIN_DIR/status; exec sleep infinity"
  until tmux -L "$socket" capture-pane -p | grep -qF -- "${TAPE_QUESTION% }"; do
    ((waited < 300)) || standin_fail "the wizard did not ask: $TAPE_QUESTION"
    sleep 0.1
    waited=$((waited + 1))
  done
  tmux -L "$socket" send-keys C-d
  waited=0
  until [[ -s $STANDIN_DIR/status ]]; do
    ((waited < END_OF_INPUT_SECONDS * 10)) || {
      tmux -L "$socket" capture-pane -p -J >"$STANDIN_DIR/out"
      standin_fail "the wizard waited after the end of input"
    }
    sleep 0.1
    waited=$((waited + 1))
  done
  tmux -L "$socket" capture-pane -p -J | sed 's/ *$//' >"$STANDIN_DIR/out"
  status=$(cat "$STANDIN_DIR/status")
  standin_check_record "$records_before" terminal --tui
  expect_status 1
  expect_in_order out 'Install tape support\? (yes/no) \[yes]:' \
    'Allow enabling vendor dependency repositories if needed (entitled RHEL or registered SUSE PackageHub)\? (yes/no) \[no]:' \
    'Repository (community/subscription) \[subscription]:' 'Subscription login:'
  expect_exactly err 'Subscription login and password are required.'
  expect_log_empty
}

case_kind_refused() {
  standin_host debian-12 apt
  wizard_run "expect:$TAPE_QUESTION" 'send:' "expect:$VENDOR_QUESTION" 'send:' \
    "expect:$KIND_QUESTION" 'send:Community'
  [[ $status == 1 ]] || standin_fail "exit status $status, expected 1"
  expect_exactly err 'Choose community or subscription.'
  expect_log_empty
}

# ---------------------------------------------------------------------------------------
# A chosen repository with typed subscription credentials: the password is read hidden,
# and neither credential shows in a command's output or failure line.

case_subscription_credentials() {
  standin_host linuxmint-21 apt
  local login=tester password=add_norvex_repositories
  standin_rule 0 'curl * --config - https://*/norvex/release/' \
    '<a href="23.1/">23.1/</a>\n<a href="24.0.1/">24.0.1/</a>\n<a href="9/">9/</a>\n'
  standin_rule 22 'curl * --output *' "curl: (22) access denied for $login\n"
  wizard_run "expect:$REPOSITORY_QUESTION" 'send:5' \
    'expect:Install from Debian_12 even though this combination is untested? (yes/no) [no]: ' \
    'send:yes' "expect:$TAPE_QUESTION" 'send:Yes' "expect:$KIND_QUESTION" 'send:' \
    'expect:Subscription login: ' "send:$login" 'expect:Subscription password: ' hidden \
    "send:$password"
  [[ $status == 1 ]] || standin_fail "exit status $status, expected 1"

  # A capitalised yes means no tape support, so the vendor question is not asked.
  expect_no_text out "$VENDOR_QUESTION"
  expect_in_order out "*Subscription login: $login" 'Subscription password: ' \
    'Using Norvex Subscription release 24.0.1.' \
    'Downloading the Norvex repository helper for Debian_12 from https://*/Debian_12/\[redacted].sh.' \
    'curl: (22) access denied for \[redacted]'
  expect_exactly err 'Command failed (exit 22): curl --fail --silent --show-error --location --proto-redir =https --max-time 60 --config - --output /tmp/norvex-setup-repository*/* https://*/norvex/release/24.0.1/Debian_12/\[redacted].sh' \
    'Could not download the Norvex repository helper for "Debian_12". Check network connectivity and the repository and subscription credentials.'
  expect_no_text out "$password"
  expect_no_text err "$password"
  expect_no_text err "$login"

  # curl got both on standard input only, never on its command line.
  local stdin
  printf -v stdin '  stdin: %q' "user = \"$login:$password\""$'\n'
  expect_in_order log 'curl * --config - https://*/norvex/release/' \
    'curl * --config - --output /tmp/* https://*/norvex/release/24.0.1/Debian_12/add_norvex_repositories.sh'
  expect_count_lines log 2 "$stdin"
  expect_count_lines log 4 '*'
  ! grep -v '^  stdin: ' "$STANDIN_DIR/log" | grep -qF "$login" ||
    standin_fail "a command line shows the login"
  [[ -z $(find /tmp -maxdepth 1 -name 'norvex-setup-repository*' -print -quit) ]] ||
    standin_fail "repository helper left behind"
}

case_subscription_index_failure() {
  standin_host debian-12 apt
  standin_rule 22 'curl * https://*/norvex/release/'
  # shellcheck disable=SC1003  # the password ends in a backslash
  local typed='secret"pw\'
  wizard_run "expect:$TAPE_QUESTION" 'send:no' "expect:$KIND_QUESTION" 'send:subscription' \
    'expect:Subscription login: ' 'send:tester' 'expect:Subscription password: ' hidden \
    "send:$typed"
  [[ $status == 1 ]] || standin_fail "exit status $status, expected 1"
  expect_exactly err 'Unable to retrieve the Norvex Subscription release index.'
  # Backslash and double quote reach curl escaped.
  local stdin
  printf -v stdin '  stdin: %q' 'user = "tester:secret\"pw\\"'$'\n'
  expect_line log "$stdin"
  expect_no_text out 'Downloading the Norvex repository helper'
  [[ -z $(find /tmp -maxdepth 1 -name 'norvex-setup-repository*' -print -quit) ]] ||
    standin_fail "repository helper left behind"
}

# ---------------------------------------------------------------------------------------
# A complete wizard run with the community repository prints the generated password.

# The stand-in apt-get writes its progress to the status descriptor the program gave it.
# (One line: a rule is one line of the rules file.)
APT_STATUS_LINES='for p in 0 33.3333 66.6667 100; do echo "dlstatus:1:$p:Retrieving file 1 of 3" >&3; done; '\
'for n in norvex-director:33.3 norvex-storage:66.6 acl:99.9; do echo "pmstatus:${n%%:*}:${n#*:}:Installing ${n%%:*}" >&3; done; '\
'echo "pmstatus:acl:100:Installed acl" >&3'

case_community_run() {
  standin_host debian-12 apt
  standin_rule 0 'apt-get -o DPkg::Lock::Timeout=300 install -y norvex-* -o APT::Status-Fd=3' \
    'Setting up norvex-director (1.0) ...\n' "$APT_STATUS_LINES"
  wizard_run "expect:$TAPE_QUESTION" 'send:' "expect:$VENDOR_QUESTION" 'send:' \
    "expect:$KIND_QUESTION" 'send:community'
  [[ $status == 0 ]] || standin_fail "exit status $status, expected 0"
  # A line before each stage, and the package installation's progress from its status
  # descriptor: a line when a phase starts, then one per 10 %.
  expect_in_order out 'Installing PostgreSQL package.' 'Installing the Norvex packages.' \
    'Setting up norvex-director (1.0) ...' \
    'Downloading packages: 0 %' 'Downloading packages: 33 %' 'Downloading packages: 66 %' \
    'Downloading packages: 100 %' 'Installing packages: 33 % (norvex-director)' \
    'Installing packages: 66 % (norvex-storage)' 'Installing packages: 99 % (acl)' \
    'Installing packages: 100 % (acl)' \
    'Setting up the Norvex catalog.' 'Reusing the existing configured Norvex catalog.' \
    'Creating the admin console configuration.' 'Starting the Norvex services.' \
    'Setting up the web server for the web UI.' 'Checking the Norvex services.' \
    '' 'Setup complete.'
  expect_no_text out 'pmstatus'
  expect_no_text out 'dlstatus'
  local password
  password=$(sed -n 's/^ *Password = "\(.*\)"$/\1/p' "$ADMIN_CONF")
  [[ ${#password} == 32 ]] || standin_fail "no 32-character password in the admin configuration"
  tail -n 4 "$STANDIN_DIR/out" >"$STANDIN_DIR/tail"
  expect_exactly tail '' 'Setup complete.' 'WebUI username: admin' \
    "Initial WebUI password: $password"
  expect_in_order log '* https://*/current/Debian_12/add_norvex_repositories.sh' \
    'apt-get -o DPkg::Lock::Timeout=300 install -y norvex-* norvex-storage-tape *' \
    "install -m 0640 /dev/null ${MARKER##*/}" \
    'systemctl enable --now norvex-director norvex-storage norvex-filedaemon norvex-webui-proxy'
  expect_no_text log '--config'
  [[ ! -s $STANDIN_DIR/err ]] || standin_fail "a successful run reported errors"
}

"case_$1"
