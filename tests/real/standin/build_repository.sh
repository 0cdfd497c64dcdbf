#!/usr/bin/env bash
# Builds the local Norvex repository the real-host tests serve: for one repository OS path
# (Debian_NN) the repository helper "add_norvex_repositories.sh" and a flat apt repository
# of the stand-in Norvex packages (built from ./packages with dpkg-deb), signed with a
# throwaway key. The helper's URL is the HTTPS location the tests serve it at.
#   build_repository.sh OUT_DIR REPO_OS_PATH BASE_URL
# writes OUT_DIR/current/REPO_OS_PATH/.
set -euo pipefail

readonly out=$1 os_path=$2 base_url=$3
here=$(cd "$(dirname "$0")" && pwd)
readonly here
readonly repo="$out/current/$os_path"
readonly version=26.0.0-1

mkdir -p "$repo"
work=$(mktemp -d "$out/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT

# packages/<name>/control holds the control fields beyond Package, Version and
# Architecture; packages/<name>/root/ the files; packages/<name>/{preinst,postinst} the
# maintainer scripts.
for source in "$here"/packages/*/; do
  name=$(basename "$source")
  tree="$work/$name"
  mkdir -p "$tree/DEBIAN"
  if [ -d "$source/root" ]; then cp -a "$source/root/." "$tree/"; fi
  {
    printf 'Package: %s\nVersion: %s\nArchitecture: all\n' "$name" "$version"
    printf 'Maintainer: norvex-setup tests <root@localhost>\n'
    cat "$source/control"
  } >"$tree/DEBIAN/control"
  for script in preinst postinst; do
    if [ -f "$source/$script" ]; then install -m 0755 "$source/$script" "$tree/DEBIAN/$script"; fi
  done
  dpkg-deb --root-owner-group -Zgzip --build "$tree" "$repo/${name}_${version}_all.deb" >/dev/null
done

export GNUPGHOME="$work/gnupg"
mkdir -m 0700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "Norvex test repository" ed25519 sign never
gpg --batch --export >"$repo/Release.key"
(cd "$repo" &&
  apt-ftparchive packages . >Packages &&
  apt-ftparchive release . >Release &&
  gpg --batch --quiet --yes --clearsign -o InRelease Release)

sed -e "s|@URL@|$base_url/current/$os_path|" "$here/add_norvex_repositories.sh.in" \
  >"$repo/add_norvex_repositories.sh"
