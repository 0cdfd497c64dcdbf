#!/usr/bin/env bash
# Lists every #include from one src/ module into another, one line per include:
#   <module> -> <module>  <file>:<line>  <header>
# and fails when one of them runs upward, that is to a module the including one may not
# use. The order of the house (each module may include those listed after it):
#   app      -> session terminal setup exec host http base
#   session  -> setup exec host http base
#   terminal -> setup exec host base
#   setup    -> exec host base
#   exec     -> host base
#   http     -> base
#   host     -> base
#   base     -> (nothing)
# Usage: scripts/include-arrows.sh [ROOT]   (ROOT defaults to this checkout; its src/ is read)
set -euo pipefail

root=${1:-"$(dirname "$0")/.."}
cd "$root/src"

declare -A allowed=(
  [app]="session terminal setup exec host http base"
  [session]="setup exec host http base"
  [terminal]="setup exec host base"
  [setup]="exec host base"
  [exec]="host base"
  [http]="base"
  [host]="base"
  [base]=""
)

upward=0
while IFS= read -r file; do
  from=${file%%/*}
  if [[ ! -v allowed[$from] ]]; then
    echo "unknown module: $from ($file)" >&2
    upward=1
    continue
  fi
  while IFS=: read -r line header; do
    to=${header%%/*}
    [[ $to == "$from" ]] && continue
    [[ -d $to ]] || continue  # not a module: a system or generated header
    if [[ " ${allowed[$from]} " == *" $to "* ]]; then
      echo "$from -> $to  $file:$line  $header"
    else
      echo "UPWARD $from -> $to  $file:$line  $header"
      upward=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' "$file" |
           sed 's/^\([0-9]*\):.*"\([^"]*\)".*/\1:\2/' || true)
done < <(find . -path ./web/node_modules -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
         sed 's|^\./||' | sort)

exit "$upward"
