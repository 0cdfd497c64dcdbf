#!/bin/bash
# The dnf, yum, zypper and rpm commands of norvex-setup run by the real tools (Debian's
# dnf 4, zypper and rpm) against a private root, with a local repository of tiny stand-in
# packages built here by rpmbuild and indexed by createrepo_c. Every other host tool is
# the stand-in of standin/lib.sh. Usage: rpm_tools.sh <case>
#
# The package tools on the run's PATH log their command line as the stand-ins do and then
# run the real tool with the private root and configuration put in front of the program's
# own arguments: dnf --installroot, zypper --root, rpm --root. Debian has no yum; the yum
# of the Enterprise Linux releases with a Norvex repository is dnf under another name, so
# yum is dnf 4 here too.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
standin_enter_namespace "$@"

COMMON_CURL='curl --fail --silent --show-error --location --proto-redir =https --max-time 60'
# What the fixed package set holds on these hosts (besides mod_ssl on dnf and yum).
NORVEX_SET=(norvex-filedaemon norvex-director norvex-storage norvex-storage-tape
  norvex-storage-dedupable norvex-database-tools norvex-tools norvex-nconsole norvex-webui-new
  norvex-webui-proxy policycoreutils acl postgresql-server)
TAPE_DEPENDENCIES=(mt-st mtx)
# Extra packages whose names hold "+", as both families allow.
DNF_EXTRAS=(libstdc++ gcc-c++)
ZYPPER_EXTRAS=(libstdc++6)
RELEASEVER=9

# ---------------------------------------------------------------------------------------
# Packages and repositories.

# stand_in_spec <name>...: one spec whose sub-packages are the names; each installs the
# file /usr/share/norvex-standin/<name>. norvex-storage-tape needs mt-st and mtx, as the
# real one needs the tape tools.
stand_in_spec() {
  printf '%s\n' 'Name: norvex-standin' 'Version: 1.0' 'Release: 1' 'Summary: stand-in' \
    'License: MIT' 'BuildArch: noarch' '%description' 'Stand-in packages.' '%install'
  local name
  for name in "$@"; do
    printf 'mkdir -p %%{buildroot}/usr/share/norvex-standin\n'
    printf 'echo %s >%%{buildroot}/usr/share/norvex-standin/%s\n' "$name" "$name"
  done
  for name in "$@"; do
    printf '%%package -n %s\nSummary: stand-in %s\n' "$name" "$name"
    [[ $name == norvex-storage-tape ]] && printf 'Requires: mt-st mtx\n'
    printf '%%description -n %s\nStand-in %s.\n' "$name" "$name"
    printf '%%files -n %s\n/usr/share/norvex-standin/%s\n' "$name" "$name"
  done
}

# build_packages: every stand-in package into $RPMS.
build_packages() {
  RPMS=$STANDIN_SCRATCH/rpms
  local top=$STANDIN_SCRATCH/rpmbuild
  mkdir -p "$top" "$RPMS"
  stand_in_spec "${NORVEX_SET[@]}" mod_ssl "${TAPE_DEPENDENCIES[@]}" "${DNF_EXTRAS[@]}" \
    "${ZYPPER_EXTRAS[@]}" >"$top/standin.spec"
  HOME=$STANDIN_SCRATCH rpmbuild --quiet --define "_topdir $top" --define '_build_id_links none' \
    -bb "$top/standin.spec" >"$top/log" 2>&1 || { cat "$top/log" >&2; standin_fail "rpmbuild failed"; }
  find "$top/RPMS" -name '*.rpm' -exec mv {} "$RPMS/" \;
}

