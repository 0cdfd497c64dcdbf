# shellcheck shell=bash disable=SC2154  # $password: scenario.sh's expect_installed_host
# A small fleet: Debian 11, 12 and 13 hosts booted at once and set up together by the
# Ansible role (deploy/ansible/) from ansible-playbook over SSH (fleet_lib.sh).
# shellcheck source=tests/real/fleet_lib.sh
source "$REAL_HOME/fleet_lib.sh"

readonly FLEET_SUITES=(bullseye bookworm trixie)

# expect_recap HOST CHANGED FAILURES: the last playbook's recap for the host.
expect_recap() {
  local changed failures unreachable
  changed=$(fleet_stat "$1" changed) failures=$(fleet_stat "$1" failures)
  unreachable=$(fleet_stat "$1" unreachable)
  [[ $changed == "$2" && $failures == "$3" && $unreachable == 0 ]] ||
    fleet_fail "$1: changed=$changed failures=$failures unreachable=$unreachable, expected changed=$2 failures=$3"
}

# What a host holds that a run of the program (or of the role) would change; a preview
# changes none of it.
fleet_host_files() {
  written_files
  real_in sh -c 'ls -la /var/log/norvex-setup /usr/local/sbin 2>&1'
}

case_fleet() {
  fleet_boot "${FLEET_SUITES[@]}"
  local host
  declare -A before=()

  # Check mode on fresh hosts previews every run and changes nothing.
  for host in "${FLEET_HOSTS[@]}"; do
    fleet_use "$host"
    before[$host]=$(fleet_host_files)
  done
  echo "fleet: check mode on fresh hosts"
  fleet_playbook --check
  ((status == 0)) || fleet_fail "check mode: ansible-playbook exit status $status"
  for host in "${FLEET_HOSTS[@]}"; do
    fleet_use "$host"
    expect_recap "$host" 2 0
    [[ -n $(fleet_reported "$host") ]] || fleet_fail "check mode: nothing reported for $host"
    [[ $(fleet_host_files) == "${before[$host]}" ]] ||
      fleet_fail "check mode changed $host: $(diff <(echo "${before[$host]}") <(fleet_host_files))"
    expect_no_temporary_files
  done

  # One host's director fails: that host fails with the program's message, the others
  # are set up.
  fleet_use bookworm
  real_in install -D -m 0644 /dev/null /etc/norvex-standin/exit-norvex-dir
  echo "fleet: set up, bookworm's director failing"
  fleet_playbook
  ((status != 0)) || fleet_fail "ansible-playbook succeeded with a failed host"
  expect_recap bookworm 1 1
  local message
  message=$(fleet_reported bookworm)
  echo "fleet: bookworm failed: $message"
  [[ $message == *norvex-director* ]] || fleet_fail "bookworm's failure was reported as: $message"
  real_in sh -c 'cat /var/log/norvex-setup/*.log' | grep -qF -- "$message" ||
    fleet_fail "the reported failure is not the program's message: $message"
  for host in bullseye trixie; do
    fleet_use "$host"
    expect_recap "$host" 2 0
    expect_installed_host
  done

  # Mended, the failed host is set up by the next run; the others are left as they are.
  fleet_use bookworm
  real_in rm /etc/norvex-standin/exit-norvex-dir
  echo "fleet: again, bookworm mended"
  fleet_playbook
  ((status == 0)) || fleet_fail "after the mend: ansible-playbook exit status $status"
  expect_recap bookworm 1 0
  expect_recap bullseye 0 0
  expect_recap trixie 0 0

  # Once set up, a run changes nothing.
  for host in "${FLEET_HOSTS[@]}"; do
    fleet_use "$host"
    before[$host]=$(host_state)
  done
  echo "fleet: again, every host set up"
  fleet_playbook
  ((status == 0)) || fleet_fail "the run on set-up hosts: ansible-playbook exit status $status"
  for host in "${FLEET_HOSTS[@]}"; do
    fleet_use "$host"
    expect_recap "$host" 0 0
    [[ $(host_state) == "${before[$host]}" ]] || fleet_fail "the run on set-up hosts changed $host"
    expect_installed_host
    grep -qF -- "$password" "$FLEET_DIR/playbooks.log" &&
      fleet_fail "the admin password of $host is in ansible-playbook's output"
  done
  return 0
}
