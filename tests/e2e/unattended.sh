#!/bin/bash
# End-to-end runs of norvex-setup --unattended (and --tui --dry) against stand-in hosts in
# a private mount namespace. Usage: unattended.sh <case>
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
standin_enter_namespace "$@"

COMMON_CURL='curl --fail --silent --show-error --location --proto-redir =https --max-time 60'
REFRESH_LINE='Refreshing package metadata.'
DRY_REPORT=('' 'Setup complete.' 'WebUI username: admin'
  'Dry run only: no WebUI admin password was generated.')

# expect_tail <file> <line>...: the file ends with exactly these lines.
expect_tail() {
  local file=$1
  shift
  local count=$#
  tail -n "$count" "$STANDIN_DIR/$file" >"$STANDIN_DIR/tail"
  expect_exactly tail "$@"
}

# expect_count <file> <count> <bash pattern>: so many lines match the pattern.
expect_count() {
  local file=$STANDIN_DIR/$1 count=$2 pattern=$3 line found=0
  while IFS= read -r line; do
    # shellcheck disable=SC2053
    [[ $line == $pattern ]] && ((found += 1))
  done <"$file"
  ((found == count)) || standin_fail "$1: $found lines match '$pattern', expected $count"
}

expect_log_empty() {
  [[ ! -s $STANDIN_DIR/log ]] || standin_fail "host tools were run"
}

expect_absent() {
  [[ ! -e $1 ]] || standin_fail "$1 exists"
}

no_helper_left() {
  local left
  left=$(find /tmp -maxdepth 1 -name 'norvex-setup-repository*' -print -quit)
  [[ -z $left ]] || standin_fail "repository helper left behind: $left"
}

# ---------------------------------------------------------------------------------------
# Dry runs: the complete preview sequence, nothing run on the host.

case_dry_apt() {
  standin_host debian-12 apt
  standin_run --unattended --dry
  expect_status 0
  expect_log_empty
  expect_in_order out 'Norvex Setup' '' 'Detected Debian GNU/Linux 12 (bookworm) (apt)' \
    'Downloading the Norvex repository helper for Debian_12 from https://*/Debian_12/add_norvex_repositories.sh.' \
    "\[preview] $COMMON_CURL --output norvex-setup-repository.sh https://*/current/Debian_12/add_norvex_repositories.sh" \
    '\[preview] bash norvex-setup-repository.sh' \
    "$REFRESH_LINE" '\[preview] apt-get -o DPkg::Lock::Timeout=300 update' \
    'Installing PostgreSQL package.' '\[preview] apt-get -o DPkg::Lock::Timeout=300 install -y postgresql -o APT::Status-Fd=3' \
    '\[preview] systemctl enable --now postgresql' \
    '\[preview] apt-get -o DPkg::Lock::Timeout=300 install -y norvex-*' \
    '\[preview] systemctl enable --now postgresql' \
    "\[preview] cd ${MARKER%/*} && install -m 0640 /dev/null ${MARKER##*/}" \
    "\[preview] dry run: would create initial admin console configuration*" \
    '\[preview] systemctl restart norvex-dir' \
    '\[preview] systemctl enable --now norvex-director norvex-storage norvex-filedaemon norvex-webui-proxy' \
    '\[preview] systemctl is-active norvex-director' \
    "${DRY_REPORT[@]}"
  expect_tail out "${DRY_REPORT[@]}"
  # PostgreSQL goes first on apt, so the package set itself does not name it.
  expect_count out 0 '\[preview] apt-get -o DPkg::Lock::Timeout=300 install -y norvex-* postgresql *'
  [[ ! -s $STANDIN_DIR/err ]] || standin_fail "a dry run reported errors"
}

