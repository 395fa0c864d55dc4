#!/usr/bin/env bats
# The CMake package, as a consumer's build finds it: built with Make and
# Ninja against each install (prefix, `~/.local`, a moved `DESTDIR` tree,
# the Debian package, the RPM), cross-configured with a toolchain file
# that points the search at a sysroot, the version check, the package's
# choice of tool and its conventions.

load ../helpers
load consumer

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

@test "a cross build runs the build host's tool, by what runs, however the sysroot is spelt" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/host" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	# A sysroot holding the target's package, whose tool can't run here,
	# and a host-tools root holding the build host's.
	for root in sysroot hosttools; do
		DESTDIR=$PWD/$root cmake --install "$BUILD_DIR" --prefix /usr \
			>install.log 2>&1 || fail "install: $(cat install.log)" || return 1
	done
	foreign sysroot/usr/bin/tailstamp
	mkdir empty
	# What the toolchain names the roots with|PATH's first folder|what
	# else configuring is told|the tool found
	while IFS='|' read -r roots path hint tool; do
		cat >toolchain.cmake <<-CMAKE
			set(CMAKE_SYSTEM_NAME Linux)
			set(CMAKE_SYSTEM_PROCESSOR aarch64)
			$roots
			set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
			set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
			set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
			set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
		CMAKE
		rm -rf src build
		consumer src || return 1
		# shellcheck disable=SC2086 # the hint is a word, or none
		PATH=$PWD/$path:/usr/bin:/bin stamps src build "$PWD/$tool" \
			--toolchain "$PWD/toolchain.cmake" $hint ||
			fail "$roots, PATH $path, $hint" || return 1
	done <<-ROWS
		set(CMAKE_FIND_ROOT_PATH $PWD/empty)|empty|-Dtailstamp_DIR=$PWD/host/share/cmake/tailstamp|host/bin/tailstamp
		set(CMAKE_FIND_ROOT_PATH $PWD/sysroot)|host/bin||host/bin/tailstamp
		set(CMAKE_FIND_ROOT_PATH $PWD/sysroot)|host/bin|-Dtailstamp_DIR=$PWD/host/share/cmake/tailstamp|host/bin/tailstamp
		set(CMAKE_SYSROOT $PWD/sysroot/)|host/bin||host/bin/tailstamp
		set(CMAKE_FIND_ROOT_PATH $PWD/empty/../sysroot)|host/bin||host/bin/tailstamp
		set(CMAKE_FIND_ROOT_PATH $PWD/empty $PWD/hosttools)|empty||hosttools/usr/bin/tailstamp
		set(CMAKE_FIND_ROOT_PATH $PWD/empty)|empty|-Dtailstamp_DIR=$PWD/hosttools/usr/share/cmake/tailstamp|hosttools/usr/bin/tailstamp
		set(CMAKE_FIND_ROOT_PATH $PWD/sysroot)|empty|-DTAILSTAMP_EXECUTABLE=$PWD/host/bin/tailstamp|host/bin/tailstamp
	ROWS
	# A TAILSTAMP_EXECUTABLE that no longer runs is passed over, with a
	# word, for one that does.
	mv host moved
	status=0
	PATH=$PWD/moved/bin:/usr/bin:/bin cmake -S src -B build >configure.log 2>&1 ||
		status=$?
	[ "$status" -eq 0 ] || fail "reconfigure: $(cat configure.log)"
	says configure.log "TAILSTAMP_EXECUTABLE $PWD/host/bin/tailstamp is not a tailstamp that runs on this host" ||
		fail "no word of it"
	grep -qF -- "-- Found tailstamp: $PWD/moved/bin/tailstamp " configure.log ||
		fail "found: $(cat configure.log)"
	cmake --build build >build.log 2>&1 || fail "build: $(cat build.log)"
	# none: configuring says what it looked at and how to give the tool
	rm -rf src build
	consumer src
	printf 'set(CMAKE_SYSTEM_NAME Linux)\nset(CMAKE_FIND_ROOT_PATH %s)\n' \
		"$PWD/sysroot" >toolchain.cmake
	status=0
	PATH=/usr/bin:/bin cmake -S src -B build --toolchain "$PWD/toolchain.cmake" \
		>configure.log 2>&1 || status=$?
	[ "$status" -ne 0 ] || fail "configured: $(cat configure.log)"
	says configure.log 'no tailstamp that runs on this host' \
		"none ran ($PWD/sysroot/usr/bin/tailstamp)" tailstamp_DIR TAILSTAMP_EXECUTABLE
}

