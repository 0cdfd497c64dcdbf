# shellcheck shell=bash disable=SC2154  # sourced by ../scenario.sh: $status, $password, $suite
# Unattended installs from the Subscription repository with --subscription-credentials on a
# real host: a stand-in Subscription repository over HTTPS on the host's loopback network
# (subscription.norvex.com:443, certified by the suite's test CA) that answers only requests
# carrying the login and password, with a helper adding the stand-in Norvex repository; it
# stops once the helper is fetched, before Apache takes port 443.

readonly SUBSCRIPTION_HOST=subscription.norvex.com
readonly SUBSCRIPTION_LOGIN=customer-4711
readonly SUBSCRIPTION_PASSWORD='Sub-scr1ption"pass\word'
readonly SUBSCRIPTION_RELEASE=26.0.2
readonly CREDENTIALS=/root/norvex-subscription

# Written from outside the host (its overlay), so that no process argument ever holds them.
write_credentials() {
  local file=$REAL_DIR/merged$CREDENTIALS
  printf '%s\n%s\n' "$SUBSCRIPTION_LOGIN" "$SUBSCRIPTION_PASSWORD" >"$file"
  chown 0:0 "$file"
  chmod "$1" "$file"
}

serve_subscription() {
  local os_path dir=$REAL_DIR/subscription
  os_path=$(real_os_path)
  mkdir -p "$dir/site/norvex/release/25.1.0" "$dir/site/norvex/release/$SUBSCRIPTION_RELEASE/$os_path"
  printf '<a href="25.1.0/">25.1.0/</a>\n<a href="%s/">%s/</a>\n' "$SUBSCRIPTION_RELEASE" \
    "$SUBSCRIPTION_RELEASE" >"$dir/site/norvex/release/index.html"
  cp "$REAL_DIR/srv/current/$os_path/add_norvex_repositories.sh" \
    "$dir/site/norvex/release/$SUBSCRIPTION_RELEASE/$os_path/"
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$SUBSCRIPTION_HOST" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:%s\n' "$SUBSCRIPTION_HOST" >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$REAL_IMAGE/ca.crt" -CAkey "$REAL_IMAGE/ca.key" \
    -CAserial "$dir/ca.srl" -CAcreateserial -days 2 -extfile "$dir/server.ext" \
    -out "$dir/server.crt" 2>/dev/null || real_fail "cannot certify $SUBSCRIPTION_HOST"
  printf '%s\n%s\n' "$SUBSCRIPTION_LOGIN" "$SUBSCRIPTION_PASSWORD" >"$dir/expected"
  echo "127.0.0.1 $SUBSCRIPTION_HOST" >>"$REAL_DIR/merged/etc/hosts"
  nsenter -t "$REAL_LEADER" -n /usr/bin/python3 "$REAL_HOME/../e2e/subscription_https_server.py" \
    "$dir/site" "$dir/server.crt" "$dir/server.key" "$dir/expected" "$dir/requests" \
    "/norvex/release/$SUBSCRIPTION_RELEASE/$os_path/add_norvex_repositories.sh" >"$dir/server.out" 2>&1 &
  REAL_SERVER_PIDS+=($!)
  local waited=0
  until [[ -e $dir/requests.ready ]]; do
    ((waited < 100)) || { cat "$dir/server.out" >&2; real_fail "the subscription server did not start"; }
    sleep 0.1
    waited=$((waited + 1))
  done
}

case_subscription_credentials() {
  real_boot "$suite"
  real_serve_repository
  serve_subscription

  # A file its group or others may read is refused before anything runs.
  write_credentials 0644
  real_run --unattended --subscription-credentials "$CREDENTIALS"
  ((status == 1)) || real_fail "a 0644 credentials file: exit status $status"
  grep -qxF "Refusing the subscription credentials file $CREDENTIALS: its group and others must have no access (chmod 0600)." \
    "$REAL_DIR/err" || real_fail "no refusal naming the rule"
  expect_nothing_executed
  [[ ! -s $REAL_DIR/subscription/requests ]] || real_fail "the refused run reached the repository"

  write_credentials 0600
  real_watch_processes
  real_run --unattended --subscription-credentials "$CREDENTIALS" --result-file /root/result.json
  real_stop_watching
  expect_complete_install
  grep -qxF "Norvex repository added: $REAL_REPOSITORY_URL" "$REAL_DIR/out" ||
    real_fail "the Subscription repository's helper did not run"
  [[ $(cat "$REAL_DIR/subscription/requests") == "/norvex/release/ authorised
/norvex/release/$SUBSCRIPTION_RELEASE/$(real_os_path)/add_norvex_repositories.sh authorised" ]] ||
    real_fail "the Subscription repository saw: $(cat "$REAL_DIR/subscription/requests")"
  local result record
  result=$REAL_DIR/merged/root/result.json
  jq -e '.outcome == "completed"' "$result" >/dev/null || real_fail "result: $(cat "$result")"
  record=$REAL_DIR/merged$(jq -r .log "$result")
  [[ -f $record ]] || real_fail "no run record at $record"
  local secret
  for secret in "$SUBSCRIPTION_LOGIN" "$SUBSCRIPTION_PASSWORD"; do
    expect_secret_nowhere "$secret" "$REAL_DIR/out" "$REAL_DIR/err" "$result" "$record"
  done
}
