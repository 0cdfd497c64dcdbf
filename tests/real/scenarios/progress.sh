# shellcheck shell=bash
# The web wizard shows the work of a real installation: the package step's bar rises with
# the real apt install and reaches 100, names the package it is at, and the summary shows
# each step's duration and the run record, whose bytes (as they stood) Download log gives.

case_web_progress() {
  real_boot "$suite"
  real_serve_repository --community
  real_watch_processes
  start_web_wizard
  nsenter -t "$REAL_LEADER" -n node "$REAL_HOME/progress_wizard.mjs" "$url" "$REAL_SCREENSHOTS" \
    "$REAL_DIR/downloaded.log" >"$REAL_DIR/browser" 2>"$REAL_DIR/browser.err" ||
    { cat "$REAL_DIR/browser" "$REAL_DIR/browser.err" >&2; real_fail "the browser did not see the work of the installation"; }
  real_wait "$wizard_pid" "$REAL_STOP_SECONDS" || real_fail "the web wizard did not end after Close"
  real_stop_watching
  ((status == 0)) || real_fail "the web wizard's exit status: $status"
  expect_installed_host
  local shown record
  shown=$(sed -n 's/^password: //p' "$REAL_DIR/browser")
  [[ $shown == "$password" ]] || real_fail "the summary showed the password '$shown', the file holds another"
  record=$(sed -n 's/^record: //p' "$REAL_DIR/browser")
  [[ $record == /var/log/norvex-setup/*.log ]] || real_fail "the summary names the record '$record'"
  # Downloaded on the summary before Close: the record as it stood then, which the close
  # only added to.
  local size
  size=$(stat -c %s "$REAL_DIR/downloaded.log")
  ((size > 0)) || real_fail "Download log gave nothing"
  real_in cat "$record" | head -c "$size" | cmp -s - "$REAL_DIR/downloaded.log" ||
    real_fail "Download log did not give the bytes of $record"
  expect_secret_nowhere "$password" "$REAL_DIR/out" "$REAL_DIR/err" "$REAL_DIR/downloaded.log"
}
