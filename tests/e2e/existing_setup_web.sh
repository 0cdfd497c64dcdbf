#!/bin/bash
# The web wizard on a stand-in Debian host that an earlier run set up, or half set up:
# root in private network and mount namespaces (see standin/lib.sh), driven by
# existing_setup_web.mjs with WebSocket clients and Chromium.
#   existing_setup_web.sh <node>        (NORVEX_SETUP = path of the binary)
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
standin_enter_net_namespace "$@"
standin_enter_namespace "$@"

node=$1
standin_remote_loopback
# Chromium is looked up before PATH is narrowed for the program under test.
CHROMIUM=$(command -v chromium)
standin_host debian-12 apt
export CHROMIUM NORVEX_SETUP STANDIN_DIR
# Not exec: the EXIT trap of standin_host removes the scratch directory afterwards.
"$node" --test --test-concurrency=1 "$HERE/existing_setup_web.mjs"
