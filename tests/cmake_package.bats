#!/usr/bin/env bats
# The CMake package, as a consumer's build finds and uses it: from each
# way of installing the tool, with Make and with Ninja, and from a cross
# build whose toolchain points the search at a sysroot.

load helpers

setup() {
	: "${TAILSTAMP:?TAILSTAMP must name the binary under test}"
	cd "$BATS_TEST_TMPDIR" || return 1
	version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
	[ -n "$version" ] || fail "no version in $BUILD_DIR/CMakeCache.txt"
}

# consumer DIR [VERSION]: a consumer project in DIR of three lines, with a
# payload and the uncompressed file of its own.
consumer() {
	mkdir -p "$1" || return 1
	cat >"$1/CMakeLists.txt" <<-CMAKE
		cmake_minimum_required(VERSION 3.25)
		project(consumer LANGUAGES NONE)
		find_package(tailstamp ${2:-1.0} REQUIRED)
		tailstamp_add_image(OUTPUT image.bin PAYLOAD payload.gz SIZE_OF vmlinux)
		add_custom_target(image ALL DEPENDS image.bin)
	CMAKE
	head -c 1000 /dev/urandom >"$1/vmlinux" || return 1
	gzip -9nc "$1/vmlinux" >"$1/payload.gz"
}

# by_hand SRC BUILD: the consumer's image is the one the tool under test
# gives by hand for the payload and the uncompressed file's size.
by_hand() {
	rm -f want.img
	"$TAILSTAMP" "$1/payload.gz" want.img "$(stat -c %s "$1/vmlinux")" ||
		return 1
	cmp "$2/image.bin" want.img || {
		fail "image: $(hexof "$2/image.bin")" "want: $(hexof want.img)"
		return 1
	}
}

# stamps SRC BUILD TOOL [CMAKE-ARGS...]: configures and builds the consumer
# in SRC, which must say once that it found TOOL, and checks its image as
# the uncompressed file, the payload and the tool change, and that a
# failing tool, a missing uncompressed file and one that is not a regular
# file each fail the build, naming what failed, with no image left.
stamps() {
	local src=$1 build=$2 tool=$3
	shift 3
	cmake -S "$src" -B "$build" "$@" >configure.log 2>&1 ||
		fail "configure: $(cat configure.log)" || return 1
	grep '^-- Found tailstamp' configure.log >found || :
	[ "$(cat found)" = "-- Found tailstamp: $tool (found version \"$version\")" ] ||
		fail "configuring said: $(cat configure.log)" || return 1
	cmake -S "$src" -B "$build" >configure.log 2>&1 || return 1
	! grep -q '^-- Found tailstamp' configure.log ||
		fail "said again: $(cat configure.log)" || return 1
	# what changes|what the build must do
	while IFS='|' read -r change want; do
		eval "$change" || return 1
		status=0
		cmake --build "$build" >build.log 2>&1 || status=$?
		case $want in
		image)
			[ "$status" -eq 0 ] || fail "$change: $(cat build.log)" ||
				return 1
			grep -q 'Stamping' build.log || fail "$change: not made again" ||
				return 1
			by_hand "$src" "$build" || fail "after $change" || return 1
			;;
		*)
			[ "$status" -ne 0 ] || fail "$change: the build passed" || return 1
			# CMake wraps its messages
			tr -s ' \n' ' ' <build.log | grep -qF "$want" ||
				fail "$change: $(cat build.log)" || return 1
			[ ! -e "$build/image.bin" ] || fail "$change: an image is left" ||
				return 1
			;;
		esac
	done <<-ROWS
		:|image
		head -c 77 /dev/urandom >"$src/vmlinux"|image
		gzip -9nc <<<other >"$src/payload.gz"|image
		touch "$tool"|image
		mv "$src/payload.gz" payload.gz && mkdir "$src/payload.gz"|fopen() failed: Is a directory
		rmdir "$src/payload.gz" && mv payload.gz "$src/" && mv "$src/vmlinux" vmlinux|$src/vmlinux
		mkfifo fifo && ln -s "$PWD/fifo" "$src/vmlinux"|$src/vmlinux, whose size the image records, is missing or not a regular file
		rm "$src/vmlinux" fifo && mv vmlinux "$src/"|image
	ROWS
}