# make_repository <dir> [<package name to leave out>...]
make_repository() {
  local dir=$1 file name skip
  shift
  mkdir -p "$dir"
  for file in "$RPMS"/*.rpm; do
    name=$(basename "$file" -1.0-1.noarch.rpm)
    skip=0
    for left_out in "$@"; do [[ $name == "$left_out" ]] && skip=1; done
    ((skip)) || cp "$file" "$dir/"
  done
  createrepo_c --quiet "$dir" || standin_fail "createrepo_c failed"
}

# make_repository_of <dir> <package name>...: a repository of just those packages.
make_repository_of() {
  local dir=$1 name
  shift
  mkdir -p "$dir"
  for name in "$@"; do cp "$RPMS/$name-1.0-1.noarch.rpm" "$dir/"; done
  createrepo_c --quiet "$dir" || standin_fail "createrepo_c failed"
}

# ---------------------------------------------------------------------------------------
# The private root and the package tools on the run's PATH.

# private_root <repository dir>: a new empty root whose package tools use only that
# repository; sets ROOT and PRIVATE.
private_root() {
  local repository=$1
  ROOT=$(mktemp -d "$STANDIN_SCRATCH/root.XXXXXX")
  PRIVATE=$ROOT.private
  mkdir -p "$PRIVATE/repos.d"
  printf '%s\n' '[main]' gpgcheck=0 install_weak_deps=0 "reposdir=$PRIVATE/repos.d" \
    "cachedir=$PRIVATE/cache" "logdir=$PRIVATE/log" "persistdir=$PRIVATE/persist" \
    >"$PRIVATE/dnf.conf"
  printf '%s\n' '[norvex-standin]' name=norvex-standin "baseurl=file://$repository" \
    gpgcheck=0 >"$PRIVATE/repos.d/norvex-standin.repo"
  /usr/bin/zypper --root "$ROOT" --non-interactive addrepo --no-gpgcheck \
    "file://$repository" norvex-standin >"$PRIVATE/addrepo.log" 2>&1 ||
    { cat "$PRIVATE/addrepo.log" >&2; standin_fail "zypper addrepo failed"; }
}

# The real tools are run with a PATH of their own: zypper starts rpm by name, and must get
# the real one, not the wrapper.
write_wrapper() {
  local name=$1 real=$2
  shift 2
  local quoted='' arg q
  for arg in "$@"; do
    printf -v q '%q' "$arg"
    quoted+=" $q"
  done
  rm -f "$STANDIN_DIR/bin/$name"
  cat >"$STANDIN_DIR/bin/$name" <<EOF
#!/bin/bash
entry=$name
for arg in "\$@"; do printf -v quoted '%q' "\$arg"; entry+=" \$quoted"; done
printf '%s\n' "\$entry" >>"$STANDIN_DIR/log"
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root ZYPP_LOGFILE=$PRIVATE/zypper.log
exec $real$quoted "\$@"
EOF
  chmod 0755 "$STANDIN_DIR/bin/$name"
}

# use_real_tools <tool>...: those names on the run's PATH run the real tools on $ROOT.
use_real_tools() {
  local tool
  for tool in "$@"; do
    case $tool in
      dnf | yum)
        write_wrapper "$tool" /usr/bin/dnf "--installroot=$ROOT" "--config=$PRIVATE/dnf.conf" \
          "--releasever=$RELEASEVER"
        ;;
      zypper) write_wrapper zypper /usr/bin/zypper --root "$ROOT" ;;
      rpm) write_wrapper rpm /usr/bin/rpm --root "$ROOT" ;;
    esac
  done
}

# A host for the real tools: the stand-in host, packages built, the repository made.
real_tools_host() {
  local release=$1 manager=$2
  standin_host "$release" "$manager"
  build_packages
  FULL=$STANDIN_SCRATCH/repo-full
  make_repository "$FULL"
  WITHOUT_TAPE=$STANDIN_SCRATCH/repo-without-tape
  make_repository "$WITHOUT_TAPE" "${TAPE_DEPENDENCIES[@]}"
  VENDOR=$STANDIN_SCRATCH/repo-vendor
  make_repository_of "$VENDOR" "${TAPE_DEPENDENCIES[@]}"
}

# A zypper host: the web server's TLS files are made for real, in the namespace's /etc.
zypper_host() {
  real_tools_host "${1:-opensuse-leap-15}" zypper
  standin_use_real install
  standin_use_real openssl
  mkdir -p /etc/apache2/vhosts.d
}

# A yum host has yum and no dnf.
yum_host() {
  real_tools_host "${1:-rocky-9}" dnf
  mv "$STANDIN_DIR/bin/dnf" "$STANDIN_DIR/bin/yum"
}

# ---------------------------------------------------------------------------------------
# Checks.

# expect_no_line <file> <bash pattern>: no line matches the pattern.
expect_no_line() {
  local line
  while IFS= read -r line; do
    # shellcheck disable=SC2053
    [[ $line != $2 ]] || standin_fail "$1 shows: $line"
  done <"$STANDIN_DIR/$1"
}

expect_installed() {
  local name
  for name in "$@"; do
    HOME=/root /usr/bin/rpm --root "$ROOT" -q "$name" >/dev/null ||
      standin_fail "$name is not installed in the private root"
    [[ -f $ROOT/usr/share/norvex-standin/$name ]] || standin_fail "$name installed no file"
  done
}

expect_not_installed() {
  local name
  for name in "$@"; do
    ! HOME=/root /usr/bin/rpm --root "$ROOT" -q "$name" >/dev/null 2>&1 ||
      standin_fail "$name is installed in the private root"
  done
}

# The rpm-family commands that a dry run previews, one per line, without the preview tag.
previewed_package_commands() {
  sed -n -E 's/^\[preview[^]]*\] ((dnf|yum|zypper|rpm) .*)$/\1/p' "$STANDIN_DIR/out"
}

# run_preview <command line as previewed>: runs it with the wrapper on the PATH; sets
# $status and keeps the tool's output in $STANDIN_DIR/preview.out.
run_preview() {
  local words=()
  mapfile -d '' words < <(python3 -c 'import shlex, sys
sys.stdout.write("\0".join(shlex.split(sys.argv[1])))' "$1")
  set +e
  env -i PATH="$STANDIN_DIR/bin" "${words[@]}" >"$STANDIN_DIR/preview.out" 2>&1
  status=$?
  set -e
}

# replay_dry_run <expected command>...: every rpm-family command of the dry run, run by the
# real tool on the private root; each must succeed. The expected commands must be among
# them.
replay_dry_run() {
  local commands=() command expected
  mapfile -t commands < <(previewed_package_commands)
  ((${#commands[@]})) || standin_fail "the dry run previewed no package command"
  for expected in "$@"; do
    local seen=0
    for command in "${commands[@]}"; do
      # shellcheck disable=SC2053  # the expectation is a pattern
      [[ $command == $expected ]] && seen=1
    done
    ((seen)) || standin_fail "the dry run previewed no '$expected'"
  done
  for command in "${commands[@]}"; do
    run_preview "$command"
    ((status == 0)) || { cat "$STANDIN_DIR/preview.out" >&2; standin_fail "exit $status: $command"; }
  done
}

# The rules that carry the real run past the packages on the stand-in host: a catalog
# cluster to initialise, and the director's check, which succeeds once the catalog scripts
# have run.
catalog_rules() {
  standin_rule 0 'systemctl show --property=Environment --value postgresql' \
    'PGDATA=/var/lib/pgsql/data\n'
  # shellcheck disable=SC2016
  standin_rule 0 'su postgres -c */grant_norvex_privileges' '' \
    'rules=$(<"$STANDIN_DIR/rules"); printf "0\tnorvex-dir -t\t\t\n%s\n" "$rules" >"$STANDIN_DIR/rules"'
  standin_rule 1 'norvex-dir -t'
}

