#!/usr/bin/env bash
# Installs what is missing, builds only the program with its web client (not the tests,
# fuzzers or benchmarks), and starts the web wizard as a preview (--dry): nothing on this
# machine is changed. It prints the URL to open (with its token) and tries to open it in a
# local browser; Ctrl-C or "Close setup wizard" ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --build-only
# A build folder of its own, so that the test build's configuration is left as it is.
build=${BUILD_DIR:-build-try}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target norvex-setup
exec "$build/norvex-setup" --dry "$@"