@test "the package takes the first candidate that runs as tailstamp does, the package's own before PATH's" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	mkdir -p other/bin fake/bin
	cp "$PWD/prefix/bin/tailstamp" other/bin/
	# The package's own runs: it is taken before PATH's.
	printf '#!/bin/sh\nexit 1\n' >fake/bin/tailstamp
	chmod +x fake/bin/tailstamp
	rm -rf src build
	consumer src || return 1
	PATH=$PWD/other/bin:$PWD/prefix/bin:/usr/bin:/bin \
		stamps src build "$PWD/prefix/bin/tailstamp" || return 1
	# The package's own can't run (a sysroot's): PATH's first that runs as
	# the tool does is taken, each program before it that only looks like
	# it passed over.
	foreign prefix/bin/tailstamp || return 1
	# PATH's first tailstamp, a program that is not the tool|what
	# configuring is told|the tool found|what it says
	while IFS='|' read -r fake hint found said; do
		printf '#!/bin/sh\n%s\n' "$fake" >fake/bin/tailstamp
		rm -rf src build
		consumer src || return 1
		# Without bats's own descriptor: a program the probe gave up on
		# is left running (CMake 3.31 leaves it), and would hold it.
		# shellcheck disable=SC2086 # the hint is a word, or none
		PATH=$PWD/fake/bin:$PWD/other/bin:$PWD/prefix/bin:/usr/bin:/bin \
			stamps src build "$PWD/$found" $hint 3>&- ||
			fail "PATH's first: $fake; $hint" || return 1
		[ -z "$said" ] || says configure.log "$said" || return 1
	done <<-ROWS
		exit 1||other/bin/tailstamp|
		echo 'Tailstamp' >&2; exit 1||other/bin/tailstamp|
		printf 'Tailstamp\\nUsage: [infile] [outfile] [uncompressed size]\\n' >&2; exit 0||other/bin/tailstamp|
		printf 'Tailstamp\\nUsage: [infile] [outfile] [uncompressed size]\\n'; exit 1||other/bin/tailstamp|
		exec sleep 30||other/bin/tailstamp|
		exit 1|-DTAILSTAMP_EXECUTABLE=/bin/false|other/bin/tailstamp|TAILSTAMP_EXECUTABLE /bin/false is not a tailstamp that runs on this host
		exit 1|-DTAILSTAMP_EXECUTABLE=$PWD/other/bin/tailstamp|other/bin/tailstamp|
	ROWS
}

@test "find_package takes the same major version, and no other" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	# shellcheck disable=SC2154 # the consumer's setup sets it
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

