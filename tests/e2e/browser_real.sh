#!/bin/bash
# The web wizard in Chromium against the real norvex-setup, not a dry run: root in a
# private network and mount namespace on a stand-in Debian host (see standin/lib.sh),
# driven by browser_real.mjs.
#   browser_real.sh <node>        (NORVEX_SETUP = path of the binary)
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
# The loopback interface of the private network also carries REMOTE_ADDRESS, so that the
# browser can reach the wizard from an address outside 127/8.
standin_enter_net_namespace "$@"
standin_enter_namespace "$@"

node=$1
standin_remote_loopback
# Chromium is looked up before PATH is narrowed for the program under test.
CHROMIUM=$(command -v chromium)
standin_host debian-12 apt
export CHROMIUM NORVEX_SETUP STANDIN_DIR
# Not exec: the EXIT trap of standin_host removes the scratch directory afterwards.
"$node" --test --test-concurrency=1 "$HERE/browser_real.mjs"