@test "each install's package is found by its bin on PATH, and stamps with Make and Ninja" {
	(cd "$BUILD_DIR" && cpack -G 'DEB;RPM' -B "$BATS_TEST_TMPDIR/pkg") >cpack.log 2>&1 ||
		fail "cpack: $(cat cpack.log)"
	mkdir -p rpmroot/usr/bin rpmroot/usr/share/man/man1 rpmroot/usr/share/licenses
	# how it is installed|the prefix's bin
	while IFS='|' read -r install bin; do
		eval "$install" >install.log 2>&1 || fail "$install: $(cat install.log)" ||
			return 1
		for generator in 'Unix Makefiles' Ninja; do
			rm -rf src build
			consumer src || return 1
			PATH=$bin:/usr/bin:/bin stamps src build "$bin/tailstamp" -G "$generator" ||
				fail "installed by: $install; $generator" || return 1
		done
	done <<-ROWS
		cmake --install "$BUILD_DIR" --prefix "$PWD/root/usr/local"|$PWD/root/usr/local/bin
		HOME=$PWD/home cmake --install "$BUILD_DIR" --prefix "$PWD/home/.local"|$PWD/home/.local/bin
		DESTDIR=$PWD/stage cmake --install "$BUILD_DIR" --prefix /usr && mv stage moved|$PWD/moved/usr/bin
		dpkg-deb -x pkg/*.deb debroot|$PWD/debroot/usr/bin
		rpm --root "$PWD/rpmroot" --dbpath /var/lib/rpm -i --nodeps pkg/*.rpm|$PWD/rpmroot/usr/bin
	ROWS
}

@test "a cross build runs the build host's tool, named by tailstamp_DIR or found on PATH" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/host" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	# A sysroot holding the target's package, whose tool can't run here.
	DESTDIR=$PWD/sysroot cmake --install "$BUILD_DIR" --prefix /usr >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	printf '#!/bin/sh\necho "the target'\''s tool ran" >&2\nexit 1\n' >sysroot/usr/bin/tailstamp
	mkdir empty
	cat >toolchain.cmake <<-CMAKE
		set(CMAKE_SYSTEM_NAME Linux)
		set(CMAKE_SYSTEM_PROCESSOR aarch64)
		set(CMAKE_FIND_ROOT_PATH $PWD/@SYSROOT@)
		set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
		set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
		set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
		set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
	CMAKE
	# sysroot|PATH's first folder|what else configuring is told|tool found
	while IFS='|' read -r root path hint tool; do
		sed "s|@SYSROOT@|$root|" toolchain.cmake >"$root.cmake"
		rm -rf src build
		consumer src || return 1
		# shellcheck disable=SC2086 # the hint is a word, or none
		PATH=$PWD/$path:/usr/bin:/bin stamps src build "$PWD/$tool" \
			--toolchain "$PWD/$root.cmake" $hint ||
			fail "sysroot $root, PATH $path, $hint" || return 1
	done <<-ROWS
		empty|empty|-Dtailstamp_DIR=$PWD/host/share/cmake/tailstamp|host/bin/tailstamp
		sysroot|host/bin||host/bin/tailstamp
		sysroot|host/bin|-Dtailstamp_DIR=$PWD/host/share/cmake/tailstamp|host/bin/tailstamp
	ROWS
	# neither: configuring says what to do
	rm -rf src build
	consumer src
	status=0
	PATH=/usr/bin:/bin cmake -S src -B build --toolchain "$PWD/sysroot.cmake" \
		>configure.log 2>&1 || status=$?
	[ "$status" -ne 0 ] || fail "configured: $(cat configure.log)"
	grep -q 'no tailstamp that runs on this host' configure.log ||
		fail "configuring said: $(cat configure.log)"
}

@test "find_package takes the same major version, and no other" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	major=${version%%.*}
	# version asked for|found
	while IFS='|' read -r asked found; do
		rm -rf src build
		consumer src "$asked" || return 1
		status=0
		PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build \
			>configure.log 2>&1 || status=$?
		case $found in
		yes) [ "$status" -eq 0 ] ;;
		no) [ "$status" -ne 0 ] && grep -q 'not compatible\|not found\|NOT found\|Could not find' configure.log ;;
		esac || fail "asked for $asked: $(cat configure.log)" || return 1
	done <<-ROWS
		$major|yes
		$major.0|yes
		$version|yes
		$((major + 1)).0|no
		$((major - 1)).9|no
	ROWS
}

@test "tailstamp_add_image refuses what can't make an image" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	# the call|what configuring says
	while IFS='|' read -r call want; do
		rm -rf src build
		consumer src || return 1
		sed -i "s|^tailstamp_add_image(.*|$call|" src/CMakeLists.txt
		status=0
		PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build \
			>configure.log 2>&1 || status=$?
		[ "$status" -ne 0 ] || fail "$call: configured" || return 1
		tr -s ' \n' ' ' <configure.log | grep -qF "$want" ||
			fail "$call: $(cat configure.log)" || return 1
	done <<-'ROWS'
		tailstamp_add_image(OUTPUT image.bin PAYLOAD payload.gz)|needs OUTPUT <image>, PAYLOAD <file> and one of SIZE_OF <file> and SIZE <number>
		tailstamp_add_image(OUTPUT image.bin PAYLOAD payload.gz SIZE 5 SIZE_OF vmlinux)|needs OUTPUT <image>
		tailstamp_add_image(OUTPUT image.bin PAYLOAD payload.gz SIZE "")|needs OUTPUT <image>
		tailstamp_add_image(OUTPUT image.bin PAYLOAD payload.gz SIZE)|no value for SIZE
		tailstamp_add_image(OUTPUT image.bin PAYLOAD payload.gz SIZE 5 EXTRA)|unknown arguments: EXTRA
		tailstamp_add_image(OUTPUT ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz PAYLOAD payload.gz SIZE 5)|payload.gz is an input too
	ROWS
	# SIZE is passed as given
	rm -rf src build
	consumer src
	sed -i 's|SIZE_OF vmlinux|SIZE 4096|' src/CMakeLists.txt
	PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build >configure.log 2>&1 ||
		fail "configure: $(cat configure.log)"
	cmake --build build >build.log 2>&1 || fail "build: $(cat build.log)"
	gzip -dc src/payload.gz >/dev/null
	expect_image build/image.bin src/payload.gz 00001000
}
