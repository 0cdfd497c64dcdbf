#!/usr/bin/env bash
# Installs what is missing, builds, and starts the setup as a preview (--dry): nothing
# on this machine is changed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec "${BUILD_DIR:-build}/norvex-setup" --dry --unattended "$@"