# run_logged <bash pattern>: runs the first command of the log that matches, as the
# program ran it, again (the log holds each argument quoted by printf %q); sets $status
# and keeps the output in $STANDIN_DIR/query.out.
run_logged() {
  local line words=()
  while IFS= read -r line; do
    # shellcheck disable=SC2053
    if [[ $line == $1 ]]; then
      eval "words=($line)"
      set +e
      env -i PATH="$STANDIN_DIR/bin" "${words[@]}" >"$STANDIN_DIR/query.out" 2>&1
      status=$?
      set -e
      return
    fi
  done < <(cat "$STANDIN_DIR/log")
  standin_fail "the run logged no '$1'"
}

# The program's queries again, on the root its run installed into: rpm names the tape
# dependencies exactly, and the available-query names exactly them (blank lines aside).
expect_query_answers() {
  local manager=$1 line names=()
  run_logged 'rpm -qa *'
  ((status == 0)) || standin_fail "rpm -qa failed"
  for name in "${TAPE_DEPENDENCIES[@]}" norvex-director; do
    grep -qxF "$name" "$STANDIN_DIR/query.out" || standin_fail "rpm -qa does not name $name"
  done
  run_logged "$manager --quiet repoquery *"
  ((status == 0)) || { cat "$STANDIN_DIR/query.out" >&2; standin_fail "repoquery failed"; }
  while IFS= read -r line; do
    [[ -n $line ]] && names+=("$line")
  done <"$STANDIN_DIR/query.out"
  [[ ${names[*]} == 'mt-st mtx' ]] || standin_fail "repoquery named '${names[*]}'"
}

