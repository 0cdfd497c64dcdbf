#!/bin/bash
# The web setup session of the real norvex-setup, not a dry run: root in a private mount
# namespace on a stand-in Debian host (see standin/lib.sh), driven by the Node WebSocket
# clients of session_real.mjs.
#   session_real.sh <node>        (NORVEX_SETUP = path of the binary)
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
# A private network namespace too: its loopback interface also carries REMOTE_ADDRESS, so
# that a browser can connect from an address that is not 127/8 without leaving the host.
standin_enter_net_namespace "$@"
standin_enter_namespace "$@"

node=$1
standin_remote_loopback
standin_host debian-12 apt
export NORVEX_SETUP STANDIN_DIR
# Not exec: the EXIT trap of standin_host removes the scratch directory afterwards.
"$node" --test "$HERE/session_real.mjs"
