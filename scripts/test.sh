#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the sanitizer suites first, then
# the whole suite of the regular build, whose summary is the closing line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
scripts/test-sanitizers.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" </dev/null
