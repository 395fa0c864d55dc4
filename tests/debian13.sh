#!/usr/bin/env bash
# debian13.sh: runs the ci workflow in a Debian 13 root, as root, on a
# Debian machine: the root is made in build/debian-13 with mmdebstrap from
# the machine's own mirror (the first one its apt sources name), kept for
# the next run, and given the README test command's packages, as that
# command installs them.  The checkout is copied in, without its builds.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=SCRIPTDIR/helpers.bash
. tests/helpers.bash

mirror=
if [ -r /etc/apt/sources.list.d/debian.sources ]; then
	mirror=$(awk '$1 == "URIs:" { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ] && [ -r /etc/apt/sources.list ]; then
	mirror=$(awk '$1 == "deb" && $2 !~ /^\[/ { print $2; exit }' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || {
	echo "debian13: no mirror in this machine's apt sources" >&2
	exit 1
}

line=$(readme example tests)
# the foreign architectures, as the test command adds them, so that the
# packages' lists in the root know their names
arches=()
while [[ $line = "dpkg --add-architecture "*" && "* ]]; do
	step=${line%% && *}
	arches+=("${step#dpkg --add-architecture }")
	line=${line#"$step && "}
done
rest=${line#*apt-get install -y }
read -ra packages <<<"${rest%% && *}"

root=$PWD/build/debian-13
if [ ! -x "$root/usr/bin/apt-get" ]; then
	rm -rf "$root"
	mkdir -p build
	mmdebstrap --variant=apt trixie "$root" "$mirror"
fi
mounted=()
leave() {
	local i
	for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
		umount "${mounted[i]}" || umount -l "${mounted[i]}"
	done
}
trap leave EXIT
for m in proc sys dev dev/pts; do
	mountpoint -q "$root/$m" && continue
	mount --bind "/$m" "$root/$m"
	mounted+=("$root/$m")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
rm -rf "$root/src"
mkdir "$root/src"
tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$root/src"
for arch in "${arches[@]}"; do
	chroot "$root" dpkg --add-architecture "$arch"
done
chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -ec \
	"apt-get update -q && apt-get install -y -q ${packages[*]} >/dev/null"
chroot "$root" sh -ec 'cd /src && cmake --workflow --preset ci'
