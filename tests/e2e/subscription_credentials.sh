#!/bin/bash
# Unattended installs from the Subscription repository with --subscription-credentials: the
# file's rules, checked before anything runs, and a run against a stand-in Subscription
# repository over HTTPS on the loopback interface of a private network namespace, with the
# real curl, in which the login and password reach curl on its standard input only.
# Usage: subscription_credentials.sh <case>
# shellcheck disable=SC2034  # status is read by expect_status of standin/lib.sh
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
standin_enter_net_namespace "$@"
standin_enter_namespace "$@"

LOGIN='norvex-customer-4711'
PASSWORD='s3cr"et pass\word'

credentials_file() {
  CREDENTIALS=$STANDIN_DIR/credentials
  printf '%s\n%s\n' "$LOGIN" "$PASSWORD" >"$CREDENTIALS"
  chmod "${1:-0600}" "$CREDENTIALS"
}

# expect_refused <rule>: the run stopped before anything ran, naming the rule.
expect_refused() {
  expect_status 1
  expect_exactly err "Refusing the subscription credentials file $CREDENTIALS: $1"
  [[ ! -s $STANDIN_DIR/log ]] || standin_fail "host tools were run: $(cat "$STANDIN_DIR/log")"
  expect_no_text out 'Downloading'
}

case_file_rules() {
  standin_host debian-12 apt
  local mode
  for mode in 0644 0640 0604 0660; do
    credentials_file "$mode"
    standin_run --unattended --subscription-credentials "$CREDENTIALS"
    expect_refused 'its group and others must have no access (chmod 0600).'
  done
  credentials_file 0600
  chown 65534 "$CREDENTIALS"
  standin_run --unattended --subscription-credentials "$CREDENTIALS"
  expect_refused 'it must be owned by root.'

  credentials_file 0600
  ln -s "$CREDENTIALS" "$STANDIN_DIR/link"
  CREDENTIALS=$STANDIN_DIR/link
  standin_run --unattended --subscription-credentials "$CREDENTIALS"
  expect_refused 'it must not be a symbolic link.'

  CREDENTIALS=$STANDIN_DIR/fifo
  mkfifo -m 0600 "$CREDENTIALS"
  standin_run --unattended --subscription-credentials "$CREDENTIALS"
  expect_refused 'it must be a regular file.'

  CREDENTIALS=$STANDIN_DIR/one-line
  printf '%s\n' "$LOGIN" >"$CREDENTIALS"
  chmod 0600 "$CREDENTIALS"
  standin_run --unattended --subscription-credentials "$CREDENTIALS"
  expect_refused 'it must hold two lines, the login and then the password.'
  printf '%s\n%s\n%s\n' "$LOGIN" "$PASSWORD" extra >"$CREDENTIALS"
  standin_run --unattended --subscription-credentials "$CREDENTIALS"
  expect_refused 'it must hold two lines, the login and then the password.'

  # The override URL is another repository: the two exclude each other.
  # (a command-line error, before the run has a record).
  credentials_file 0600
  status=0
  "$NORVEX_SETUP" --unattended --subscription-credentials "$CREDENTIALS" \
    --override-repo-url https://mirror.example/Debian_12 >"$STANDIN_DIR/out" 2>"$STANDIN_DIR/err" ||
    status=$?
  expect_status 108
  expect_in_order err '--* excludes --*'
}

