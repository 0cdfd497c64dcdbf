#!/usr/bin/env bash
# shellcheck disable=SC2016,SC2119  # texts for the host's shell; optional arguments
# The real-host scenarios: norvex-setup (the release executable) installs for real on a
# freshly booted Debian host, and each scenario checks what the host shows afterwards.
#   scenario.sh CASE [SUITE]
set -uo pipefail
readonly scenario=$1 suite=${2:-bookworm}
# shellcheck source=tests/real/lib.sh
source "$(dirname "$0")/lib.sh"
real_enter_namespace "$@"

readonly CORE_SERVICES=(norvex-director norvex-storage norvex-filedaemon)
readonly WEB_SERVICES=(norvex-webui-proxy apache2)

# --- checks of the host -------------------------------------------------------------------

# A unit still starting or reloading (apache2 after its last reload, on a busy machine) is
# given REAL_START_SECONDS to become active.
expect_unit_active() {
  local state waited=0
  while state=$(real_in systemctl is-active "$1"); [[ $state == activating || $state == reloading ]]; do
    ((waited < REAL_START_SECONDS * 10)) || break
    sleep 0.1
    waited=$((waited + 1))
  done
  [[ $state == active ]] || real_fail "$1 is not active ($state)"
}

expect_services_running() {
  local unit
  for unit in postgresql "$@"; do
    expect_unit_active "$unit"
    real_in systemctl is-enabled -q "$unit" || real_fail "$unit is not enabled"
  done
}

expect_catalog() {
  local tables
  tables=$(real_in su postgres -s /bin/sh -c \
    "psql -X -t -A -d norvex -c \"SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'\"") ||
    real_fail "the catalog database norvex does not exist"
  ((tables >= 3)) || real_fail "the catalog has $tables tables"
  real_in test -e "$MARKER" || real_fail "no catalog marker $MARKER"
}

# The admin console file as the program must leave it; prints its password.
admin_password() {
  local facts text password
  facts=$(real_in stat -c '%F %a %U %G' "$ADMIN_CONF") || real_fail "no $ADMIN_CONF"
  [[ $facts == "regular file 640 root norvex" ]] || real_fail "$ADMIN_CONF is: $facts"
  [[ -z $(real_in getfacl --skip-base --absolute-names "$ADMIN_CONF") ]] ||
    real_fail "$ADMIN_CONF has an access control list"
  text=$(real_in cat "$ADMIN_CONF")
  password=$(sed -n 's/^  Password = "\([A-HJ-NP-Za-km-z2-9!@#$%]\{32\}\)"$/\1/p' <<<"$text")
  [[ -n $password ]] || real_fail "no generated password in $ADMIN_CONF"
  local expected
  expected=$(printf 'Console {\n  Name = admin\n  Password = "%s"\n  Profile = "webui-admin"\n  TLS Enable = No\n}' "$password")
  [[ $text == "$expected" ]] || real_fail "$ADMIN_CONF reads: $text"
  [[ $(real_in wc -l <"$REAL_DIR/merged$ADMIN_CONF") == 6 ]] || real_fail "$ADMIN_CONF is not six lines"
  echo "$password"
}

# The login links the wizard's summary offers, answered by Apache through the proxy.
expect_webui_over_https() {
  local host page
  for host in 127.0.0.1 localhost; do
    page=$(real_in curl --fail --silent --show-error --insecure --max-time 10 \
      "https://$host/norvex-webui-new") || real_fail "https://$host/norvex-webui-new does not answer"
    [[ $page == *"Norvex WebUI at /norvex-webui-new"* ]] || real_fail "Apache answered: $page"
  done
}