case_dry_dnf() {
  standin_host rocky-9 dnf
  standin_run --unattended --dry
  expect_status 0
  expect_log_empty
  expect_in_order out 'Detected Rocky Linux 9.4 (Blue Onyx) (dnf)' \
    'Downloading the Norvex repository helper for EL_9 from https://*/EL_9/add_norvex_repositories.sh.' \
    "\[preview] $COMMON_CURL --output norvex-setup-repository.sh https://*/current/EL_9/add_norvex_repositories.sh" \
    '\[preview] bash norvex-setup-repository.sh' \
    '\[preview] dnf install -y norvex-* postgresql-server*' \
    '\[preview] bash -c *' \
    "' norvex-setup systemctl postgresql-setup" \
    '\[preview] systemctl enable --now postgresql' \
    '\[preview] su postgres -c *' \
    "\[preview] cd ${MARKER%/*} && install -m 0640 /dev/null ${MARKER##*/}" \
    '\[preview] systemctl enable --now norvex-dir norvex-sd norvex-fd norvex-webui-proxy' \
    "${DRY_REPORT[@]}"
  expect_tail out "${DRY_REPORT[@]}"
  # dnf needs no metadata refresh after the helper, and PostgreSQL is part of the set.
  expect_count out 0 "$REFRESH_LINE"
  expect_count out 0 'Installing PostgreSQL package.'
}

case_dry_zypper() {
  standin_host opensuse-leap-15 zypper
  standin_run --unattended --dry
  expect_status 0
  expect_log_empty
  expect_in_order out 'Detected openSUSE Leap 15.6 (zypper)' \
    'Downloading the Norvex repository helper for SUSE_15 from https://*/SUSE_15/add_norvex_repositories.sh.' \
    '\[preview] bash norvex-setup-repository.sh' \
    "$REFRESH_LINE" '\[preview] zypper --non-interactive --gpg-auto-import-keys refresh' \
    '\[preview] zypper --non-interactive --gpg-auto-import-keys install norvex-*' \
    '\[preview] su postgres -c *' \
    '\[preview] a2enflag *' \
    "${DRY_REPORT[@]}"
  expect_tail out "${DRY_REPORT[@]}"
}

# The wizard with every answer defaulted: subscription, no catalog stage.
case_tui_dry_defaults() {
  standin_host rocky-9 dnf
  standin_run --tui --dry
  expect_status 0
  expect_log_empty
  expect_in_order out 'Detected Rocky Linux 9.4 (Blue Onyx) (dnf)' \
    '*Dry run: subscription credentials would be requested before the repository script download.' \
    "\[preview] $COMMON_CURL --config - https://*/norvex/release/" \
    'Downloading the Norvex repository helper for EL_9 from https://*/EL_9/add_norvex_repositories.sh.' \
    "\[preview] $COMMON_CURL --config - --output norvex-setup-repository.sh https://*/norvex/release/newest-release/EL_9/add_norvex_repositories.sh" \
    '\[preview] bash norvex-setup-repository.sh' \
    '\[preview] dnf install -y norvex-*' \
    '\[preview] systemctl restart norvex-dir' \
    "${DRY_REPORT[@]}"
  expect_tail out "${DRY_REPORT[@]}"
  # Tape support is the default answer, vendor repositories are not.
  expect_in_order out '\[preview] dnf install -y *norvex-storage-tape*'
  # No catalog work at all in the wizard's dry run.
  for absent in postgresql-setup 'su postgres' "$MARKER" 'systemctl enable --now postgresql'; do
    expect_no_text out "$absent"
  done
}

# ---------------------------------------------------------------------------------------
# Refusals of the unattended entry: before the flow prints anything.

# expect_refusal <message> <option>...: refused before the flow prints its banner.
expect_refusal() {
  local message=$1
  shift
  standin_run --unattended "$@"
  expect_status 1
  expect_exactly err "$message"
  expect_count out 0 'Norvex Setup'
  expect_log_empty
}