# ---------------------------------------------------------------------------------------
# dnf and yum hosts.

# The whole unattended run with consent to tape repositories: the tape dependencies are
# not installed but available, so the install follows at once; everything installs.
dnf_family_run() {
  local manager=$1
  private_root "$FULL"
  use_real_tools "$manager" rpm
  catalog_rules
  standin_run --unattended --allow-tape-repositories --extra-package "${DNF_EXTRAS[0]}" \
    --extra-package "${DNF_EXTRAS[1]}"
  expect_status 0
  expect_in_order log "$COMMON_CURL --output /tmp/* https://*/current/EL_9/add_norvex_repositories.sh" \
    'bash /tmp/norvex-setup-repository*' \
    "rpm -qa --qf *" \
    "$manager --quiet repoquery --qf * mt-st mtx -y" \
    "$manager install -y norvex-filedaemon * norvex-storage-tape * mod_ssl postgresql-server ${DNF_EXTRAS[*]}" \
    'postgresql-setup --initdb'
  expect_no_line log "$manager makecache*"
  expect_no_line log 'subscription-manager*'
  expect_installed "${NORVEX_SET[@]}" mod_ssl "${TAPE_DEPENDENCIES[@]}" "${DNF_EXTRAS[@]}"
  expect_query_answers "$manager"
  # The progress read from the real tool's counters, up to its last package; its second
  # pass (verifying) does not count again.
  expect_in_order out 'Installing the Norvex packages.' \
    'Installing packages: 1 of * set up (* %)' 'Installing packages: * of * set up (100 %)'
  [[ $(grep -c '^Installing packages: 1 of ' "$STANDIN_DIR/out") == 1 ]] ||
    standin_fail "the first package's progress line came more than once"
}

# Both queries answer "absent" on a repository without the tape tools: the refresh is
# run, the queries asked again, and Rocky has no vendor repository to offer.
dnf_family_tape_absent() {
  local manager=$1
  private_root "$WITHOUT_TAPE"
  use_real_tools "$manager" rpm
  standin_run --unattended --allow-tape-repositories
  expect_status 1
  expect_exactly log "$COMMON_CURL --output /tmp/* https://*/current/EL_9/add_norvex_repositories.sh" \
    'bash /tmp/norvex-setup-repository*' \
    "rpm -qa --qf *" \
    "$manager --quiet repoquery --qf * mt-st mtx -y" \
    "$manager makecache *-y" \
    "rpm -qa --qf *" \
    "$manager --quiet repoquery --qf * mt-st mtx -y"
  expect_line err 'Setup failed: No approved automatic tape dependency repositories for this platform. Use an entitled RHEL system or registered SLES with PackageHub, configure repositories manually, or disable tape support.'
  expect_not_installed norvex-director
}

