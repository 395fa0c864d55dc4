#!/usr/bin/env bats
# What a user installs: the staged tree, the manual page, the Debian package.

load helpers

@test "install stages the tool, its manual page, copyright and changelog" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/stage" >/dev/null
	[ -x stage/bin/tailstamp ]
	gzip -t stage/share/man/man1/tailstamp.1.gz
	gzip -t stage/share/doc/tailstamp/changelog.gz
	grep -q '^License: Expat$' stage/share/doc/tailstamp/copyright
	# the lintian override means nothing outside the package
	[ ! -e stage/share/lintian ] || fail "lintian override installed"
	printf 'abc' >in
	stage/bin/tailstamp in out 3
	expect_image out in 00000003
}

@test "the manual page renders without warnings and shows the usage" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/stage" >/dev/null
	MANWIDTH=80 man --warnings -E UTF-8 -l stage/share/man/man1/tailstamp.1.gz \
		>page 2>warnings
	[ ! -s warnings ] || fail "warnings: $(cat warnings)"
	grep -q 'tailstamp infile outfile uncompressed-size' page
	grep -q 'Failed to allocate data buffer' page
	grep -q 'Input and output are the same file' page
	grep -q 'SIGXFSZ' page
}

@test "the changelog is a Debian changelog of this version" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/stage" >/dev/null
	zcat stage/share/doc/tailstamp/changelog.gz >changelog
	[ "$(dpkg-parsechangelog -l changelog -S Version)" = 1.0.0 ]
	[ "$(dpkg-parsechangelog -l changelog -S Source)" = tailstamp ]
}

@test "the Debian package builds, is lintian-clean, hardened, and its tool runs" {
	(cd "$BUILD_DIR" && cpack -G DEB -B "$BATS_TEST_TMPDIR/pkg") >cpack.log 2>&1 ||
		fail "cpack: $(cat cpack.log)"
	deb=$(ls pkg/tailstamp_*.deb)
	[ "$(dpkg-deb -f "$deb" Package)" = tailstamp ]
	[ "$(dpkg-deb -f "$deb" Section)" = utils ]
	dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= '
	[ -n "$(dpkg-deb -f "$deb" Maintainer)" ]
	lintian --allow-root --pedantic -I -E "$deb" >lintian.log 2>&1 ||
		fail "lintian failed: $(cat lintian.log)"
	[ ! -s lintian.log ] || fail "lintian: $(cat lintian.log)"
	dpkg-deb -x "$deb" root
	for f in usr/share/man/man1/tailstamp.1.gz \
		usr/share/doc/tailstamp/copyright \
		usr/share/doc/tailstamp/changelog.gz \
		usr/share/lintian/overrides/tailstamp; do
		[ -f "root/$f" ] || fail "missing $f"
	done
	bin=root/usr/bin/tailstamp
	readelf -dW "$bin" >dynamic
	grep -q 'BIND_NOW' dynamic || fail "no BIND_NOW"
	grep -q 'Flags: NOW PIE' dynamic || fail "not PIE: $(grep FLAGS dynamic)"
	readelf -lW "$bin" | grep -q GNU_RELRO || fail "no RELRO"
	readelf -sW --dyn-syms "$bin" | grep -q __stack_chk_fail ||
		fail "no stack protector"
	! readelf -SW "$bin" | grep -q '\.comment' || fail ".comment section left"
	printf 'abc' >in
	"$bin" in out 0x10
	expect_image out in 00000000
	"$bin" in out 4096
	expect_image out in 00001000
}

@test "two builds of the same source in different folders give the same package" {
	export SOURCE_DATE_EPOCH=1766188800
	for d in one two; do
		mkdir -p "$d/src"
		(cd "$BATS_TEST_DIRNAME/.." &&
			tar --exclude=./build --exclude=./.git -cf - .) |
			tar -xf - -C "$d/src"
		cmake -S "$d/src" -B "$d/build" -DCMAKE_BUILD_TYPE=Release \
			>"$d.log" 2>&1 || fail "configure: $(cat "$d.log")"
		cmake --build "$d/build" >>"$d.log" 2>&1 || fail "build: $(cat "$d.log")"
		(cd "$d/build" && cpack -G DEB) >>"$d.log" 2>&1 ||
			fail "cpack: $(cat "$d.log")"
	done
	cmp one/build/tailstamp_1.0.0_amd64.deb two/build/tailstamp_1.0.0_amd64.deb
}

@test "the README's install and uninstall leave no file or folder of theirs" {
	# a staging root with the folders Debian makes under /usr/local
	root=$PWD/root
	mkdir -p "$root/usr/local/bin" "$root/usr/local/share/man"
	find "$root" | sort >before
	# the README's build folder is this build's, its /usr/local the root's
	readme example install |
		sed "s|build|$BUILD_DIR|; s|\$| --prefix $root/usr/local|" >install.sh
	readme example uninstall |
		sed "s|build/|$BUILD_DIR/|; s|/usr/local|$root/usr/local|g" >uninstall.sh
	sh -e install.sh >/dev/null
	[ -x "$root/usr/local/bin/tailstamp" ] || fail "not installed"
	sh -e uninstall.sh || fail "uninstall: $(cat uninstall.sh)"
	find "$root" | sort >after
	cmp before after || fail "left: $(comm -13 before after)"
}
