#!/usr/bin/env bash
# Installs what building and testing norvex-setup needs on Debian 12, then the npm
# packages of the web client and of the end-to-end tests. With --build-only, only what
# building the program and its web client needs. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=false
case ${1:-} in
  "") ;;
  --build-only) build_only=true ;;
  *) echo "usage: $0 [--build-only]" >&2; exit 2 ;;
esac

packages=(build-essential cmake pkg-config libcli11-dev libjansson-dev libssl-dev)
npm_dirs=(src/web)
$build_only || packages+=(
  googletest libgtest-dev libgmock-dev
  curl util-linux tmux chromium
  acl shellcheck jq
  clang libclang-rt-14-dev
  dnf zypper rpm createrepo-c python3
  debootstrap systemd-container apt-utils gnupg openssl file procps strace
  ansible ansible-lint openssh-client iproute2
)
$build_only || npm_dirs+=(tests/e2e)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${missing[@]}"
fi

command -v node >/dev/null || { echo "Node.js 20 is required (node not found on PATH)" >&2; exit 1; }

# npm rewrites node_modules/.package-lock.json on every install, so packages installed
# after the last change of package-lock.json are current and are left as they are.
for dir in "${npm_dirs[@]}"; do
  [[ -f $dir/package-lock.json ]] || continue
  [[ $dir/node_modules/.package-lock.json -nt $dir/package-lock.json ]] && continue
  (cd "$dir" && npm ci --no-audit --no-fund)
done
