#!/usr/bin/env bats
# The packages of a build for another architecture: each names its target,
# depends on the target's libraries, and holds a tool that runs there;
# and the README's plain CMake line for such a build.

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

# The README's plain CMake line for another architecture, with this
# build's compiler where the line names another, so that each cross build
# runs it: the tool it builds is for this build's target, and cpack there
# packs for the target, under this build's names.  Where the line's
# compiler is this build's, the packages are the ones the README names,
# and the flag it gives for this architecture is among the compile's.
# Without the target's libc, the Debian package stops as the README says.
@test "the README's plain CMake cross build gives the target's tool, flags and packages, and the Debian package stops without the target's libc" {
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	line=$(readme_prose | grep -oE 'with plain CMake, `cmake [^`]*`' | grep -oE '`[^`]*`' | tr -d '`')
	named=${line##*-DCMAKE_CXX_COMPILER=}
	[ -n "$line" ] && [ "$named" != "$line" ] ||
		fail "the README gives no plain CMake line with a compiler: $line" || return 1
	compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
	[ -n "$compiler" ] || fail "no compiler in $BUILD_DIR" || return 1
	read -ra configure <<<"${line%=*}=$compiler"
	project_copy src || return 1
	(cd src && "${configure[@]}" && cmake --build b && cd b && cpack -G 'DEB;RPM') >plain.log 2>&1 ||
		fail "${configure[*]}: $(cat plain.log)" || return 1
	# shellcheck disable=SC2153 # set by CTest
	[ "$(file -b src/b/tailstamp | cut -d, -f1-2)" = "$(file -b "$TAILSTAMP_ELF" | cut -d, -f1-2)" ] ||
		fail "the plain build's tool: $(file -b src/b/tailstamp)" || return 1
	pack || return 1
	(cd pkg && ls ./*.deb ./*.rpm) >preset.names
	(cd src/b && ls ./*.deb ./*.rpm) >plain.names
	diff preset.names plain.names || fail "packages (< the preset's, > the plain build's)" || return 1
	# and without the target's libc where multiarch puts it, the Debian
	# package stops with the README's message
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	message=$(readme_prose | grep -oE 'without it `cpack -G DEB` stops with `[^`]*`' | sed 's/.*stops with `//; s/`$//')
	[ -n "$message" ] || fail "the README gives no message for a missing libc" || return 1
	libs=/usr/lib/$(dpkg-architecture -a "$DEB_ARCH" -qDEB_HOST_MULTIARCH 2>/dev/null)
	[ -d "$libs" ] && mkdir empty || fail "no $libs" || return 1
	# shellcheck disable=SC2016 # for the namespace's shell
	! unshare -m sh -c 'mount --bind "$1" "$2" && cd src/b && exec cpack -G DEB' sh "$PWD/empty" "$libs" \
		>nolibc.log 2>&1 || fail "packed without the target's libc" || return 1
	tr -s ' \n' ' ' <nolibc.log | grep -qF -e "$message" || fail "without the target's libc: $(cat nolibc.log)" || return 1
	[ "${compiler##*/}" = "$named" ] || return 0
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	readme_prose | grep -oE 'packs for the target \(`[^`]*`, `[^`]*`\)' | grep -oE '`[^`]*`' |
		tr -d '`' | sed 's|^|./|' | sort >said
	diff said plain.names || fail "packages (< the README's, > the plain build's)" || return 1
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	flag=$(readme_prose | grep -oE "\`-[a-z=-]+\` on ${DEB_ARCH}[),]" | grep -oE '`[^`]*`' | tr -d '`')
	[ -n "$flag" ] || fail "the README gives no flag on $DEB_ARCH" || return 1
	# a word of the compile's flags, wherever CMake puts it
	sed -n 's/^CXX_FLAGS = //p' src/b/CMakeFiles/tailstamp.dir/flags.make | tr ' ' '\n' | grep -qxF -e "$flag" ||
		fail "no $flag in the plain build: $(grep FLAGS src/b/CMakeFiles/tailstamp.dir/flags.make)"
}
