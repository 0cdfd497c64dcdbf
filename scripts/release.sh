#!/usr/bin/env bash
# Builds the release executable: one static, stripped norvex-setup with the web client
# embedded (CMake option NORVEX_STATIC), in ${RELEASE_BUILD_DIR:-build-release}. Installs
# what building needs first (install-deps.sh --build-only), so a fresh clone builds it.
# Checks that nothing in it can reach the C library's name-service switch at run time, and
# prints its path (the only line on standard output).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --build-only >&2
build=${RELEASE_BUILD_DIR:-build-release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNORVEX_STATIC=ON >/dev/null
binary="$build/norvex-setup"
# Linked every time: the name-service check below reads the link's warnings.
rm -f "$binary"
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target norvex-setup >"$build/release-build.log" 2>&1 ||
  { cat "$build/release-build.log" >&2; exit 1; }

# A static glibc loads NSS modules with dlopen for user, group and host name look-ups. The
# program resolves only numeric addresses (getaddrinfo with AI_NUMERICHOST; it maps
# "localhost" itself) and leaves user and group names to the tools it runs. libcrypto
# brings two more references: gethostbyname (BIO sockets, never called) and dlopen (engines
# and providers named in the OpenSSL configuration file, which the program does not load).
# Refuse a build that links anything else of the kind.
nss_users=$(grep -o "warning: Using '[a-z_]*'" "$build/release-build.log" |
            grep -v -e "'getaddrinfo'" -e "'gethostbyname'" -e "'dlopen'" || true)
if [ -n "$nss_users" ]; then
  echo "release: the static executable uses name-service look-ups:" >&2
  echo "$nss_users" >&2
  exit 1
fi
if file -L "$binary" | grep -q 'dynamically linked'; then
  echo "release: $binary is not static" >&2
  exit 1
fi
realpath "$binary"
