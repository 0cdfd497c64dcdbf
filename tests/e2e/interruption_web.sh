#!/bin/bash
# Runs interruption_web.mjs on a stand-in host whose loopback interface also carries an
# address outside 127/8, so that a client can be a browser on another host.
# Usage: interruption_web.sh <node>
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
standin_enter_net_namespace "$@"
standin_enter_namespace "$@"

node=$1
standin_remote_loopback
standin_host debian-12 apt
export NORVEX_SETUP STANDIN_DIR
"$node" --test "$HERE/interruption_web.mjs"
