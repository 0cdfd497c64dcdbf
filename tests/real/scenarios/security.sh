# shellcheck shell=bash
# Security on a real host (sourced by ../scenario.sh): what a local user who can change the
# Norvex configuration directories tries against the program running as root.

# The admin configuration's directory made a link to apt's configuration, then placed
# below a directory another user owns: each run is refused before anything is written, and
# apt's configuration stays as it was.
case_unsafe_console() {
  real_boot "$suite"
  real_serve_repository
  unattended_install
  ((status == 0)) || real_fail "first run: exit status $status"
  local console=${ADMIN_CONF%/*} apt_before uid
  real_in useradd --system --no-create-home --shell /usr/sbin/nologin mallory ||
    real_fail "cannot add a user"
  uid=$(real_in id -u mallory)
  real_in rm "$ADMIN_CONF"
  apt_before=$(real_in ls -A /etc/apt/apt.conf.d)

  real_in sh -c "mv '$console' '$console.real' && ln -s /etc/apt/apt.conf.d '$console'"
  unattended_install
  ((status == 1)) || real_fail "linked console directory: exit status $status"
  grep -qxF "Setup failed: Refusing to write in $console: $console is a symbolic link." \
    "$REAL_DIR/err" || real_fail "linked console directory: no refusal naming it"
  [[ $(real_in ls -A /etc/apt/apt.conf.d) == "$apt_before" ]] ||
    real_fail "written into apt's configuration: $(real_in ls -A /etc/apt/apt.conf.d)"
  real_in apt-config dump >/dev/null || real_fail "apt's configuration is broken"

  real_in sh -c "rm '$console' && mv '$console.real' '$console' && chown mallory '${console%/*}'"
  unattended_install
  ((status == 1)) || real_fail "console directory of another user: exit status $status"
  grep -qxF "Setup failed: Refusing to write in $console: ${console%/*} belongs to user $uid." \
    "$REAL_DIR/err" || real_fail "console directory of another user: no refusal naming it"
  real_in sh -c "[ -z \"\$(ls -A '$console')\" ]" ||
    real_fail "written in the console directory: $(real_in ls -A "$console")"
}
