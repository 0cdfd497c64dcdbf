#!/bin/bash
# Runs one Node test file against the real norvex-setup (not a dry run): root in a private
# mount namespace on a stand-in Debian host (see standin/lib.sh).
#   fault_real.sh <node> <test file>      (NORVEX_SETUP = path of the binary)
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
standin_enter_namespace "$@"

node=$1
suite=$2
standin_host debian-12 apt
export NORVEX_SETUP STANDIN_DIR
# Not exec: the EXIT trap of standin_host removes the scratch directory afterwards.
"$node" --test "$HERE/$suite"