# With consent on RHEL: the tape tools come only from the vendor repositories, which the
# subscription-manager stand-in adds to the private repository list. The refresh after it
# must make the package manager see them, and the install then pulls them in.
dnf_family_vendor() {
  local manager=$1
  private_root "$WITHOUT_TAPE"
  use_real_tools "$manager" rpm
  catalog_rules
  ln -s "$STANDIN_DIR/tool" "$STANDIN_DIR/bin/subscription-manager"
  standin_rule 0 'subscription-manager repos *' '' \
    "printf '%s\\n' '[rhel-9-for-x86_64-appstream-rpms]' name=appstream baseurl=file://$VENDOR gpgcheck=0 >$PRIVATE/repos.d/redhat.repo"
  standin_run --unattended --allow-tape-repositories
  expect_status 0
  local query=("rpm -qa --qf *" "$manager --quiet repoquery --qf * mt-st mtx -y")
  expect_in_order log 'bash /tmp/norvex-setup-repository*' "${query[@]}" \
    "$manager makecache *-y" "${query[@]}" \
    'subscription-manager repos --enable=rhel-9-for-x86_64-baseos-rpms --enable=rhel-9-for-x86_64-appstream-rpms' \
    "$manager makecache *-y" "${query[@]}" \
    "$manager install -y norvex-filedaemon * norvex-storage-tape * mod_ssl postgresql-server" \
    'postgresql-setup --initdb'
  expect_installed "${NORVEX_SET[@]}" mod_ssl "${TAPE_DEPENDENCIES[@]}"
}

# Every package command the dry runs preview (with and without consent), run for real.
dnf_family_dry_replay() {
  local manager=$1
  standin_run --unattended --dry --allow-tape-repositories
  expect_status 0
  private_root "$FULL"
  use_real_tools "$manager" rpm
  replay_dry_run "$manager install -y *" "$manager makecache*"
  expect_installed "${NORVEX_SET[@]}" mod_ssl "${TAPE_DEPENDENCIES[@]}"
}

case_dnf() {
  real_tools_host rocky-9 dnf
  dnf_family_run dnf
}

case_dnf_tape_absent() {
  real_tools_host rocky-9 dnf
  dnf_family_tape_absent dnf
}

case_dnf_dry_replay() {
  real_tools_host rocky-9 dnf
  dnf_family_dry_replay dnf
}

case_dnf_vendor() {
  real_tools_host rhel-9 dnf
  dnf_family_vendor dnf
}

case_yum() {
  yum_host
  dnf_family_run yum
}

case_yum_tape_absent() {
  yum_host
  dnf_family_tape_absent yum
}

case_yum_vendor() {
  yum_host rhel-9
  dnf_family_vendor yum
}

case_yum_dry_replay() {
  yum_host
  dnf_family_dry_replay yum
}

# ---------------------------------------------------------------------------------------
# zypper hosts.

