#!/bin/bash
# Runs a Node test file against the real norvex-setup, not a dry run: root in a private
# network and mount namespace on a stand-in Debian host (see standin/lib.sh). The loopback
# interface of the private network also carries REMOTE_ADDRESS, so that a client can
# connect from an address outside 127/8 without leaving the host.
#   remote_standin_host.sh <node> <test.mjs>        (NORVEX_SETUP = path of the binary)
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
standin_enter_net_namespace "$@"
standin_enter_namespace "$@"

node=$1
test_file=$2
standin_remote_loopback
# Chromium, for the tests that drive it, is looked up before PATH is narrowed for the program
# under test.
CHROMIUM=$(command -v chromium || true)
standin_host debian-12 apt
export CHROMIUM NORVEX_SETUP STANDIN_DIR
# Not exec: the EXIT trap of standin_host removes the scratch directory afterwards.
"$node" --test "$test_file"
