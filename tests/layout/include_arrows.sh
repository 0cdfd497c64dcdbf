#!/usr/bin/env bash
# scripts/include-arrows.sh on this checkout (no upward include) and on small trees made
# here: an upward include fails and is named, downward and same-module includes pass, and
# system headers and includes without a module folder are not arrows.
set -euo pipefail
script=$1
checkout=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# tree NAME FILE:INCLUDE... makes $work/NAME/src with the module folders and each FILE
# holding #include "INCLUDE".
tree() {
  local dir=$work/$1/src
  shift
  mkdir -p "$dir"/{app,session,terminal,setup,exec,host,http,base}
  for entry in "$@"; do
    printf '#include <vector>\n  #include "%s"  // why\n' "${entry#*:}" >>"$dir/${entry%%:*}"
  done
}

# The checkout itself.
"$script" "$checkout" >"$work/checkout.out" || { cat "$work/checkout.out"; fail "checkout has an upward include"; }
grep -q '^session -> setup ' "$work/checkout.out" || fail "checkout listing misses session -> setup"

# Each upward arrow fails, alone among downward ones, and is listed with file and line.
for upward in base/a.h:exec/b.h host/a.cpp:exec/b.h exec/a.cpp:setup/b.h setup/a.cpp:session/b.h \
              setup/a.cpp:terminal/b.h setup/a.cpp:http/b.h setup/a.cpp:app/b.h \
              session/a.cpp:terminal/b.h terminal/a.cpp:session/b.h terminal/a.cpp:http/b.h \
              http/a.cpp:exec/b.h session/a.cpp:app/b.h; do
  name=${upward//[\/:.]/_}
  tree "$name" app/main.cpp:session/s.h session/s.cpp:http/h.h "$upward"
  if "$script" "$work/$name" >"$work/$name.out"; then
    fail "$upward passed"
  fi
  from=${upward%%/*}
  to=${upward#*:}
  grep -qx "UPWARD $from -> ${to%%/*}  ${upward%%:*}:2  $to" "$work/$name.out" ||
    { cat "$work/$name.out"; fail "$upward not listed as upward"; }
  [[ $(grep -c '^UPWARD' "$work/$name.out") == 1 ]] || fail "$upward: other arrows called upward"
done

# Every downward arrow passes and is listed; same-module and non-module includes are not.
tree down app/a.cpp:session/b.h app/b.cpp:terminal/b.h session/a.cpp:setup/b.h \
  session/b.cpp:http/b.h terminal/a.cpp:setup/b.h setup/a.cpp:exec/b.h exec/a.cpp:host/b.h \
  host/a.cpp:base/b.h http/a.cpp:base/b.h setup/c.cpp:setup/d.h setup/e.cpp:generated/x.h
"$script" "$work/down" >"$work/down.out" || { cat "$work/down.out"; fail "downward tree failed"; }
[[ $(wc -l <"$work/down.out") == 9 ]] || { cat "$work/down.out"; fail "downward tree listing"; }
grep -qx 'exec -> host  exec/a.cpp:2  host/b.h' "$work/down.out" || fail "exec -> host not listed"
echo "include arrows: ok"
