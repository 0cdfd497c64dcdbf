# shellcheck shell=bash disable=SC2016  # texts for the host's shell
# A real server's bad day: a package lock held by another apt-get, a signal while dpkg runs
# a maintainer script, PostgreSQL that cannot create its cluster, a repository whose index
# cannot be fetched.

# Limits of these scenarios' own waits.
readonly BADDAY_HOLD_SECONDS=20
readonly BADDAY_POSTINST_SECONDS=30
readonly BADDAY_ACK_SECONDS=3

# badday_deb NAME POSTINST: a stand-in package NAME whose postinst runs the shell text
# POSTINST, built on the machine into the host as /root/NAME.deb.
badday_deb() {
  local name=$1 postinst=$2 tree
  tree=$(mktemp -d "$REAL_DIR/deb.XXXXXX")
  mkdir "$tree/DEBIAN"
  printf 'Package: %s\nVersion: 1.0\nArchitecture: all\nMaintainer: norvex-setup tests <root@localhost>\nDescription: test stand-in\n' \
    "$name" >"$tree/DEBIAN/control"
  printf '#!/bin/sh\nset -e\n%s\n' "$postinst" >"$tree/DEBIAN/postinst"
  chmod 0755 "$tree/DEBIAN/postinst"
  dpkg-deb --root-owner-group -Zgzip --build "$tree" "$REAL_DIR/merged/root/$name.deb" >/dev/null ||
    real_fail "building $name.deb failed"
}