case_refusals() {
  standin_host debian-12 apt
  local bad_url='Use an HTTPS --override-repo-url including the distribution path, without credentials, query parameters or a trailing slash.'
  local any_host='a package name has 1 to 64 characters (letters, digits, ".", "_", "-" and "+") and begins with a letter or digit.'
  local apt_host='on apt hosts a package name has 2 to 64 characters (lowercase letters, digits, "+", "-" and "."), begins with a letter or digit and does not end in "-".'
  expect_refusal 'Unattended setup accepts at most one --override-repo-url. Repository helpers overwrite their repository definitions.' \
    --override-repo-url https://a.example/Debian_12 --override-repo-url https://b.example/Debian_12
  expect_refusal "$bad_url" --override-repo-url https://mirror.example/Debian_12/
  expect_refusal "$bad_url" --override-repo-url https://user:secret@mirror.example/Debian_12
  expect_refusal "$bad_url" --override-repo-url http://mirror.example/Debian_12
  expect_refusal "$bad_url" --override-repo-url 'https://mirror.example/Debian_12?x=1'
  expect_refusal "Invalid extra package name \"-rf\": $any_host" --extra-package=-rf
  expect_refusal "Invalid extra package name \"a b\": $any_host" --extra-package 'a b'
  expect_refusal "Invalid extra package name \"bad/name\": $any_host" \
    --extra-package ok-name --extra-package bad/name
  # apt-get reads a trailing "-" as "remove", and Debian names are lowercase without "_":
  # refused once the host shows it is an apt host, before any command runs.
  local name
  for name in openssh-server- Zlib1g python3_x; do
    standin_run --unattended --extra-package "$name"
    expect_status 1
    expect_exactly err "Invalid extra package name \"$name\": $apt_host"
    expect_log_empty
  done
}

# Only a dry run gets this far without a package manager: the flow stops after its banner.
case_no_package_manager() {
  standin_host plainos none
  local entry
  for entry in --unattended --tui; do
    standin_run "$entry" --dry
    expect_status 1
    expect_in_order out 'Norvex Setup' ''
    expect_count out 0 'Detected *'
    expect_exactly err 'No supported package manager (apt-get, dnf, yum or zypper) could be determined for this system.'
  done
}

case_unsupported_platform() {
  standin_host plainos apt
  standin_run --unattended
  expect_status 1
  expect_in_order out 'Detected an unknown distribution (apt)'
  expect_exactly err 'No automatically supported repository for this platform. Provide --override-repo-url including the distribution path.'
  expect_log_empty
}

# Debian testing has no VERSION_ID: no "Debian_" download, the override hint instead.
case_versionless_platform() {
  standin_host debian-testing apt
  standin_run --unattended
  expect_status 1
  expect_in_order out 'Detected Debian GNU/Linux trixie/sid (apt)'
  # A Debian it recognised is not called unrecognised: the message says what is missing.
  expect_exactly err 'Debian GNU/Linux trixie/sid was recognised (ID=debian), but /etc/os-release has no VERSION_ID (as on a testing or unstable release), so its Norvex repository cannot be chosen automatically. Provide --override-repo-url including the distribution path.'
  expect_log_empty
}

# ---------------------------------------------------------------------------------------
# Real runs on a stand-in apt host.

# Every command of a complete apt run with the web UI, in order: those of norvex-setup and
# those its scripts run (the director check and the admin configuration publication).
APT_RUN=(
  "$COMMON_CURL --output /tmp/norvex-setup-repository*/* https://*/current/Debian_12/add_norvex_repositories.sh"
  'bash /tmp/norvex-setup-repository*/*'
  'apt-get -o DPkg::Lock::Timeout=300 update'
  'apt-get -o DPkg::Lock::Timeout=300 install -y postgresql -o APT::Status-Fd=3'
  'systemctl enable --now postgresql'
  'su -s /bin/sh -c * postgres'
  'apt-get -o DPkg::Lock::Timeout=300 install -y norvex-filedaemon norvex-director norvex-storage norvex-storage-tape * acl -o APT::Status-Fd=3'
  "sh -c * norvex-setup ${MARKER##*/}"
  'systemctl enable --now postgresql'
  'su -s /bin/sh -c * postgres'
  'sh -c *'
  'systemctl show norvex-director --property=User --value'
  'systemctl show norvex-director --property=Group --value'
  'norvex-dir -t'
  "install -m 0640 /dev/null ${MARKER##*/}"
  "sh -c * norvex-setup ${ADMIN_CONF##*/}"
  "sh -c * norvex-setup ${ADMIN_CONF##*/} . */mktemp */setfacl */chmod */cat */ln */rm"
  "mktemp ./.norvex-setup.XXXXXX"
  'setfacl -b *'
  'chmod 0600 *'
  'cat'
  'chmod 0640 *'
  "ln -L -T -- /proc/self/fd/3 ${ADMIN_CONF##*/}"
  'rm -f -- *'
  "chown -h root:norvex ${ADMIN_CONF##*/}"
  'systemctl restart norvex-dir'
  'systemctl enable --now norvex-director norvex-storage norvex-filedaemon norvex-webui-proxy'
  'a2enmod ssl'
  'a2ensite default-ssl'
  'sh -c *Enforcing* norvex-setup *'
  'systemctl enable --now apache2'
  'systemctl restart apache2'
  'systemctl is-active norvex-director'
  'systemctl is-active norvex-storage'
  'systemctl is-active norvex-filedaemon'
  'systemctl is-active norvex-webui-proxy'
  'systemctl is-active apache2'
)

