#!/usr/bin/env bash
# A stand-in norvex-setup for the role's tests: records the arguments it was started with
# and the credentials file it was given (its type, mode, owner and contents), then ends as
# $NORVEX_STANDIN_DIR/outcome says: "completed" (exit 0), "already-set-up" (3), "failed"
# or "refused" (1), each writing the result document with $NORVEX_STANDIN_DIR/message; or
# "no-result" (exit 2 with a line on standard error and no result).
set -euo pipefail
dir=${NORVEX_STANDIN_DIR:?}
printf "%s\n" "$0" "$@" >"$dir/argv"
result='' credentials='' dry=false
while (($#)); do
  case $1 in
    --result-file) result=$2; shift ;;
    --subscription-credentials) credentials=$2; shift ;;
    --dry) dry=true ;;
  esac
  shift
done
if [[ -n $credentials ]]; then
  stat -c '%F %a %U %G' "$credentials" >"$dir/credentials.stat"
  cat "$credentials" >"$dir/credentials.text"
fi
outcome=$(cat "$dir/outcome")
case $outcome in
  completed) status=0 ;;
  already-set-up) status=3 ;;
  failed | refused) status=1 ;;
  no-result) echo "norvex-setup: cannot start (stand-in fault)" >&2; exit 2 ;;
esac
jq -n --arg outcome "$outcome" --argjson status "$status" --arg message "$(cat "$dir/message")" \
  --argjson dry "$dry" \
  '{outcome: $outcome, exit_status: $status, message: $message, steps: [],
    log: "/var/log/norvex-setup/run.log", admin_config: null, webui_url: null,
    package_manager: "apt", repository: "/etc/apt/sources.list.d/norvex.list",
    version: "0.0.0"} + (if $dry then {dry_run: true} else {} end)' >"$result.part"
mv "$result.part" "$result"
exit "$status"
