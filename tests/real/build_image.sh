#!/usr/bin/env bash
# Builds, once, the minimal Debian root of one suite that the real-host tests boot, with a
# local signed mirror of every Debian package the installation needs, and a throwaway CA
# (trusted by the root) for the local Norvex repository. The result is cached under
#   ${NORVEX_REAL_CACHE:-/var/cache/norvex-setup-tests}/<suite>-<key>/
# where <key> hashes the suite, the package lists and this script, so a clean clone reuses
# it and a change of any of them builds a new one. Prints the cache directory.
#
# Several runs (checkouts, CI) may share the cache at once. One suite is built by one
# builder at a time (lock .<suite>.lock). A run that boots an image holds a shared lock on
# .<suite>-<key>.lock meanwhile (lib.sh), and a builder removes an older image only when it
# can take that lock exclusively, so no image is removed under a running test.
#   tests/real/build_image.sh SUITE
set -euo pipefail

readonly suite=$1
readonly cache_root=${NORVEX_REAL_CACHE:-/var/cache/norvex-setup-tests}
# Present in the root itself: what debootstrap's minimal variant lacks and the program needs
# at start (curl) or the tests use to inspect the host.
readonly base_packages=systemd,systemd-sysv,dbus,ca-certificates,curl
# What the installation fetches from Debian: PostgreSQL, the web server and the operating
# system packages of the package set, plus what the stand-in Norvex packages depend on;
# and what a host managed over SSH by Ansible has (the fleet scenario installs them).
readonly mirror_packages=(postgresql postgresql-client apache2 ssl-cert acl policycoreutils
                          openssh-server python3)
readonly repository_host=download.norvex.org
readonly mirror_dir=/srv/norvex-test-mirror

key=$(printf '%s\n' "$suite" "$base_packages" "${mirror_packages[*]}" | cat - "$0" | sha256sum | cut -c1-16)
readonly image="$cache_root/$suite-$key"

# The Debian archive this machine's apt already uses.
debian_archive() {
  local uri
  uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' |
        grep -v -- '-security' | head -n1 || true)
  [ -n "$uri" ] || uri=$(grep -hs '^deb ' /etc/apt/sources.list | awk '{print $2}' |
                         grep -v -- '-security' | head -n1 || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

in_root() {
  systemd-nspawn -q -D "$1" -M "norvex-image-$suite-$$" --register=no --keep-unit --pipe \
    -E DEBIAN_FRONTEND=noninteractive -E LC_ALL=C "${@:2}"
}

make_ca() {
  local dir=$1
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Norvex test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.crt" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$repository_host" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:%s\n' "$repository_host" >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" \
    -CAcreateserial -days 3650 -extfile "$dir/server.ext" -out "$dir/server.crt" 2>/dev/null
  cat "$dir/server.crt" "$dir/server.key" >"$dir/server.pem"
}

# Downloads the mirror packages inside the root, indexes and signs them, and points the
# root's apt at the mirror only.
make_mirror() {
  local root=$1 work=$2
  in_root "$root" apt-get update -q >/dev/null
  in_root "$root" apt-get install -q -y --download-only "${mirror_packages[@]}" >/dev/null
  mkdir -p "$root$mirror_dir"
  mv "$root"/var/cache/apt/archives/*.deb "$root$mirror_dir/"
  export GNUPGHOME="$work/gnupg"
  mkdir -m 0700 "$GNUPGHOME"
  gpg --batch --quiet --passphrase '' --quick-gen-key "Norvex test mirror" ed25519 sign never
  (cd "$root$mirror_dir" &&
    apt-ftparchive packages . >Packages &&
    apt-ftparchive release . >Release &&
    gpg --batch --quiet --clearsign -o InRelease Release)
  mkdir -p "$root/etc/apt/keyrings"
  gpg --batch --export >"$root/etc/apt/keyrings/norvex-test-mirror.gpg"
  printf 'deb [signed-by=/etc/apt/keyrings/norvex-test-mirror.gpg] file:%s ./\n' "$mirror_dir" \
    >"$root/etc/apt/sources.list"
  rm -f "$root"/etc/apt/sources.list.d/*
  in_root "$root" apt-get update -q >/dev/null
  in_root "$root" apt-get clean
}

build() {
  local work=$1
  local root="$work/root"
  debootstrap --variant=minbase --include="$base_packages" "$suite" "$root" \
    "$(debian_archive)" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log" >&2; return 1; }
  make_ca "$work"
  install -m 0644 "$work/ca.crt" "$root/usr/local/share/ca-certificates/norvex-test-ca.crt"
  in_root "$root" update-ca-certificates >/dev/null
  make_mirror "$root" "$work"
  printf '127.0.0.1 localhost %s\n::1 localhost ip6-localhost ip6-loopback\n' \
    "$repository_host" >"$root/etc/hosts"
  # No console login on the passive console; the tests enter with nsenter.
  rm -f "$root/etc/systemd/system/getty.target.wants/"* 2>/dev/null || true
  : >"$root/etc/machine-id"
}

# The images of this suite built by other versions of this script that no run uses now.
remove_unused_images() {
  local old
  for old in "$cache_root/$suite"-*; do
    [[ -d $old && $old != "$image" ]] || continue
    # shellcheck disable=SC2094  # the lock file is removed while its lock is held
    (
      flock -n -x 8 || exit 0
      rm -rf --one-file-system "$old" "$cache_root/.${old##*/}.lock"
    ) 8>"$cache_root/.${old##*/}.lock"
  done
}

mkdir -p "$cache_root"
exec 9>"$cache_root/.$suite.lock"
flock 9
if [ ! -e "$image/complete" ]; then
  rm -rf "$image.partial"
  mkdir -p "$image.partial"
  build "$image.partial"
  rm -rf "$image.partial/gnupg" "$image.partial/server.csr"
  touch "$image.partial/complete"
  rm -rf "$image"
  mv "$image.partial" "$image"
fi
remove_unused_images
echo "$image"