case_real_apt() {
  standin_host debian-12 apt
  standin_run --unattended
  expect_status 0
  expect_exactly log "${APT_RUN[@]}"
  expect_in_order out 'Norvex Setup' '' 'Detected Debian GNU/Linux 12 (bookworm) (apt)' \
    'Downloading the Norvex repository helper for Debian_12 from https://*/Debian_12/add_norvex_repositories.sh.' \
    'stand-in repository helper ran' \
    "$REFRESH_LINE" 'Installing PostgreSQL package.' \
    'Reusing the existing configured Norvex catalog.'
  expect_tail out '' 'Setup complete.' 'WebUI username: admin' \
    "The generated admin password is stored in $ADMIN_CONF; it is not printed in unattended logs."
  [[ -f $ADMIN_CONF ]] || standin_fail "no admin configuration written"
  [[ $(stat -c %a "$ADMIN_CONF") == 640 ]] || standin_fail "admin configuration mode $(stat -c %a "$ADMIN_CONF")"
  [[ -f $MARKER ]] || standin_fail "no catalog marker"
  no_helper_left

  # The password is in the file and nowhere in what the run printed.
  local password
  password=$(sed -n 's/^ *Password = "\(.*\)"$/\1/p' "$ADMIN_CONF")
  [[ ${#password} == 32 ]] || standin_fail "no 32-character password in the admin configuration"
  expect_no_text out "$password"
  expect_no_text err "$password"
  expect_no_text log "sh -c * $password"

  # A second run finds the host set up already and runs nothing.
  local before
  before=$(cat "$ADMIN_CONF")
  standin_run --unattended
  expect_status 3
  expect_tail out "Norvex is already set up on this host ($MARKER and $ADMIN_CONF exist); nothing was changed."
  [[ ! -s $STANDIN_DIR/err ]] || standin_fail "the second run reported errors"
  expect_log_empty
  [[ $(cat "$ADMIN_CONF") == "$before" ]] || standin_fail "the existing admin configuration changed"

  # Without the marker, the admin configuration is refused before anything runs.
  rm "$MARKER"
  standin_run --unattended
  expect_status 1
  expect_exactly err "Refusing to continue because existing Norvex setup configuration would be overwritten: $ADMIN_CONF. Move or back up the file(s) and rerun norvex-setup."
  expect_log_empty
  [[ $(cat "$ADMIN_CONF") == "$before" ]] || standin_fail "the existing admin configuration changed"
}

# A dnf host: no metadata refresh, PostgreSQL inside the package set, the catalog created
# by the Norvex scripts after the cluster is initialised.
case_real_dnf() {
  standin_host rocky-9 dnf
  standin_rule 0 'systemctl show --property=Environment --value postgresql' \
    'PGDATA=/var/lib/pgsql/data\n'
  # No catalog yet: the director's check fails until the last catalog script has run.
  # (The action runs with the stand-in PATH, so it keeps to shell builtins.)
  # shellcheck disable=SC2016
  standin_rule 0 'su postgres -c */grant_norvex_privileges' '' \
    'rules=$(<"$STANDIN_DIR/rules"); printf "0\tnorvex-dir -t\t\t\n%s\n" "$rules" >"$STANDIN_DIR/rules"'
  standin_rule 1 'norvex-dir -t'
  standin_run --unattended
  expect_status 0
  expect_in_order log "$COMMON_CURL --output /tmp/* https://*/current/EL_9/add_norvex_repositories.sh" \
    'bash /tmp/norvex-setup-repository*' \
    'dnf install -y norvex-filedaemon * norvex-storage-tape * mod_ssl postgresql-server' \
    'postgresql-setup --initdb' \
    'systemctl enable --now postgresql' \
    'su postgres -c */create_norvex_database' \
    'su postgres -c */make_norvex_tables' \
    'su postgres -c */grant_norvex_privileges' \
    "install -m 0640 /dev/null ${MARKER##*/}" \
    "chown -h root:norvex ${ADMIN_CONF##*/}" \
    'systemctl enable --now norvex-dir norvex-sd norvex-fd norvex-webui-proxy' \
    'systemctl enable --now httpd' \
    'systemctl is-active httpd'
  expect_count log 0 'dnf makecache*'
  expect_count log 1 'dnf install *'
  expect_count out 0 "$REFRESH_LINE"
  expect_count out 0 'Reusing the existing configured Norvex catalog.'
  expect_tail out '' 'Setup complete.' 'WebUI username: admin' \
    "The generated admin password is stored in $ADMIN_CONF; it is not printed in unattended logs."
}

# A failure after the admin stage removes exactly the file this run wrote.
case_rollback() {
  standin_host debian-12 apt
  standin_rule 1 'systemctl enable --now apache2*'
  standin_run --unattended
  expect_status 1
  expect_in_order err 'Command failed (exit 1): systemctl enable --now apache2*' \
    "Removed the wizard-created admin configuration at $ADMIN_CONF; setup can be retried." \
    'Installed packages and other changes were not rolled back.'
  expect_no_text out 'Setup complete.'
  expect_absent "$ADMIN_CONF"
}

# The console directory made a link to apt's configuration by a user who owns its parent:
# refused before anything is written there, and so is a console directory below a
# directory of another user.
case_unsafe_console() {
  standin_host debian-12 apt
  local console=${ADMIN_CONF%/*} before
  before=$(ls -A /etc/apt/apt.conf.d)
  rmdir "$console"
  ln -s /etc/apt/apt.conf.d "$console"
  standin_run --unattended
  expect_status 1
  expect_line err "Setup failed: Refusing to write in $console: $console is a symbolic link."
  expect_no_text out 'Setup complete.'
  expect_no_text log 'chown -h'
  expect_no_text log "${ADMIN_CONF##*/}"
  [[ $(ls -A /etc/apt/apt.conf.d) == "$before" ]] || standin_fail "apt's configuration changed"

  rm "$console"
  mkdir "$console"
  chown 65534:65534 "${console%/*}"
  standin_run --unattended
  expect_status 1
  expect_line err "Setup failed: Refusing to write in $console: ${console%/*} belongs to user 65534."
  expect_no_text log "${ADMIN_CONF##*/}"
  [[ -z $(ls -A "$console") ]] || standin_fail "written in the console directory: $(ls -A "$console")"
}

# Started on a terminal with a root-only file open on descriptor 7: no child of the run,
# nor any command its scripts start, has either (the stand-ins note what they got).
case_inherited_descriptor() {
  standin_host debian-12 apt
  local secret=$STANDIN_DIR/root-only
  echo 'root only' >"$secret"
  chmod 0600 "$secret"
  : >"$STANDIN_DIR/leaks"
  : >"$STANDIN_DIR/log"
  set +e
  script -qec "exec 7<'$secret'; [ -e /proc/\$\$/fd/7 ] && tty >'$STANDIN_DIR/caller'; exec env -i PATH='$STANDIN_DIR/bin' STANDIN_DIR='$STANDIN_DIR' LANG=C.UTF-8 '$NORVEX_SETUP' --unattended" \
    /dev/null >"$STANDIN_DIR/out" 2>&1 </dev/null
  status=$?
  set -e
  [[ $(cat "$STANDIN_DIR/caller" 2>/dev/null) == /dev/pts/* ]] ||
    standin_fail "the program was not started on a terminal with descriptor 7 open"
  expect_status 0
  (($(wc -l <"$STANDIN_DIR/log") > 20)) || standin_fail "too few commands ran"
  [[ ! -s $STANDIN_DIR/leaks ]] || standin_fail "children got what the caller had: $(sort -u "$STANDIN_DIR/leaks")"
}

# A file edited behind the setup's back stays, with the notice explaining why.
case_rollback_edited() {
  standin_host debian-12 apt
  standin_rule 1 'systemctl enable --now apache2*' '' \
    "echo '# edited' >>$ADMIN_CONF"
  standin_run --unattended
  expect_status 1
  expect_in_order err 'Command failed (exit 1): systemctl enable --now apache2*' \
    "Setup did not complete. An admin configuration may have been created at $ADMIN_CONF." \
    'If it exists, inspect and securely back it up before moving it out of the Norvex configuration directory to retry; setup will not overwrite it.' \
    'Installed packages and other changes were not rolled back.'
  expect_no_text err 'Removed the wizard-created admin configuration'
  grep -qx '# edited' "$ADMIN_CONF" || standin_fail "the edited admin configuration is gone"
}

# A failure before the admin stage has nothing to roll back.
case_package_failure() {
  standin_host debian-12 apt
  standin_rule 100 'apt-get -o DPkg::Lock::Timeout=300 install -y norvex-*'
  standin_run --unattended
  expect_status 1
  expect_exactly err 'Command failed (exit 100): apt-get -o DPkg::Lock::Timeout=300 install -y norvex-*' \
    'Package installation failed.'
  expect_count log 0 'systemctl enable --now norvex-dir*'
  expect_absent "$ADMIN_CONF"
}

# A failure ahead of the package set is reported by its own command line only.
case_postgresql_failure() {
  standin_host debian-12 apt
  standin_rule 100 'apt-get -o DPkg::Lock::Timeout=300 install -y postgresql *'
  standin_run --unattended
  expect_status 1
  expect_exactly err 'Command failed (exit 100): apt-get -o DPkg::Lock::Timeout=300 install -y postgresql -o APT::Status-Fd=3'
  expect_count log 0 'apt-get -o DPkg::Lock::Timeout=300 install -y norvex-*'
  expect_absent "$ADMIN_CONF"
}

# A failing repository helper stops the run before any package is installed.
case_helper_failure() {
  standin_host debian-12 apt
  printf 'exit 3\n' >"$STANDIN_DIR/helper"
  standin_run --unattended
  expect_status 1
  expect_exactly err 'Command failed (exit 3): Norvex repository helper'
  expect_count log 0 'apt-get *'
  no_helper_left
}

# No private helper file can be made: the run stops before downloading anything.
case_helper_file_failure() {
  standin_host debian-12 apt
  mount -o remount,ro /tmp
  standin_run --unattended
  expect_status 1
  expect_exactly err 'Unable to create a private repository setup file.' '?*'
  expect_no_text out 'Downloading the Norvex repository helper'
  expect_log_empty
}

case_download_failure() {
  standin_host debian-12 apt
  standin_rule 22 'curl *' 'curl: (22) The requested URL returned error: 404\n'
  standin_run --unattended
  expect_status 1
  expect_line out 'curl: (22) The requested URL returned error: 404'
  expect_exactly err 'Command failed (exit 22): curl *' \
    'Could not download the Norvex repository helper for "Debian_12". Check network connectivity and the repository.'
  expect_count log 0 'bash *'
  no_helper_left
}

# Without the web UI: no post-install tool check, admin configuration, proxy or web server.
case_without_webui() {
  standin_host debian-12 apt
  rm "$STANDIN_DIR/bin/a2enmod"
  standin_run --unattended --without-webui --extra-package norvex-traymonitor --extra-package jq
  expect_status 0
  expect_tail out '' 'Setup complete.'
  expect_count log 3 'systemctl is-active *'
  expect_in_order log 'systemctl enable --now norvex-director norvex-storage norvex-filedaemon' \
    'systemctl is-active norvex-director' 'systemctl is-active norvex-storage' 'systemctl is-active norvex-filedaemon'
  expect_count log 0 '*norvex-webui*'
  expect_count log 0 '*apache2*'
  expect_count log 0 'chown *'
  expect_count log 1 'apt-get -o DPkg::Lock::Timeout=300 install -y norvex-* norvex-traymonitor jq -o APT::Status-Fd=3'
  expect_count log 0 'apt-get -o DPkg::Lock::Timeout=300 install -y * acl *'
  expect_absent "$ADMIN_CONF"

  # The same host with the web UI misses the tool the web server needs.
  standin_run --unattended
  expect_status 1
  expect_exactly err 'Required post-install tool(s) not found in PATH: a2enmod' \
    'Install the missing tool(s) and try again.'
  expect_absent "$ADMIN_CONF"
}

case_without_tape() {
  standin_host debian-12 apt
  standin_run --unattended --without-tape-support
  expect_status 0
  expect_count log 1 'apt-get -o DPkg::Lock::Timeout=300 install -y norvex-*'
  expect_count log 0 '*norvex-storage-tape*'
}

# ---------------------------------------------------------------------------------------
# The override URL: the helper fetched by the real curl from a local HTTPS server.

start_https_server() {
  local site=$1 dir=$STANDIN_SCRATCH/https
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
  python3 "$HERE/unattended_https_server.py" "$site" "$dir/cert.pem" "$dir/key.pem" "$dir/port" &
  HTTPS_PID=$!
  trap 'kill "$HTTPS_PID" 2>/dev/null; standin_remove_scratch' EXIT
  local tries=0
  while [[ ! -s $dir/port ]] && ((tries++ < 100)); do sleep 0.1; done
  [[ -s $dir/port ]] || standin_fail "the HTTPS server did not start"
  HTTPS_PORT=$(cat "$dir/port")
  STANDIN_EXTRA_ENV="CURL_CA_BUNDLE=$dir/cert.pem"
}

case_override() {
  standin_host debian-12 apt
  standin_use_real curl
  local site=$STANDIN_SCRATCH/site
  mkdir -p "$site/mirror/Debian_12"
  cat >"$site/mirror/Debian_12/add_norvex_repositories.sh" <<'HELPER'
#!/bin/bash
URL=https://download.example/original
echo "first assignment gives $URL"
URL="https://download.example/second"
printf '%s\n' "$URL" >"$STANDIN_DIR/helper-url"
HELPER
  start_https_server "$site"
  local url=https://127.0.0.1:$HTTPS_PORT/mirror/Debian_12
  standin_run --unattended --override-repo-url "$url"
  expect_status 0
  expect_in_order out 'Detected Debian GNU/Linux 12 (bookworm) (apt)' \
    "Overriding repository URL with $url" \
    "Downloading the Norvex repository helper from $url/add_norvex_repositories.sh." \
    "first assignment gives $url" \
    "$REFRESH_LINE"
  [[ $(cat "$STANDIN_DIR/helper-url") == "$url" ]] || standin_fail "the helper's second URL line was not rewritten"
  expect_in_order log "$COMMON_CURL $url/add_norvex_repositories.sh" \
    'bash /tmp/norvex-setup-repository*' 'apt-get -o DPkg::Lock::Timeout=300 update'
  expect_count log 0 'curl * --output *'
  no_helper_left

  # A helper the mirror does not have stops the run (on a host not set up yet).
  rm "$MARKER" "$ADMIN_CONF"
  url=https://127.0.0.1:$HTTPS_PORT/mirror/Debian_11
  standin_run --unattended --override-repo-url "$url"
  expect_status 1
  expect_line err "Repository helper download failed: $url/add_norvex_repositories.sh"
  expect_count log 0 'bash *'
  expect_count log 0 'apt-get *'
}

# A dry run downloads nothing and previews the override instead.
case_override_dry() {
  standin_host plainos apt
  local url=https://mirror.example:8443/norvex/Debian_12
  standin_run --unattended --dry --override-repo-url "$url"
  expect_status 0
  expect_log_empty
  expect_in_order out 'Detected an unknown distribution (apt)' \
    "Overriding repository URL with $url" \
    "\\[preview] $COMMON_CURL $url/add_norvex_repositories.sh" \
    "\\[preview] would override the helper's URL with $url and execute it." \
    "$REFRESH_LINE" '\[preview] apt-get -o DPkg::Lock::Timeout=300 update' \
    "${DRY_REPORT[@]}"
  expect_tail out "${DRY_REPORT[@]}"
  # Nothing is downloaded in a dry run, so no download is announced.
  expect_no_text out 'Downloading the Norvex repository helper'
}

"case_$1"
