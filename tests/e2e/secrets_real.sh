#!/bin/bash
# The secret-exposure check: whole real setups (not dry runs) of norvex-setup, root in a
# private network and mount namespace on a stand-in Debian host whose every tool records
# its arguments, environment, descriptors and input (standin-secrets/record), driven by
# secrets.mjs.
#   secrets_real.sh <node>        (NORVEX_SETUP = path of the binary)
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=standin/lib.sh
source "$HERE/standin/lib.sh"
# shellcheck source=standin-secrets/lib.sh
source "$HERE/standin-secrets/lib.sh"
# The loopback interface of the private network also carries REMOTE_ADDRESS, so that a
# browser can connect from an address outside 127/8 without leaving the host.
standin_enter_net_namespace "$@"
standin_enter_namespace "$@"

node=$1
# Descriptors handed down from whatever started the test are not the program's doing.
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  if ((fd > 2 && fd != 255)); then eval "exec $fd>&-"; fi
done
standin_remote_loopback
standin_host debian-12 apt
standin_record_everything
export NORVEX_SETUP STANDIN_DIR
# Not exec: the EXIT trap of standin_host removes the scratch directory afterwards.
"$node" --test "$HERE/secrets.mjs"
