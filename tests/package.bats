#!/usr/bin/env bats
# What a user installs: the staged tree, the manual page, the Debian package.

load helpers

@test "install stages the tool and its manual page" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/stage" >/dev/null
	[ -x stage/bin/tailstamp ]
	[ -f stage/share/man/man1/tailstamp.1 ]
	printf 'abc' >in
	stage/bin/tailstamp in out 3
	expect_image out in 00000003
}

@test "the manual page renders without warnings and shows the usage" {
	command -v man >/dev/null || skip "man is not installed"
	MANWIDTH=80 man --warnings -E UTF-8 -l "$BATS_TEST_DIRNAME/../tool/tailstamp.1" \
		>page 2>warnings
	[ ! -s warnings ] || fail "warnings: $(cat warnings)"
	grep -q 'tailstamp infile outfile uncompressed size' page
	grep -q 'Failed to allocate data buffer' page
	grep -q 'Input and output are the same file' page
}

@test "the Debian package builds, unpacks and its tool runs" {
	command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
	(cd "$BUILD_DIR" && cpack -G DEB -B "$BATS_TEST_TMPDIR/pkg") >cpack.log 2>&1 ||
		fail "cpack: $(cat cpack.log)"
	deb=$(ls pkg/tailstamp_*.deb)
	[ "$(dpkg-deb -f "$deb" Package)" = tailstamp ]
	[ "$(dpkg-deb -f "$deb" Section)" = utils ]
	dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= '
	[ -n "$(dpkg-deb -f "$deb" Maintainer)" ]
	dpkg-deb -x "$deb" root
	[ -f root/usr/share/man/man1/tailstamp.1 ]
	printf 'abc' >in
	root/usr/bin/tailstamp in out 0x10
	expect_image out in 00000000
	root/usr/bin/tailstamp in out 4096
	expect_image out in 00001000
}