start_subscription_server() {
  local dir=$STANDIN_SCRATCH/https site=$STANDIN_SCRATCH/site
  mkdir -p "$dir" "$site/norvex/release/25.1.0/Debian_12" "$site/norvex/release/26.0.2/Debian_12"
  printf '<a href="25.1.0/">25.1.0/</a>\n<a href="26.0.2/">26.0.2/</a>\n' >"$site/norvex/release/index.html"
  printf 'echo "stand-in subscription helper ran"\n' \
    >"$site/norvex/release/26.0.2/Debian_12/add_norvex_repositories.sh"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=subscription.norvex.com \
    -addext subjectAltName=DNS:subscription.norvex.com -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
  ip link set lo up
  echo '127.0.0.1 subscription.norvex.com' >>/etc/hosts
  SERVER_LOG=$STANDIN_SCRATCH/requests
  python3 "$HERE/subscription_https_server.py" "$site" "$dir/cert.pem" "$dir/key.pem" \
    "$CREDENTIALS" "$SERVER_LOG" &
  SERVER_PID=$!
  trap 'kill "$SERVER_PID" 2>/dev/null; standin_remove_scratch' EXIT
  local tries=0
  while [[ ! -e $SERVER_LOG.ready ]] && ((tries++ < 100)); do sleep 0.1; done
  [[ -e $SERVER_LOG.ready ]] || standin_fail "the subscription server did not start"
  STANDIN_EXTRA_ENV="CURL_CA_BUNDLE=$dir/cert.pem"
}

# expect_nowhere <text> <file>...: the text is in none of the files.
expect_nowhere() {
  local text=$1
  shift
  ! grep -qF -- "$text" "$@" || standin_fail "found in $(grep -lF -- "$text" "$@")"
}

case_subscription_run() {
  standin_host debian-12 apt
  standin_use_real curl
  credentials_file 0600
  start_subscription_server
  mkdir -p "$STANDIN_DIR/result"
  local result=$STANDIN_DIR/result/r.json trace=$STANDIN_SCRATCH/trace
  standin_run --unattended --subscription-credentials "$CREDENTIALS" --result-file "$result"
  expect_status 0
  expect_in_order out 'Downloading the Norvex repository helper for Debian_12*' \
    'stand-in subscription helper ran' 'Setup complete.'
  expect_in_order log '*curl * --config - https://subscription.norvex.com/norvex/release/' \
    '*curl * --config - --output /tmp/norvex-setup-repository*/* https://subscription.norvex.com/norvex/release/26.0.2/Debian_12/add_norvex_repositories.sh' \
    'bash /tmp/norvex-setup-repository*' 'apt-get -o DPkg::Lock::Timeout=300 update'
  # The server saw the credentials on both requests, and no request without them.
  expect_exactly "../requests" '/norvex/release/ authorised' \
    '/norvex/release/26.0.2/Debian_12/add_norvex_repositories.sh authorised'
  jq -e '.outcome == "completed" and .repository == "Debian_12"' "$result" >/dev/null ||
    standin_fail "result: $(cat "$result")"

  # Only curl's standard input had them: not the arguments or the environment of any
  # program the run executed (a second run, traced), nor any output, record or result.
  local record
  record=$(jq -r .log "$result")
  rm "$MARKER" "$ADMIN_CONF"  # a host to set up again
  # shellcheck disable=SC2086  # STANDIN_EXTRA_ENV is a list of assignments
  strace -f -qq -v -e trace=execve -s 65536 -o "$trace" \
    env -i PATH="$STANDIN_DIR/bin" STANDIN_DIR="$STANDIN_DIR" LANG=C.UTF-8 $STANDIN_EXTRA_ENV \
    "$NORVEX_SETUP" --unattended --subscription-credentials "$CREDENTIALS" --result-file "$result" \
    >"$STANDIN_SCRATCH/second.out" 2>&1 </dev/null || true
  grep -q 'execve("[^"]*/norvex-setup"' "$trace" || standin_fail "the trace shows no run"
  local text
  for text in "$LOGIN" "$PASSWORD" "$(printf '%s' "$PASSWORD" | sed 's/["\\]/\\&/g')"; do
    expect_nowhere "$text" "$STANDIN_DIR/out" "$STANDIN_DIR/err" "$result" "$record" "$trace" \
      "$STANDIN_SCRATCH/second.out"
  done
  grep -q 'execve("[^"]*/curl", \[.*"--config", "-"' "$trace" || standin_fail "the trace shows no curl"
}

"case_$1"