@test "tailstamp_add_image refuses what can't make an image, and stamps each size it takes as given" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	# the call|what configuring says
	while IFS='|' read -r call want; do
		rm -rf src build
		consumer src || return 1
		# a symlink to the source folder, as a deploy folder may hold
		sed -i "s|^tailstamp_add_image(OUTPUT image.bin\$|file(CREATE_LINK \${CMAKE_CURRENT_SOURCE_DIR} \${CMAKE_CURRENT_BINARY_DIR}/srclink SYMBOLIC)\n$call|; /^  PAYLOAD .*payload.gz\$/d; /^  SIZE_OF .*TARGET image)\$/d" \
			src/CMakeLists.txt
		status=0
		PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build \
			>configure.log 2>&1 || status=$?
		[ "$status" -ne 0 ] || fail "$call: configured" || return 1
		says configure.log "$want" || fail "$call" || return 1
		cmp -s src/payload.gz <(gzip -9nc src/vmlinux) ||
			fail "$call: the payload changed" || return 1
	done <<-'ROWS'
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz)|needs OUTPUT <image>, PAYLOAD <file> and one of SIZE_OF <file> and SIZE <number>
		tailstamp_add_image(OUTPUT image.bin SIZE 5)|needs OUTPUT <image>, PAYLOAD <file>
		tailstamp_add_image(PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5)|needs OUTPUT <image>, PAYLOAD <file>
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5 OUTPUT other.bin)|OUTPUT given twice
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5 SIZE 6)|SIZE given twice
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5 DEPENDS a DEPENDS b)|DEPENDS given twice
		tailstamp_add_image(OUTPUT image.bin PAYLOAD payload.gz SIZE 5)|PAYLOAD payload.gz is a relative path: name the file in full, ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz for the source folder's or ${CMAKE_CURRENT_BINARY_DIR}/payload.gz for one the build makes
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF ../src/vmlinux)|SIZE_OF ../src/vmlinux is a relative path
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5) \n tailstamp_add_image(OUTPUT ./image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/vmlinux SIZE 6 TARGET other)|./image.bin is the image of target tailstamp_image_bin in
		file(CREATE_LINK ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/binlink SYMBOLIC) \n tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5) \n tailstamp_add_image(OUTPUT binlink/image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/vmlinux SIZE 6 TARGET other)|already; one image has one rule (this call: target other in
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5 SIZE_OF ${CMAKE_CURRENT_SOURCE_DIR}/vmlinux)|needs OUTPUT <image>
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE "")|needs OUTPUT <image>
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE)|no value for SIZE
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5 DEPENDS)|no value for DEPENDS
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5 TARGET)|no value for TARGET
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5 EXTRA)|unknown arguments: EXTRA
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 0x1000)|SIZE 0x1000 is not a decimal whole number
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 4K)|SIZE 4K is not a decimal whole number
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 1e3)|SIZE 1e3 is not a decimal whole number
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE abc)|SIZE abc is not a decimal whole number
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE "1;2")|SIZE 1;2 is not a decimal whole number
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE -1)|SIZE -1 is not a decimal whole number
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE " 5")|SIZE 5 is not a decimal whole number
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 4294967296)|SIZE 4294967296 is more than the trailer's 32 bits hold (4294967295)
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 10000000000)|SIZE 10000000000 is more than the trailer's 32 bits hold (4294967295)
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 0004294967296)|SIZE 0004294967296 is more than the trailer's 32 bits hold (4294967295)
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 99999999999999999999999)|is more than the trailer's 32 bits hold
		tailstamp_add_image(OUTPUT ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5)|payload.gz is the input
		tailstamp_add_image(OUTPUT srclink/payload.gz PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF ${CMAKE_CURRENT_SOURCE_DIR}/vmlinux)|srclink/payload.gz is the input
		tailstamp_add_image(OUTPUT srclink/vmlinux PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF ${CMAKE_CURRENT_SOURCE_DIR}/vmlinux)|srclink/vmlinux is the input
		tailstamp_add_image(OUTPUT srclink/sub/../vmlinux PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF ${CMAKE_CURRENT_SOURCE_DIR}/vmlinux)|is the input
		tailstamp_add_image(OUTPUT ../src/vmlinux PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF ${CMAKE_CURRENT_SOURCE_DIR}/vmlinux)|is the input
		tailstamp_add_image(OUTPUT $<CONFIG>.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5)|an OUTPUT a generator expression gives needs TARGET <name>
		add_custom_target(image) \n tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5 TARGET image)|a target image exists already
	ROWS
	# SIZE is stamped as given, from 0 to the trailer's largest, leading
	# zeros and all
	for size in 0 0007 4096 4294967295 000000000004294967295; do
		rm -rf src build
		consumer src
		sed -i "s|SIZE_OF \\\${CMAKE_CURRENT_SOURCE_DIR}/vmlinux|SIZE $size|" src/CMakeLists.txt
		PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build >configure.log 2>&1 ||
			fail "configure: $(cat configure.log)" || return 1
		cmake --build build >build.log 2>&1 || fail "build: $(cat build.log)" ||
			return 1
		expect_image build/image.bin src/payload.gz "$(printf %08x "$((10#$size))")" ||
			return 1
	done
	# a SIZE changed is stamped at the next build: Make has only the
	# call's values to go by
	for generator in 'Unix Makefiles' Ninja; do
		rm -rf src build
		consumer src
		sed -i "s|SIZE_OF \\\${CMAKE_CURRENT_SOURCE_DIR}/vmlinux|SIZE 5|" src/CMakeLists.txt
		for size in 5 6; do
			sed -i "s|SIZE [56] |SIZE $size |" src/CMakeLists.txt
			PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build -G "$generator" \
				>configure.log 2>&1 || fail "configure: $(cat configure.log)" || return 1
			cmake --build build >build.log 2>&1 || fail "build: $(cat build.log)" ||
				return 1
			expect_image build/image.bin src/payload.gz "0000000$size" ||
				fail "$generator: SIZE $size" || return 1
		done
	done
}

@test "the package keeps cmake-packages' conventions" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	PATH=$PWD/prefix/bin:/usr/bin:/bin
	# A component nobody has fails, as find_package() asks.
	rm -rf src build
	consumer src
	sed -i 's|^find_package(.*|find_package(tailstamp 1.0 REQUIRED COMPONENTS anything)|' src/CMakeLists.txt
	! cmake -S src -B build >configure.log 2>&1 || fail "configured: $(cat configure.log)"
	says configure.log 'it set tailstamp_FOUND to FALSE' 'tailstamp has no component anything'
	! grep -q '^-- Found tailstamp' configure.log || fail "found: $(cat configure.log)"
	# Found in any case, with no variable of its own left to the caller
	# but those find_package() defines for a package, and its cache
	# variable; the target and the function are the package's own names.
	for name in tailstamp Tailstamp TAILSTAMP; do
		rm -rf src build
		consumer src
		sed -i "s|^find_package(.*|get_cmake_property(before VARIABLES)\nfind_package($name 1.0 REQUIRED)\nget_cmake_property(after VARIABLES)\nlist(REMOVE_ITEM after \${before} before)\nmessage(STATUS \"new: \${after}\")|" \
			src/CMakeLists.txt
		cmake -S src -B build >configure.log 2>&1 || fail "$name: $(cat configure.log)" ||
			return 1
		grep -qxF -- "-- Found tailstamp: $PWD/prefix/bin/tailstamp (found version \"$version\")" configure.log ||
			fail "$name: $(cat configure.log)" || return 1
		sed -n 's/^-- new: //p' configure.log | tr ';' '\n' >new
		[ -s new ] || fail "$name: $(cat configure.log)" || return 1
		while read -r var; do
			case $var in
			"${name}"_* | FIND_PACKAGE_MESSAGE_DETAILS_"$name" | PACKAGE_PREFIX_DIR | TAILSTAMP_EXECUTABLE) ;;
			*) fail "$name: left $var" || return 1 ;;
			esac
		done <new
		cmake --build build >build.log 2>&1 || fail "$name: $(cat build.log)" || return 1
		by_hand src build || return 1
	done
	# found in one folder, used in a sibling
	rm -rf src build
	consumer src
	mkdir src/a src/b
	sed -n '/^find_package/p' src/CMakeLists.txt >src/a/CMakeLists.txt
	# b finds it again, as a folder that can be built alone would
	sed -n '/^find_package/p' src/CMakeLists.txt >src/b/CMakeLists.txt
	sed -n '/^tailstamp_add_image/,/TARGET image)/p' src/CMakeLists.txt |
		sed 's|payload.gz|../payload.gz|; s|vmlinux|../vmlinux|' >>src/b/CMakeLists.txt
	sed -i '/^find_package/,$d' src/CMakeLists.txt
	printf 'add_subdirectory(a)\nadd_subdirectory(b)\n' >>src/CMakeLists.txt
	cmake -S src -B build >configure.log 2>&1 || fail "siblings: $(cat configure.log)"
	cmake --build build >build.log 2>&1 || fail "siblings: $(cat build.log)"
	mv build/b/image.bin build/image.bin
	by_hand src build
}
