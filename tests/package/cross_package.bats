#!/usr/bin/env bats
# The packages of a build for another architecture: each names its target,
# depends on the target's libraries, and holds a tool that runs there.

load ../helpers

# pack: the Debian package and the RPM of this build, in pkg/.
pack() {
	(cd "$BUILD_DIR" && cpack -G 'DEB;RPM' -B "$BATS_TEST_TMPDIR/pkg") \
		>cpack.log 2>&1 || fail "cpack: $(cat cpack.log)"
}

# stamp ROOT: runs the tool installed under ROOT through the emulator, as
# run-tailstamp starts it, on the quick start's payload.
stamp() {
	local emulator
	emulator=$(sed -n "s/^exec \(.*\) '[^']*' \"\$@\"$/\1/p" "$TAILSTAMP")
	[ -n "$emulator" ] || fail "no emulator in $TAILSTAMP" || return 1
	eval "stamps_quick_start $emulator \"\$1/usr/bin/tailstamp\""
}

@test "the Debian package is the target's, with the target's libc, lintian-clean" {
	pack || return 1
	deb=$(ls pkg/*.deb)
	# what the binary is for, as dpkg reads an ELF header: the same
	# architecture dpkg-shlibdeps was asked about
	arch=$(dpkg-deb -f "$deb" Architecture)
	[ "$arch" != "$(dpkg --print-architecture)" ] ||
		fail "labelled with the build host's $arch"
	dpkg-deb -x "$deb" root
	file -b root/usr/bin/tailstamp >elf
	want=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
	case $want in
	aarch64) grep -q 'ARM aarch64' elf ;;
	arm) grep -q 'ARM, EABI5' elf ;;
	*) fail "no ELF description known for $want" ;;
	esac || fail "$arch package holds: $(cat elf)"
	dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= ' ||
		fail "Depends: $(dpkg-deb -f "$deb" Depends)"
	lintian --allow-root --pedantic -I -E "$deb" >lintian.log 2>&1 ||
		fail "lintian failed: $(cat lintian.log)"
	[ ! -s lintian.log ] || fail "lintian: $(cat lintian.log)"
	stamp root
}

@test "the RPM is the target's: rpm refuses it on this host, and its tool runs there" {
	pack || return 1
	rpm=$(ls pkg/*.rpm)
	mkdir root
	! rpm --root "$PWD/root" --dbpath /var/lib/rpm -i --nodeps "$rpm" >rpm.log 2>&1 ||
		fail "installed on $(uname -m): $(rpm -qp --qf '%{ARCH}' "$rpm")"
	grep -q 'intended for a different architecture' rpm.log ||
		fail "refused otherwise: $(cat rpm.log)"
	rpm --root "$PWD/root" --dbpath /var/lib/rpm -i --nodeps --ignorearch "$rpm" \
		>rpm.log 2>&1 || fail "install: $(cat rpm.log)"
	stamp root
	rpmlint -c "$BATS_TEST_DIRNAME/../../package/rpmlint.toml" "$rpm" >rpmlint.log 2>&1 ||
		fail "rpmlint failed: $(cat rpmlint.log)"
	# rpmlint 2.7 counts what the settings filter out too
	grep -q ' 0 errors, 0 warnings, \([0-9]* filtered, \)\?0 badness;' rpmlint.log ||
		fail "rpmlint: $(cat rpmlint.log)"
}