# badday_await_file PATH SECONDS: waits until PATH exists inside the host.
badday_await_file() {
  local waited=0
  until real_in test -e "$1"; do
    ((waited < $2 * 10)) || real_fail "$1 did not appear inside the host"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# A second apt-get holds the package lock for a while (its package's postinst sleeps): the
# run names it, waits for it, and succeeds. The extra package's name holds dots, which
# apt-get would read as a pattern: it gets exactly that package.
case_lock_held() {
  real_boot "$suite"
  real_serve_repository
  badday_deb norvex-test-holder "touch /run/holder-started; sleep $BADDAY_HOLD_SECONDS"
  real_in apt-get install -y /root/norvex-test-holder.deb >"$REAL_DIR/holder.log" 2>&1 &
  local holder=$!
  badday_await_file /run/holder-started 60
  unattended_install --extra-package libdevmapper1.02.1
  wait "$holder" || { cat "$REAL_DIR/holder.log" >&2; real_fail "the second apt-get failed"; }
  expect_complete_install
  grep -qE '^Waiting for apt-get \(pid [0-9]+\) to release the package lock \(at most 300 seconds\)…$' \
    "$REAL_DIR/out" || real_fail "no line named the holder of the package lock"
  grep -qF '"-o", "DPkg::Lock::Timeout=300", "install", "-y"' "$REAL_DIR/executed" ||
    real_fail "apt-get was not given its lock time-out"
  grep -qF '"^libdevmapper1\\.02\\.1$"' "$REAL_DIR/executed" ||
    real_fail "the extra package was not named exactly"
  # "e.1", as apt-get would read it, matches packages of other names; as the program names
  # it, only a package of that name, which does not exist.
  real_in apt-get install -s -y e.1 >"$REAL_DIR/pattern" 2>&1 ||
    real_fail "apt-get read e.1 as no pattern: $(cat "$REAL_DIR/pattern")"
  real_run --dry --unattended --extra-package e.1
  local argument
  argument=$(grep -o "'^e[^']*'" "$REAL_DIR/out" | head -n 1 | tr -d "'")
  [[ $argument == '^e\.1$' ]] || real_fail "the preview names e.1 as: '$argument'"
  real_in apt-get install -s -y "$argument" >"$REAL_DIR/exact" 2>&1 &&
    real_fail "apt-get found a package for $argument: $(cat "$REAL_DIR/exact")"
  grep -qF "Unable to locate package $argument" "$REAL_DIR/exact" ||
    real_fail "apt-get said: $(cat "$REAL_DIR/exact")"
}

# PostgreSQL cannot create its cluster (a full /var/lib/postgresql), and its package still
# succeeds: the run stops right after PostgreSQL is enabled, saying that the server is not
# running and where its own error is, before any Norvex package is installed.
case_postgresql_full() {
  real_boot "$suite"
  real_serve_repository
  real_in install -d -m 0755 /var/lib/postgresql
  real_in mount -t tmpfs -o size=64k,mode=0755 norvex-full /var/lib/postgresql ||
    real_fail "cannot mount the tiny file system"
  unattended_install
  ((status == 1)) || real_fail "exit status $status"
  grep -qF 'could not create default cluster' "$REAL_DIR/out" "$REAL_DIR/err" ||
    real_fail "PostgreSQL's package did not fail to create its cluster"
  grep -qF 'The PostgreSQL database server is not running: it did not answer within 30 seconds after its service was enabled.' \
    "$REAL_DIR/err" || real_fail "no message that the database server is not running"
  grep -qF 'journalctl -u '\''postgresql*'\''' "$REAL_DIR/err" || real_fail "the message does not say where PostgreSQL's error is"
  grep -qF 'norvex-director' "$REAL_DIR/executed" && real_fail "the run went on to install the Norvex packages"
  grep -q 'Command failed' "$REAL_DIR/err" && real_fail "a command was reported as failed: $(cat "$REAL_DIR/err")"
  return 0
}

# Ctrl-C (SIGINT to the program) while dpkg runs a maintainer script that takes a while:
# the program says at once that it waits for the package manager, ends with 130 once dpkg
# is done, and the repair it advises (if any) then works at once; the next run succeeds.
case_interrupted_postinst() {
  real_boot "$suite"
  real_serve_repository
  real_in install -D -m 0644 /dev/null /etc/norvex-standin/slow-postinst
  echo "$BADDAY_POSTINST_SECONDS" >"$REAL_DIR/merged/etc/norvex-standin/slow-postinst"
  local entry
  mapfile -t entry < <(real_entry)
  real_traced "${entry[@]}" sh -c 'echo $$ >/run/norvex-setup.pid; exec "$@"' norvex-setup \
    /usr/local/sbin/norvex-setup --unattended --override-repo-url "$REAL_REPOSITORY_URL" \
    </dev/null >"$REAL_DIR/out" 2>"$REAL_DIR/err" &
  local run=$!
  REAL_SERVER_PIDS+=("$run")
  badday_await_file /run/norvex-director-postinst-started "$REAL_INSTALL_SECONDS"
  local pid
  pid=$(real_in cat /run/norvex-setup.pid)
  real_in kill -INT "$pid"
  local waited=0 notice='Received SIGINT. Waiting for apt-get to finish safely and release the package lock (at most 60 seconds)…'
  until grep -qF -- "$notice" "$REAL_DIR/out"; do
    ((waited < BADDAY_ACK_SECONDS * 10)) || real_fail "no acknowledgement of the signal within $BADDAY_ACK_SECONDS s"
    sleep 0.1
    waited=$((waited + 1))
  done
  real_wait "$run" "$REAL_INSTALL_SECONDS" || real_fail "the interrupted run did not end"
  ((status == 130)) || real_fail "exit status $status, expected 130"
  grep -qxF 'Setup interrupted by SIGINT.' "$REAL_DIR/err" || real_fail "no interruption line"
  grep -qF 'Setting up norvex-director' "$REAL_DIR/out" || real_fail "dpkg was not let finish the director's setup"
  real_in test -e /run/norvex-director-postinst-started || real_fail "the postinst did not run"
  if grep -qF '"dpkg --configure -a"' "$REAL_DIR/err"; then
    # Followed at once, the advice works: nothing holds the lock any more.
    real_in timeout 60 dpkg --configure -a >"$REAL_DIR/repair" 2>&1 ||
      real_fail "dpkg --configure -a failed: $(cat "$REAL_DIR/repair")"
  else
    [[ -z $(real_in dpkg --audit) ]] || real_fail "the database is unfinished, and no repair was advised"
  fi
  real_in rm /etc/norvex-standin/slow-postinst
  unattended_install
  expect_complete_install
}

# The repository the helper adds cannot be reached (nothing listens where its list points):
# apt-get update only warns, and the run fails right after it, naming the index and why.
case_unreachable_index() {
  real_boot "$suite"
  real_serve_repository
  local helper
  helper="$REAL_DIR/srv/current/$(real_os_path)/add_norvex_repositories.sh"
  echo "sed -i 's|:$REAL_REPOSITORY_PORT/|:$((REAL_REPOSITORY_PORT + 1))/|' /etc/apt/sources.list.d/norvex.list" >>"$helper"
  unattended_install
  ((status == 1)) || real_fail "exit status $status"
  grep -qF "The package index of the Norvex repository could not be fetched from https://$REAL_REPOSITORY_HOST:$((REAL_REPOSITORY_PORT + 1))/current/" \
    "$REAL_DIR/err" || real_fail "no failure naming the repository's index"
  grep -qF 'Connection refused' "$REAL_DIR/err" || real_fail "the failure does not say why"
  grep -q 'Unable to locate package' "$REAL_DIR/out" "$REAL_DIR/err" && real_fail "the run went on to the install"
  grep -qF '"install", "-y", "postgresql"' "$REAL_DIR/executed" && real_fail "the run went on to install PostgreSQL"
  return 0
}
