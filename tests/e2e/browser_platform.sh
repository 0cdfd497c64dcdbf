#!/bin/bash
# The platform screen of the dry web wizard in Chromium for several distributions: a
# private mount namespace in which browser_platform.mjs binds stand-in os-release files
# over /etc/os-release.
#   browser_platform.sh <node>        (NORVEX_SETUP = path of the binary)
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ ${BROWSER_MOUNT_NAMESPACE:-} != 1 ]]; then
  exec unshare --mount --propagation private env BROWSER_MOUNT_NAMESPACE=1 "$BASH" "$0" "$@"
fi
export OS_RELEASE_DIR=$HERE/standin/os-release
exec "$1" --test --test-concurrency=1 "$HERE/browser_platform.mjs"
