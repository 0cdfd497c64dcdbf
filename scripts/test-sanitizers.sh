#!/usr/bin/env bash
# Builds the program and its GoogleTest suites twice more and runs them: with
# AddressSanitizer and UndefinedBehaviorSanitizer (every suite), and with ThreadSanitizer
# (the server, session and process suites). The end-to-end, web client and fuzz tests run
# only in the plain build. Fails on a failed test and on any AddressSanitizer, leak or
# ThreadSanitizer report, including one from a child process whose exit status a test does
# not look at (those reports go to files); an UndefinedBehaviorSanitizer report stops the
# program with a failing status.
#   scripts/test-sanitizers.sh [asan|tsan]...   (default: both)
# Build directories: ${BUILD_DIR:-build}-asan and ${BUILD_DIR:-build}-tsan.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly THREAD_SUITES="exec http session"
readonly JOBS=${JOBS:-$(nproc)}

# The GoogleTest executables declared in tests/CMakeLists.txt (norvex_test(<name> ...)).
all_suites() {
  sed -n 's/^norvex_test(\([a-z_]*\).*/\1/p' tests/CMakeLists.txt
}

# The ctest -I selection of exactly the tests run by the given suites' executables.
tests_of_suites() {
  local build=$1
  shift
  local executables
  executables=$(printf '%s_tests|' "$@")
  ctest --test-dir "$build" --show-only=json-v1 |
    jq -r --arg exes "/(${executables%|})\$" \
      '[.tests | to_entries[] | select((.value.command[0] // "") | test($exes)) | .key + 1]
       | "0,0,0," + (map(tostring) | join(","))'
}

run_sanitized() {
  local kind=$1 sanitize=$2
  shift 2
  local suites=("$@")
  local build="${BUILD_DIR:-build}-$kind"
  local reports="$build/sanitizer-reports"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEX_SANITIZE="$sanitize" \
    -DNORVEX_BUILD_WEB_CLIENT=ON >/dev/null
  cmake --build "$build" -j "$JOBS" --target norvex-setup "${suites[@]/%/_tests}"
  rm -rf "$reports"
  mkdir -p "$reports"
  reports=$(realpath "$reports")
  local selection
  selection=$(tests_of_suites "$build" "${suites[@]}")
  local status=0
  ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:log_path=$reports/asan" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan" \
    ctest --test-dir "$build" --output-on-failure -j "$JOBS" -I "$selection" </dev/null || status=$?
  if compgen -G "$reports/*" >/dev/null; then
    echo "$kind: sanitizer reports in $reports:" >&2
    cat "$reports"/* >&2
    status=1
  fi
  return "$status"
}

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)
for kind in "${kinds[@]}"; do
  case $kind in
    asan) mapfile -t suites < <(all_suites); run_sanitized asan address,undefined "${suites[@]}" ;;
    tsan) read -ra suites <<<"$THREAD_SUITES"; run_sanitized tsan thread "${suites[@]}" ;;
    *) echo "unknown sanitizer build: $kind (asan or tsan)" >&2; exit 2 ;;
  esac
done
