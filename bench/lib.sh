# Shared by the bench scripts; source it.

# Installs the Debian packages that provide the named commands when they are missing.
bench_need() {
  local command package missing=()
  for command in "$@"; do
    command -v "$command" >/dev/null && continue
    case $command in
      hyperfine) package=hyperfine ;;
      jq) package=jq ;;
      wrk) package=wrk ;;
      perf) package=linux-perf ;;
      *) package=$command ;;
    esac
    missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return 0
  if [[ $(id -u) != 0 ]]; then
    echo "missing: ${missing[*]} (apt-get install -y ${missing[*]})" >&2
    return 1
  fi
  apt-get install -y "${missing[@]}" >/dev/null
}

# Sets NORVEX_SETUP to the binary to measure: as given, or configured and built in the
# build directory with the bench on and the extra cmake arguments.
#   bench_build_setup <source dir> <build dir> [cmake arguments...]
bench_build_setup() {
  local source=$1 build=$2
  shift 2
  [[ -n ${NORVEX_SETUP:-} ]] && return 0
  cmake -S "$source" -B "$build" "$@" >/dev/null
  cmake --build "$build" -j4 --target norvex-setup >/dev/null
  NORVEX_SETUP=$build/norvex-setup
}

# Makes the scratch directory ($scratch) and the list of started processes ($pids), both
# cleaned up when the script exits.
bench_scratch() {
  scratch=$(mktemp -d)
  pids=()
  trap bench_cleanup EXIT
}

bench_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}

bench_free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});'
}

# Waits until the file has a line matching the pattern; fails, showing the file and its
# siblings (file.err), if the process ends first.
bench_wait_for_line() {
  local file=$1 pattern=$2 pid=$3
  until grep -qE "$pattern" "$file"; do
    kill -0 "$pid" 2>/dev/null || { echo "process $pid ended early:" >&2; cat "$file"* >&2; exit 1; }
    sleep 0.05
  done
}

# Starts the web wizard (--dry --no-browser) on a free port, its output in
# $scratch/wizard(.err), and waits until it listens. Sets wizard_pid, wizard_port and
# wizard_url (the printed URL with its token); the process is added to $pids.
#   bench_start_wizard <binary>
bench_start_wizard() {
  wizard_port=$(bench_free_port)
  "$1" --dry --no-browser --port "$wizard_port" >"$scratch/wizard" 2>"$scratch/wizard.err" </dev/null &
  wizard_pid=$!
  pids+=("$wizard_pid")
  bench_wait_for_line "$scratch/wizard" "listening on http://127\.0\.0\.1:$wizard_port/" "$wizard_pid"
  wizard_url=$(sed -n 's/^Open this URL in your browser: \(.*\)$/\1/p' "$scratch/wizard")
  [[ $wizard_url == "http://127.0.0.1:$wizard_port/?token="* ]] ||
    { echo "no setup URL printed: $wizard_url" >&2; exit 1; }
}