# Looked for inside the host: its /tmp is a tmpfs of its own, not in the overlay.
expect_no_temporary_files() {
  local left
  left=$(real_in sh -c 'for dir in /tmp /var/tmp /etc/norvex; do
    [ ! -d "$dir" ] || find "$dir" -name "*norvex-setup*" || exit 1
  done') || real_fail "cannot look for temporary files inside the host"
  [[ -z $left ]] || real_fail "left behind: $left"
}

# expect_secret_nowhere SECRET [OUTPUT_FILE...]: not in the given outputs of the run (its
# standard output and error by default), the host's journal or any process argument: of
# the programs the run executed (the exec trace) or of any process seen meanwhile.
expect_secret_nowhere() {
  local secret=$1
  shift
  (($#)) || set -- "$REAL_DIR/out" "$REAL_DIR/err"
  grep -qF -- "$secret" "$@" && real_fail "the admin password was printed"
  real_in journalctl --no-pager -o verbose >"$REAL_DIR/journal" 2>&1
  grep -qF -- "$secret" "$REAL_DIR/journal" && real_fail "the admin password is in the journal"
  grep -qF -- "/usr/local/sbin/norvex-setup" "$REAL_DIR/arguments" ||
    real_fail "the process arguments of the run were not recorded"
  real_expect_traced /usr/bin/apt-get
  grep -qF -- "$secret" "$REAL_DIR/arguments" "$REAL_DIR/executed" &&
    real_fail "the admin password was a process argument"
  return 0
}

# A digest of what an installation changes, to compare before and after a refused run;
# a restarted service shows another main process and start time.
host_state() {
  real_in sh -c 'ls -l --time-style=+%s /etc/norvex/norvex-dir.d/console /var/lib/norvex;
    sha256sum /etc/norvex/norvex-dir.d/console/* /etc/apt/sources.list.d/*;
    dpkg-query -W -f="\${Package} \${Version} \${Status}\n";
    systemctl is-enabled norvex-director norvex-storage norvex-filedaemon apache2;
    systemctl show -p Id -p MainPID -p ActiveEnterTimestampMonotonic postgresql@*-main \
      norvex-director norvex-storage norvex-filedaemon norvex-webui-proxy apache2;
    su postgres -s /bin/sh -c "psql -X -t -A -d norvex -c \"SELECT count(*) FROM version\""' 2>&1
}

# --- the installations --------------------------------------------------------------------

unattended_install() {
  real_watch_processes
  real_run --unattended --override-repo-url "$REAL_REPOSITORY_URL" "$@"
  real_stop_watching
}

# What every complete installation leaves on the host; sets $password to the admin
# password of the console file.
expect_installed_host() {
  expect_services_running "${CORE_SERVICES[@]}" "${WEB_SERVICES[@]}"
  expect_catalog
  password=$(admin_password) || exit 1
  expect_webui_over_https
  expect_no_temporary_files
}

expect_complete_install() {
  ((status == 0)) || real_fail "exit status $status"
  grep -q '^Setup complete\.$' "$REAL_DIR/out" || real_fail "no completion report"
  expect_installed_host
  expect_secret_nowhere "$password"
}

# The release executable starts on this suite: its version, and a preview of the whole
# unattended installation that changes nothing.
expect_release_starts() {
  local version
  version=$(real_in /usr/local/sbin/norvex-setup --version 2>&1) || real_fail "--version failed: $version"
  [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]] || real_fail "--version printed: $version"
  real_run --dry --unattended
  ((status == 0)) || real_fail "--dry --unattended: exit status $status"
  grep -q '^Setup complete\.$' "$REAL_DIR/out" || real_fail "--dry --unattended: no completion report"
  grep -qF '[preview] apt-get -o DPkg::Lock::Timeout=300 install -y postgresql' "$REAL_DIR/out" ||
    real_fail "--dry --unattended: no preview of the PostgreSQL installation"
  real_in dpkg-query -W -f='${Status}' postgresql 2>/dev/null | grep -q 'install ok installed' &&
    real_fail "--dry --unattended installed PostgreSQL"
  return 0
}

# The real apt-get's status lines become the progress lines of what the run showed
# ($REAL_DIR/out): each stage's line in order, and during the package stage install
# progress that only rises, no status line itself.
expect_progress_shown() {
  local shown percents line
  shown=$(sed 's/ *$//' "$REAL_DIR/out")
  local -a stages=('Installing the Norvex packages.' 'Setting up the Norvex catalog.'
    'Creating the admin console configuration.' 'Starting the Norvex services.'
    'Setting up the web server for the web UI.' 'Checking the Norvex services.')
  local rest=$'\n'$shown$'\n'
  for line in "${stages[@]}"; do
    [[ $rest == *$'\n'"$line"$'\n'* ]] || real_fail "no stage line, or out of order: $line"
    rest=${rest#*$'\n'"$line"}
  done
  percents=$(sed -n '/^Installing the Norvex packages\.$/,/^Setting up the Norvex catalog\.$/s/^Installing packages: \([0-9]*\) % (.*)$/\1/p' <<<"$shown")
  [[ -n $percents ]] || real_fail "no progress line during the real package installation"
  sort -n -c <<<"$percents" || real_fail "the progress went back: $(tr '\n' ' ' <<<"$percents")"
  ! grep -q 'pmstatus:\|dlstatus:' <<<"$shown" || real_fail "apt-get's status lines were shown"
}

case_unattended() {
  real_boot "$suite"
  expect_release_starts
  real_serve_repository
  unattended_install
  expect_complete_install
  expect_progress_shown
}

case_without_webui() {
  real_boot "$suite"
  real_serve_repository
  unattended_install --without-webui
  ((status == 0)) || real_fail "exit status $status"
  expect_services_running "${CORE_SERVICES[@]}"
  expect_catalog
  real_in test ! -e "$ADMIN_CONF" || real_fail "an admin configuration was written"
  local package
  for package in norvex-webui-new norvex-webui-proxy apache2 acl policycoreutils; do
    if real_in dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      real_fail "$package was installed"
    fi
  done
  expect_no_temporary_files
}

# Every file an installation writes below /etc, /usr and the package and Norvex state, with
# its metadata and digest, as the host's overlay holds it.
written_files() {
  (cd "$REAL_DIR/upper" && find etc usr var/lib/dpkg var/lib/apt var/lib/norvex -xdev \
    -printf '%p %y %m %u %g %s %T@\n' -type f -exec sha256sum {} + 2>/dev/null | sort)
}

# The exec trace shows no program but the way into the host and norvex-setup itself.
expect_nothing_executed() {
  local others
  others=$(grep -v ' = -1 ' "$REAL_DIR/executed" | grep -o 'execve("[^"]*"' |
    grep -vxF -e 'execve("/usr/bin/nsenter"' -e 'execve("/usr/bin/env"' \
      -e 'execve("/usr/local/sbin/norvex-setup"')
  real_expect_traced /usr/local/sbin/norvex-setup
  [[ -z $others ]] || real_fail "the run executed: $others"
}

case_second_run() {
  real_boot "$suite"
  real_serve_repository
  unattended_install
  ((status == 0)) || real_fail "first run: exit status $status"
  local before after files_before files_after
  before=$(host_state)
  files_before=$(written_files)
  unattended_install
  ((status == 3)) || real_fail "second run: exit status $status"
  grep -qxF "Norvex is already set up on this host ($MARKER and $ADMIN_CONF exist); nothing was changed." \
    "$REAL_DIR/out" || real_fail "no line saying the host is set up already"
  [[ ! -s $REAL_DIR/err ]] || real_fail "the second run reported errors"
  expect_nothing_executed
  after=$(host_state)
  files_after=$(written_files)
  [[ $before == "$after" ]] || real_fail "the second run changed the host: $(diff <(echo "$before") <(echo "$after"))"
  [[ $files_before == "$files_after" ]] ||
    real_fail "the second run changed files: $(diff <(echo "$files_before") <(echo "$files_after"))"
  expect_services_running "${CORE_SERVICES[@]}" "${WEB_SERVICES[@]}"
}

case_failing_service() {
  real_boot "$suite"
  real_serve_repository
  real_in install -D -m 0644 /dev/null /etc/norvex-standin/exit-norvex-sd
  unattended_install
  ((status == 1)) || real_fail "exit status $status"
  real_in test ! -e "$ADMIN_CONF" || real_fail "the admin configuration was left in place"
  grep -qF "Removed the wizard-created admin configuration at $ADMIN_CONF; setup can be retried." \
    "$REAL_DIR/err" || real_fail "no removal notice"
  grep -q 'norvex-storage' "$REAL_DIR/err" || real_fail "the failing service is not named"
  expect_no_temporary_files
}

# --- the wizards ---------------------------------------------------------------------------

# Starts the web wizard inside the host in the background; sets $wizard_pid and $url, the
# URL it prints.
start_web_wizard() {
  real_traced_in /usr/local/sbin/norvex-setup --no-browser </dev/null >"$REAL_DIR/out" 2>"$REAL_DIR/err" &
  wizard_pid=$!
  REAL_SERVER_PIDS+=("$wizard_pid")
  local waited=0
  url=''
  while [[ -z $url ]]; do
    kill -0 "$wizard_pid" 2>/dev/null || real_fail "the web wizard ended before printing its URL"
    ((waited < REAL_START_SECONDS * 10)) || real_fail "the web wizard printed no URL"
    sleep 0.1
    waited=$((waited + 1))
    url=$(sed -n 's/^Open this URL in your browser: //p' "$REAL_DIR/out")
  done
}

case_web_wizard() {
  real_boot "$suite"
  real_serve_repository --community
  real_watch_processes
  start_web_wizard
  nsenter -t "$REAL_LEADER" -n node "$REAL_HOME/web_wizard.mjs" "$url" "$REAL_SCREENSHOTS" \
    >"$REAL_DIR/browser" 2>&1 || { cat "$REAL_DIR/browser" >&2; real_fail "the walk through the web wizard failed"; }
  real_wait "$wizard_pid" "$REAL_STOP_SECONDS" || real_fail "the web wizard did not end after Close"
  real_stop_watching
  ((status == 0)) || real_fail "the web wizard's exit status: $status"
  expect_installed_host
  local shown
  shown=$(sed -n 's/^password: //p' "$REAL_DIR/browser")
  [[ $shown == "$password" ]] || real_fail "the summary showed the password '$shown', the file holds another"
  expect_secret_nowhere "$password"
}

case_terminal_wizard() {
  real_boot "$suite"
  real_serve_repository --community
  real_watch_processes
  real_tmux_start /usr/local/sbin/norvex-setup --tui
  real_tmux_answer 'Install tape support? (yes/no) [yes]: ' yes
  real_tmux_answer 'Allow enabling vendor dependency repositories if needed (entitled RHEL or registered SUSE PackageHub)? (yes/no) [no]: ' no
  real_tmux_answer 'Repository (community/subscription) [subscription]: ' community
  real_tmux_wait
  real_stop_watching
  ((status == 0)) || real_fail "the terminal wizard's exit status: $status"
  grep -q '^Setup complete\.$' "$REAL_DIR/out" || real_fail "no completion report"
  expect_progress_shown
  expect_installed_host
  grep -qxF "Initial WebUI password: $password" "$REAL_DIR/out" ||
    real_fail "the final report does not show the password of the console file"
  # The wizard shows the password on its terminal by design, and nowhere else.
  expect_secret_nowhere "$password" "$REAL_DIR/err"
}

# Further scenarios, each topic in a file of its own under scenarios/, defining case_NAME.
for file in "$(dirname "$0")"/scenarios/*.sh; do
  # shellcheck source=/dev/null
  [[ -e $file ]] && source "$file"
done

"case_$scenario"
echo "PASS: $scenario on $suite"
