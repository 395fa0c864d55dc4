#!/usr/bin/env bash
# debian13.sh: the README's two commands, the first and then the second,
# as a newcomer runs them on Debian 13: as root, in a clone under /root, in a
# Debian 13 root made in build/debian-13 with mmdebstrap from this
# machine's own mirror (the first one its apt sources name) and kept for
# the next run.  The clone is of this checkout, its tracked files as they
# stand here, uncommitted changes included.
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
# The root a mount of its own, as a machine's is: a command that makes a
# mount namespace of its own (unshare -m) first makes the mounts under
# its root private, which it can't do where the root is no mount.
if ! mountpoint -q "$root"; then
	mount --bind "$root" "$root"
	mounted+=("$root")
fi
for m in proc sys dev dev/pts; do
	mountpoint -q "$root/$m" && continue
	mount --bind "/$m" "$root/$m"
	mounted+=("$root/$m")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
rm -rf "$root/root/tailstamp"
git clone -q --no-hardlinks . "$root/root/tailstamp"
project_copy "$root/root/tailstamp"
for command in quick-start tests; do
	readme example "$command" >"$root/root/$command.sh"
	echo "debian13: $(cat "$root/root/$command.sh")" >&2
	started=$SECONDS
	chroot "$root" env DEBIAN_FRONTEND=noninteractive HOME=/root \
		sh -ec "cd /root/tailstamp && . ../$command.sh"
	took=$((SECONDS - started))
	echo "debian13: the README's $command command passed in $((took / 60)) min $((took % 60)) s" >&2
done
# the Debian the README says this is, held to the root's own record
said=$(readme_figure 'then both again in a Debian N root')
[ "$said" = "$(cut -d. -f1 "$root/etc/debian_version")" ] || {
	echo "the README gives Debian $said; the root is $(cat "$root/etc/debian_version")" >&2
	exit 1
}
# the README's figures for this run, this machine's, held to what it took
said=$(readme_figure 'here the second command took N minutes there')
near "$said" "$(awk -v s="$took" 'BEGIN { print s / 60 }')" "the test command's minutes on Debian 13"
# shellcheck disable=SC2016 # the backquotes are Markdown's
said=$(readme_figure 'about N GB of disk in `build/debian-13`')
near "$said" "$(du -sxk "$root" | awk '{ print $1 / 1000000 }')" "the Debian 13 root's GB of disk"
# the disk the packages take, all but the bare root's own (its required
# and essential ones), and the builds'
said=$(readme_figure 'the packages take about N GB of disk')
# shellcheck disable=SC2016 # dpkg-query's fields
near "$said" "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Installed-Size} ${Priority} ${Essential}\n' |
	awk '$2 != "required" && $3 != "yes" { kib += $1 } END { print kib / 1000000 }')" "the packages' GB of disk"
said=$(readme_figure 'the builds under N MB')
builds=$(du -sxk "$root/root/tailstamp/build" | awk '{ print $1 / 1000 }')
awk -v s="$said" -v m="$builds" 'BEGIN { exit !(m < s) }' || {
	echo "the README gives the builds under $said MB; this run's took $builds" >&2
	exit 1
}
near "$said" "$builds" "the builds' MB"