# Without consent zypper looks for mtx; found, tape support stays and everything installs.
case_zypper() {
  zypper_host
  private_root "$FULL"
  use_real_tools zypper rpm
  catalog_rules
  standin_run --unattended --extra-package "${ZYPPER_EXTRAS[0]}"
  expect_status 0
  expect_in_order log "$COMMON_CURL --output /tmp/* https://*/current/SUSE_15/add_norvex_repositories.sh" \
    'bash /tmp/norvex-setup-repository*' \
    'zypper --non-interactive --gpg-auto-import-keys refresh' \
    'zypper --non-interactive search --match-exact --type package mtx' \
    "zypper --non-interactive --gpg-auto-import-keys install norvex-filedaemon * norvex-storage-tape * postgresql-server ${ZYPPER_EXTRAS[0]}" \
    'postgresql-setup --initdb'
  expect_installed "${NORVEX_SET[@]}" "${TAPE_DEPENDENCIES[@]}" "${ZYPPER_EXTRAS[@]}"
  expect_not_installed mod_ssl
  # The progress read from the real tool's counters: its downloads, then its installs.
  expect_in_order out 'Installing the Norvex packages.' \
    'Downloading packages: 1 of * (* %)' 'Installing packages: 1 of * set up (* %)' \
    'Installing packages: * of * set up (100 %)'
  # The search again, now that mtx is installed too: still found.
  run_logged 'zypper --non-interactive search *'
  ((status == 0)) || { cat "$STANDIN_DIR/query.out" >&2; standin_fail "the mtx search failed"; }
}

# The search answers "no match" (104): tape support is dropped with the warning, and the
# rest installs.
case_zypper_mtx_absent() {
  zypper_host
  private_root "$WITHOUT_TAPE"
  use_real_tools zypper rpm
  catalog_rules
  standin_run --unattended
  expect_status 0
  expect_line out 'Warning: mtx is not available from the configured SUSE repositories; installing without tape support. Enable approved dependency repositories explicitly to install tape support.'
  expect_no_text err 'Command failed'
  expect_no_line log 'zypper * install * norvex-storage-tape *'
  local name rest=()
  for name in "${NORVEX_SET[@]}"; do [[ $name == norvex-storage-tape ]] || rest+=("$name"); done
  expect_installed "${rest[@]}"
  expect_not_installed norvex-storage-tape "${TAPE_DEPENDENCIES[@]}"
}

# With consent on SLES: mtx comes only from PackageHub, which the SUSEConnect stand-in adds
# to the private root; after the refresh the search finds it, and the tape tools install.
case_zypper_vendor() {
  zypper_host sles-15
  private_root "$WITHOUT_TAPE"
  use_real_tools zypper rpm
  catalog_rules
  ln -s "$STANDIN_DIR/tool" "$STANDIN_DIR/bin/SUSEConnect"
  standin_rule 0 'SUSEConnect -p *' '' \
    "PATH=/usr/bin:/bin ZYPP_LOGFILE=$PRIVATE/zypper.log /usr/bin/zypper --root $ROOT --non-interactive addrepo --no-gpgcheck file://$VENDOR packagehub >/dev/null"
  standin_run --unattended --allow-tape-repositories
  expect_status 0
  local search='zypper --non-interactive search --match-exact --type package mtx'
  expect_in_order log 'bash /tmp/norvex-setup-repository*' \
    'zypper --non-interactive --gpg-auto-import-keys refresh' "$search" \
    'zypper --non-interactive refresh' "$search" 'SUSEConnect -p PackageHub/15.6/x86_64' \
    'zypper --non-interactive refresh' "$search" \
    'zypper --non-interactive --gpg-auto-import-keys install norvex-filedaemon * norvex-storage-tape * postgresql-server'
  expect_no_text err 'Command failed'
  expect_installed "${NORVEX_SET[@]}" "${TAPE_DEPENDENCIES[@]}"
}

# With consent: the search, then the refresh of the consent plan; every previewed command
# of both dry runs, run for real.
case_zypper_dry_replay() {
  zypper_host
  private_root "$FULL"
  use_real_tools zypper rpm
  standin_run --unattended --dry
  expect_status 0
  replay_dry_run 'zypper --non-interactive --gpg-auto-import-keys refresh' \
    'zypper --non-interactive search --match-exact --type package mtx' \
    'zypper --non-interactive --gpg-auto-import-keys install *'
  expect_installed "${NORVEX_SET[@]}" "${TAPE_DEPENDENCIES[@]}"
  standin_run --unattended --dry --allow-tape-repositories
  expect_status 0
  replay_dry_run 'zypper --non-interactive refresh'
}

"case_$1"
