#!/usr/bin/env bash
# Installs what is missing, builds, and starts the web wizard as a preview (--dry):
# nothing on this machine is changed. It prints the URL to open (with its token) and
# tries to open it in a local browser; Ctrl-C or "Close setup wizard" ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec "${BUILD_DIR:-build}/norvex-setup" --dry "$@"
