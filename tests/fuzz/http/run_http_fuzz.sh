#!/bin/bash
# Runs one fuzz target for a bounded time over its committed seeds. New inputs go to a
# scratch corpus, so the committed one only changes by hand; a crashing input is kept in
# the artifact directory (default: a scratch directory, printed on failure).
#   run_http_fuzz.sh <fuzzer binary> <seed corpus dir> <seconds> [libFuzzer options...]
set -u
fuzzer=$1
seeds=$2
seconds=$3
shift 3
scratch=$(mktemp -d)
artifacts=${FUZZ_ARTIFACTS:-$scratch/artifacts}
mkdir -p "$scratch/corpus" "$artifacts"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$scratch/corpus" "$seeds"
status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzzing failed (status $status); artifacts:"
  ls -l "$artifacts"
  [ -n "${FUZZ_ARTIFACTS:-}" ] || cp -r "$artifacts" "${TMPDIR:-/tmp}/$(basename "$fuzzer")-artifacts-$$"
fi
rm -rf "$scratch"
exit "$status"
