#!/usr/bin/env bats
# The README's examples, taken from it and run as shown against the built
# tool; what they print must be what the README shows.

load helpers

@test "the quick start builds the tool and prints the image it shows; the package line packs it" {
	readme example quick-start >line
	readme output quick-start >want
	readme example package >package.sh
	# a copy of the sources, as a fresh clone has them
	mkdir src
	(cd "$BATS_TEST_DIRNAME/.." &&
		tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C src
	# The packages are installed already: apt-get is left out, and so is
	# dpkg, which would install the package on this machine; it notes
	# what it was asked instead.
	mkdir stub
	printf '#!/bin/sh\nexit 0\n' >stub/apt-get
	cat >stub/dpkg <<-STUB
		#!/bin/sh
		[ "\$1" = -i ] || exec /usr/bin/dpkg "\$@"
		echo "\$@" >>"$PWD/dpkg.args"
	STUB
	chmod +x stub/apt-get stub/dpkg
	(cd src && PATH=$PWD/../stub:$PATH sh -e ../line) >out 2>err ||
		fail "the quick start failed: $(cat err)"
	tail -n "$(wc -l <want)" out >got
	cmp got want || fail "it printed $(cat got)"
	(cd src && PATH=$PWD/../stub:$PATH sh -e ../package.sh) >out 2>err ||
		fail "the package line failed: $(cat err)"
	deb=$(cd src && ls build/tailstamp_*.deb) || fail "no package built"
	[ "$(cat dpkg.args)" = "-i $deb" ] || fail "dpkg was asked: $(cat dpkg.args)"
	[ "$(dpkg-deb -f "src/$deb" Package)" = tailstamp ]
}

@test "the test command installs every package the test suites need" {
	line=$(readme example tests)
	[[ $line = "apt-get update && apt-get install -y "*" && cmake --workflow --preset ci && cmake --workflow --preset sanitize && cmake --workflow --preset i386" ]] ||
		fail "not the test command's shape: $line"
	packages=" $(sed -n 's/^apt-get update && apt-get install -y \([^&]*\) &&.*/\1/p' <<<"$line") "
	# the packages configuring the tests asks for, and GoogleTest's
	needed=$(awk '/^set\(test_tools/,/\)$/' "$BATS_TEST_DIRNAME/CMakeLists.txt" |
		grep -o '[a-z0-9_-]*=[a-z0-9.+-]*' | cut -d= -f2 | sort -u)
	[ -n "$needed" ] || fail "no tools listed for the tests" || return 1
	for p in $needed libgtest-dev googletest g++-multilib make; do
		[[ $packages = *" $p "* ]] && continue
		# Essential packages are on every Debian system
		[ "$(dpkg-query -W -f='${Essential}' "$p" 2>/dev/null)" = yes ] ||
			fail "the test command doesn't install $p" || return 1
	done
}

@test "the first run prints what the README shows" {
	on_path
	readme example first-run >run
	readme output first-run >want
	sh -e run >got 2>err || fail "it failed: $(cat err)"
	cmp got want || fail "it printed $(cat got)"
}

@test "the Makefile and the bash line give the size the README shows, and the same image" {
	on_path
	readme example makefile >Makefile
	grep -q "$(printf '^\t')" Makefile || fail "no recipe line starts with a tab"
	readme example make-run >run
	readme output make-run >want
	# make would take the binary's path from the environment's TAILSTAMP
	env -u TAILSTAMP sh -e run >got 2>err || fail "it failed: $(cat err)"
	cmp got want || fail "it printed $(cat got)"
	mv image.bin image.make
	readme example bash >line
	bash -e line 2>err || fail "the bash line failed: $(cat err)"
	cmp image.bin image.make
	expect_image image.make vmlinux.gz 000f4240
}

@test "the C reader compiles warning-free as C and C++ and reads what the tool wrote" {
	readme example reader >reader.c
	cat >main.c <<-'MAIN'
		#include <stdint.h>
		#include <stdio.h>
		int sized_image_size(const unsigned char *, size_t, uint32_t *);
		static unsigned char buf[1 << 16];
		int main(int argc, char **argv)
		{
			FILE *f = fopen(argv[1], "rb");
			size_t len = fread(buf, 1, sizeof buf, f);
			uint32_t size = 7;
			(void)argc;
			if (sized_image_size(buf, len, &size) != 0)
				return printf("not an image, %u\n", (unsigned)size) < 0;
			return printf("%u\n", (unsigned)size) < 0;
		}
	MAIN
	gcc -std=c99 -pedantic -Wall -Wextra -Werror reader.c main.c -o c_reader ||
		fail "C"
	g++ -x c++ -std=c++17 -pedantic -Wall -Wextra -Werror reader.c main.c \
		-o cxx_reader || fail "C++"
	head -c 16 /dev/urandom >p16
	printf 'abc' >p3
	"$TAILSTAMP" p16 i16 4000000000
	"$TAILSTAMP" p3 i3 3
	head -c 31 i16 >short
	head -c 16 i16 >one_block
	# the image with a byte of its trailer's zeros set
	{ head -c 40 i16; printf '\1'; tail -c 7 i16; } >spoilt
	# the image with its last byte of padding set
	{ head -c 31 i16; printf '\1'; tail -c 16 i16; } >no_pad
	# file|what the reader says
	while IFS='|' read -r file want; do
		for r in c_reader cxx_reader; do
			[ "$(./"$r" "$file")" = "$want" ] ||
				fail "$r $file: $(./"$r" "$file")" || return 1
		done
	done <<-'ROWS'
		i16|4000000000
		i3|3
		short|not an image, 7
		one_block|not an image, 7
		spoilt|not an image, 7
		no_pad|not an image, 7
	ROWS
}
