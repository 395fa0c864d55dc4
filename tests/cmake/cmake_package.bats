#!/usr/bin/env bats
# The CMake package, as a consumer's build finds and uses it: from each
# way of installing the tool, with Make and with Ninja, and from a cross
# build whose toolchain points the search at a sysroot.

load ../helpers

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
		tailstamp_add_image(OUTPUT image.bin
		  PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz
		  SIZE_OF \${CMAKE_CURRENT_SOURCE_DIR}/vmlinux TARGET image)
	CMAKE
	head -c 1000 /dev/urandom >"$1/vmlinux" || return 1
	gzip -9nc "$1/vmlinux" >"$1/payload.gz"
}

# says LOG TEXT...: LOG holds each TEXT, CMake's wrapping of its messages
# undone.
says() {
	local log=$1 want
	shift
	tr -s ' \n' ' ' <"$log" >flat.log || return 1
	for want in "$@"; do
		grep -qF -- "$want" flat.log || {
			fail "not $want: $(cat "$log")"
			return 1
		}
	done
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
			says build.log "$want" || fail "$change" || return 1
			[ ! -e "$build/image.bin" ] || fail "$change: an image is left" ||
				return 1
			;;
		esac
	done <<-ROWS
		:|image
		head -c 77 /dev/urandom >"$src/vmlinux"|image
		gzip -9nc <<<other >"$src/payload.gz"|image
		touch "$tool"|image
		touch "$(grep -rhoa --include=build.make --include=build.ninja '/[^ ;]*/tailstamp-stamp\.sh' "$build" | head -n 1)"|image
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

# foreign FILE: FILE made a copy of the tool under test whose header names
# another machine (aarch64, or x86-64 for an aarch64 tool), as a sysroot's
# tool is: it can't start here.
foreign() {
	local machine
	cp "${TAILSTAMP_ELF:-$TAILSTAMP}" "$1" || return 1
	machine=$(od -An -j18 -N2 -tu2 "$1" | tr -d ' ')
	if [ "$machine" = 183 ]; then
		printf '\076\000' | dd of="$1" bs=1 seek=18 conv=notrunc status=none
	else
		printf '\267\000' | dd of="$1" bs=1 seek=18 conv=notrunc status=none
	fi
	! "$1" 2>/dev/null || fail "$1 ran"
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

@test "tailstamp_add_image stamps any name a file may have, and a path a generator expression gives as the same path written out" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	long=$(printf 'n%.0s' $(seq 251)).bin
	# the generators|what is there before|the calls|each image: its
	# folder below the build, its name, what it is made of and its field
	while IFS='|' read -r generators before calls images; do
		IFS=, read -ra gens <<<"$generators"
		for generator in "${gens[@]}"; do
			rm -rf src build
			consumer src || return 1
			eval "$before" || return 1
			printf '%b\n' "$calls" >>src/CMakeLists.txt
			sed -i '/^tailstamp_add_image(OUTPUT image.bin$/,/^  SIZE_OF .*TARGET image)$/d' \
				src/CMakeLists.txt
			PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build -G "$generator" \
				>configure.log 2>&1 || fail "$generator: $calls: $(cat configure.log)" ||
				return 1
			for config in Debug Release; do
				cmake --build build --config "$config" >build.log 2>&1 ||
					fail "$generator: $calls: $(cat build.log)" || return 1
			done
			IFS=';' read -ra each <<<"$images"
			for image in "${each[@]}"; do
				IFS=: read -r folder name from field <<<"$image"
				expect_image "build/$folder/$name" "$from" "$field" ||
					fail "$generator: $calls" || return 1
			done
			find build -name '.tailstamp.*' >partials
			[ ! -s partials ] || fail "$generator: $calls: left $(cat partials)" ||
				return 1
		done
	done <<-ROWS
		Unix Makefiles,Ninja|cp src/payload.gz "src/pay\\\$load 'q'.gz"|tailstamp_add_image(OUTPUT "out \\\$x 'q'.bin" PAYLOAD "\${CMAKE_CURRENT_SOURCE_DIR}/pay\\\$load 'q'.gz" SIZE 5)|.:out \$x 'q'.bin:src/payload.gz:00000005
		Unix Makefiles,Ninja|:|tailstamp_add_image(OUTPUT $long PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 6)|.:$long:src/payload.gz:00000006
		Unix Makefiles,Ninja|echo stale >src/inner.bin|tailstamp_add_image(OUTPUT outer.bin PAYLOAD \${CMAKE_CURRENT_BINARY_DIR}/inner.bin SIZE 1)\ntailstamp_add_image(OUTPUT inner.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 2)|.:outer.bin:build/inner.bin:00000001;.:inner.bin:src/payload.gz:00000002
		Unix Makefiles,Ninja|:|tailstamp_add_image(OUTPUT \$<LOWER_CASE:GEN>/img.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/\$<LOWER_CASE:PAYLOAD>.gz SIZE_OF \${CMAKE_CURRENT_SOURCE_DIR}/\$<LOWER_CASE:VMLINUX> TARGET gen)|gen:img.bin:src/payload.gz:000003e8
		Unix Makefiles,Ninja|echo stale >src/inner.bin|tailstamp_add_image(OUTPUT outer.bin PAYLOAD \${CMAKE_CURRENT_BINARY_DIR}/\$<LOWER_CASE:INNER>.bin SIZE 1 TARGET outer DEPENDS inner)\ntailstamp_add_image(OUTPUT inner.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 2 TARGET inner)|.:outer.bin:build/inner.bin:00000001
		Ninja Multi-Config|:|tailstamp_add_image(OUTPUT \$<CONFIG>/img.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE \$<IF:\$<CONFIG:Debug>,100,200> TARGET img)|Debug:img.bin:src/payload.gz:00000064;Release:img.bin:src/payload.gz:000000c8
	ROWS
	# Under a multi-config generator, each configuration's values in an
	# image of its own, whichever build file asks for it; one image for all
	# of them can't carry each one's.
	rm -rf src build
	consumer src || return 1
	sed -i '/^tailstamp_add_image(OUTPUT image.bin$/,/^  SIZE_OF .*TARGET image)$/d' \
		src/CMakeLists.txt
	# shellcheck disable=SC2016 # CMake's variable, not the shell's
	echo 'tailstamp_add_image(OUTPUT $<CONFIG>/img.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE $<IF:$<CONFIG:Debug>,100,200> TARGET img)' \
		>>src/CMakeLists.txt
	PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build -G 'Ninja Multi-Config' \
		-DCMAKE_CROSS_CONFIGS=all >configure.log 2>&1 || fail "configure: $(cat configure.log)"
	cmake --build build --target img:Release >build.log 2>&1 || fail "build: $(cat build.log)"
	expect_image build/Release/img.bin src/payload.gz 000000c8 || fail "img:Release"
	sed -i 's|OUTPUT $<CONFIG>/img.bin|OUTPUT img.bin|' src/CMakeLists.txt
	rm -rf build
	! PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build -G 'Ninja Multi-Config' \
		>configure.log 2>&1 || fail "configured: $(cat configure.log)"
	says configure.log 'differs by configuration, and OUTPUT img.bin is one image for all of them'
}

# built SRC BUILD GENERATOR: configures and builds SRC; sets $status.
built() {
	PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S "$1" -B "$2" -G "$3" \
		>configure.log 2>&1 || fail "configure: $(cat configure.log)" ||
		return 1
	status=0
	cmake --build "$2" >build.log 2>&1 || status=$?
}

@test "when the rule runs, a size it can't stamp and an output that is an input fail the build, with no image left and every input whole" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	# past 4 GiB, as a sparse file
	truncate -s 4294967297 huge || fail "no sparse file"
	# a tool that writes the whole image and then fails
	cat >late-failure <<-SH
		#!/bin/sh
		[ \$# -eq 0 ] && exec "$PWD/prefix/bin/tailstamp"
		"$PWD/prefix/bin/tailstamp" "\$@"
		exit 3
	SH
	chmod +x late-failure
	for generator in 'Unix Makefiles' Ninja; do
		# the calls|how the build is configured|what the build says
		while IFS='|' read -r call how want; do
			rm -rf src build
			consumer src || return 1
			cp src/payload.gz payload.was && cp src/vmlinux vmlinux.was
			sed -i "s|^tailstamp_add_image(OUTPUT image.bin\$|$call|; /^  PAYLOAD .*payload.gz\$/d; /^  SIZE_OF .*TARGET image)\$/d" \
				src/CMakeLists.txt
			# an old image, which must not survive a failed stamp
			mkdir build && echo old >build/image.bin
			touch -d '-1 hour' build/image.bin
			PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build -G "$generator" \
				>configure.log 2>&1 || fail "configure: $(cat configure.log)" ||
				return 1
			# what changes once the project is configured: a symlink,
			# and an input newer than the output, for Make to run the
			# rule at all
			eval "$how" || return 1
			status=0
			cmake --build build >build.log 2>&1 || status=$?
			[ "$status" -ne 0 ] || fail "$generator: $call: built" || return 1
			says build.log "$want" || fail "$generator: $call" || return 1
			cmp -s src/payload.gz payload.was && cmp -s src/vmlinux vmlinux.was ||
				fail "$generator: $call: an input changed" || return 1
			case $want in
			# nosuch: the build's own refusal, before any rule runs
			*'is the input'* | *'is the DEPENDS file'* | *'is a folder'* | *'written since'* | nosuch) ;;
			*) [ ! -e build/image.bin ] || fail "$generator: $call: an image is left" ||
				return 1 ;;
			esac
			find build -name '.tailstamp.*' >partials
			[ ! -s partials ] ||
				fail "$generator: $call: left $(cat partials)" || return 1
		done <<-ROWS
			tailstamp_add_image(OUTPUT image.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE \$<\$<CONFIG:Release>:4096> TARGET image)|:|SIZE "" is empty; $PWD/build/image.bin not made
			tailstamp_add_image(OUTPUT image.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE \$<UPPER_CASE:4k> TARGET image)|:|SIZE "4K" is not a decimal whole number
			tailstamp_add_image(OUTPUT image.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF $PWD/huge TARGET image)|:|$PWD/huge, whose size the image records, holds 4294967297 bytes, which is more than the trailer's 32 bits hold (4294967295); $PWD/build/image.bin not made
			tailstamp_add_image(OUTPUT later/payload.gz PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF \${CMAKE_CURRENT_SOURCE_DIR}/vmlinux)|ln -s "$PWD/src" build/later && touch -d '+1 minute' src/vmlinux|build/later/payload.gz is the input $PWD/src/payload.gz; nothing made
			tailstamp_add_image(OUTPUT later/vmlinux PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF \${CMAKE_CURRENT_SOURCE_DIR}/vmlinux)|ln -s "$PWD/src" build/later && touch -d '+1 minute' src/payload.gz|build/later/vmlinux is the input $PWD/src/vmlinux; nothing made
			tailstamp_add_image(OUTPUT out/payload.gz PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF \${CMAKE_CURRENT_SOURCE_DIR}/vmlinux)|ln -s "$PWD/src" build/out|build/out/payload.gz is the input $PWD/src/payload.gz; nothing made
			tailstamp_add_image(OUTPUT $PWD/alias.gz PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 9)|ln -f src/payload.gz alias.gz|$PWD/alias.gz is the input $PWD/src/payload.gz; nothing made
			tailstamp_add_image(OUTPUT image.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF \${CMAKE_CURRENT_SOURCE_DIR}/vmlinux TARGET image)|rm build/image.bin && mkdir build/image.bin && touch -d '-1 hour' build/image.bin|$PWD/build/image.bin is a folder; nothing made
			tailstamp_add_image(OUTPUT image.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF \${CMAKE_CURRENT_SOURCE_DIR}/vmlinux TARGET image)|cmake -S src -B build -DTAILSTAMP_EXECUTABLE=$PWD/late-failure >/dev/null|$PWD/late-failure failed (3); $PWD/build/image.bin not made
			tailstamp_add_image(OUTPUT image.bin PAYLOAD \$<IF:\$<BOOL:1>,payload.gz,x> SIZE 5 TARGET image)|echo leftover >build/payload.gz|payload.gz, an input a generator expression gave, is a relative path: give it in full; $PWD/build/image.bin not made
			tailstamp_add_image(OUTPUT out/vmlinux PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5 DEPENDS vmlinux)|ln -s "$PWD/src" build/out|build/out/vmlinux is the DEPENDS file $PWD/src/vmlinux; nothing made
			tailstamp_add_image(OUTPUT out/vmlinux PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5 DEPENDS \$<LOWER_CASE:VMLINUX>)|ln -s "$PWD/src" build/out|build/out/vmlinux is the DEPENDS file $PWD/src/vmlinux; nothing made
			tailstamp_add_image(OUTPUT image.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE 5 DEPENDS nosuch)|:|nosuch
			tailstamp_add_image(OUTPUT image.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/payload.gz SIZE_OF \${CMAKE_CURRENT_SOURCE_DIR}/vmlinux TARGET image)|cmake --build build >/dev/null && echo other >build/image.bin && touch -d '+30 seconds' build/image.bin && touch -d '+1 minute' src/vmlinux|$PWD/build/image.bin was written since this rule made it (another rule for the same file, or by hand); remove it, or give the image a name of its own; nothing made
		ROWS
	done
}

@test "tailstamp_add_image takes inputs as firmware builds name them, in any order of the lines, and runs nothing from PATH" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	mkdir -p src/sub
	cat >src/CMakeLists.txt <<-'CMAKE'
		cmake_minimum_required(VERSION 3.25)
		project(firmware LANGUAGES C)
		find_package(tailstamp 1.0 REQUIRED)
		# above the rule that makes its payload
		tailstamp_add_image(OUTPUT image.bin
		  PAYLOAD ${CMAKE_CURRENT_BINARY_DIR}/vmlinux.gz
		  SIZE_OF ${CMAKE_CURRENT_SOURCE_DIR}/vmlinux TARGET image)
		add_custom_command(OUTPUT vmlinux.gz
		  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/vmlinux vmlinux.gz
		  DEPENDS vmlinux)
		add_executable(kernel kernel.c)
		add_executable(kernel2 kernel.c)
		set_target_properties(kernel2 PROPERTIES SUFFIX .elf)
		tailstamp_add_image(OUTPUT kernel.img PAYLOAD $<TARGET_FILE:kernel>
		  SIZE_OF $<TARGET_FILE:kernel>)
		tailstamp_add_image(OUTPUT out/deep/kernel2.img
		  PAYLOAD ${CMAKE_CURRENT_BINARY_DIR}/kernel2.elf SIZE 77 DEPENDS kernel2)
		# the source a target compiles, as the payload
		tailstamp_add_image(OUTPUT src.img PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/kernel.c
		  SIZE 7)
		add_subdirectory(sub)
	CMAKE
	# another folder, that uses the image by its target
	cat >src/sub/CMakeLists.txt <<-'CMAKE'
		add_custom_command(OUTPUT flash.bin
		  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/image.bin flash.bin
		  DEPENDS image ${PROJECT_BINARY_DIR}/image.bin)
		add_custom_target(flash ALL DEPENDS flash.bin)
	CMAKE
	echo 'int main(void) { return 0; }' >src/kernel.c
	head -c 5000 /dev/urandom >src/vmlinux
	# a stale payload in the source folder, as a Makefile beside it leaves
	echo stale >src/vmlinux.gz
	# Built whole, in parallel; then the images are stamped again with a
	# PATH that holds nothing (the compiler would need one).
	mkdir nothing
	cmake=$(command -v cmake)
	for generator in 'Unix Makefiles' Ninja; do
		rm -rf build
		PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build -G "$generator" \
			>configure.log 2>&1 || fail "configure: $(cat configure.log)" ||
			return 1
		cmake --build build -j 8 >build.log 2>&1 ||
			fail "$generator: $(cat build.log)" || return 1
		rm build/image.bin build/kernel.img build/out/deep/kernel2.img
		status=0
		PATH=$PWD/nothing "$cmake" --build build >build.log 2>&1 || status=$?
		[ "$status" -eq 0 ] || fail "$generator: $(cat build.log)" || return 1
		expect_image build/image.bin src/vmlinux "$(printf %08x 5000)" &&
			cmp build/image.bin build/sub/flash.bin &&
			expect_image build/kernel.img build/kernel \
				"$(printf %08x "$(stat -c %s build/kernel)")" &&
			expect_image build/out/deep/kernel2.img build/kernel2.elf 0000004d &&
			expect_image build/src.img src/kernel.c 00000007 ||
			fail "$generator" || return 1
		# a change to the kernel's source makes its images again
		echo 'int main(void) { return 1; }' >src/kernel.c
		cmake --build build >build.log 2>&1 ||
			fail "$generator: $(cat build.log)" || return 1
		grep -q 'Stamping.*kernel.img' build.log && grep -q 'Stamping.*kernel2.img' build.log ||
			fail "$generator: not made again: $(cat build.log)" || return 1
		expect_image build/kernel.img build/kernel \
			"$(printf %08x "$(stat -c %s build/kernel)")" || return 1
		echo 'int main(void) { return 0; }' >src/kernel.c
	done
}

@test "across folders, an input in another folder's build is refused, whatever DEPENDS names, and one image has one rule" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	for generator in 'Unix Makefiles' Ninja; do
		# the top folder's call|the sub folder's own lines|what configuring
		# says, or the image and what it is stamped from
		while IFS='|' read -r call own want; do
			rm -rf src build
			mkdir -p src/sub
			cat >src/CMakeLists.txt <<-CMAKE
				cmake_minimum_required(VERSION 3.25)
				project(fw LANGUAGES NONE)
				find_package(tailstamp 1.0 REQUIRED)
				$(printf '%b' "$call")
				# after the call: the check waits for the folder's end
				add_subdirectory(sub)
			CMAKE
			cat >src/sub/CMakeLists.txt <<-CMAKE
				add_custom_command(OUTPUT fw.gz
				  COMMAND gzip -9nc \${CMAKE_CURRENT_SOURCE_DIR}/src.bin > fw.gz
				  DEPENDS src.bin)
				add_custom_target(fw ALL DEPENDS fw.gz)
				$(printf '%b' "$own")
			CMAKE
			head -c 1000 /dev/urandom >src/sub/src.bin
			status=0
			PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S src -B build -G "$generator" \
				>configure.log 2>&1 || status=$?
			case $want in
			'image '*)
				[ "$status" -eq 0 ] || fail "$generator: $call: $(cat configure.log)" ||
					return 1
				# built once, then again with the sub folder's source grown
				for n in 1000 1500; do
					head -c "$n" /dev/urandom >src/sub/src.bin
					cmake --build build >build.log 2>&1 ||
						fail "$generator: $call: $(cat build.log)" || return 1
					eval "set -- ${want#image }"
					expect_image build/image.bin "$1" "$2" ||
						fail "$generator: $call: $n bytes" || return 1
				done
				;;
			*)
				[ "$status" -ne 0 ] || fail "$generator: $call: configured" || return 1
				says configure.log "$want" || fail "$generator: $call" || return 1
				;;
			esac
		done <<-'ROWS'
			tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_BINARY_DIR}/sub/fw.gz SIZE_OF ${CMAKE_SOURCE_DIR}/sub/src.bin TARGET image)||/build/sub/fw.gz, of an image of
			tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_BINARY_DIR}/sub/fw.gz SIZE_OF ${CMAKE_SOURCE_DIR}/sub/src.bin TARGET image DEPENDS fw)||/src/sub, whose rules Make runs only through that folder's targets: stamp it there, with tailstamp_add_image() in
			|tailstamp_add_image(OUTPUT ${CMAKE_BINARY_DIR}/image.bin PAYLOAD ${CMAKE_CURRENT_BINARY_DIR}/fw.gz SIZE_OF ${CMAKE_CURRENT_SOURCE_DIR}/src.bin TARGET image)|image build/sub/fw.gz "$(printf %08x "$n")"
			tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_BINARY_DIR}/sub/inner.bin SIZE_OF ${CMAKE_SOURCE_DIR}/sub/src.bin TARGET image)|tailstamp_add_image(OUTPUT inner.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/src.bin SIZE 1 TARGET inner)|/build/sub/inner.bin, of an image of
			tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_SOURCE_DIR}/sub/src.bin SIZE 2 TARGET image)|tailstamp_add_image(OUTPUT ${CMAKE_BINARY_DIR}/image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/src.bin SIZE 1 TARGET inner)|image.bin is the image of target image in
		ROWS
	done
}

# faulted SRC BUILD GENERATOR WANT: configures and builds SRC twice, the
# second time with the kernel grown, and checks each run against WANT:
# "configure: TEXT" (configuring stops, saying TEXT), "build: TEXT" (the
# build fails, saying TEXT), "image: FILE" (the image is FILE stamped with
# the kernel's size) or "either: FILE: TEXT[ / TEXT...]", the image or a
# failure saying one TEXT, as each generator takes what no check sees.
faulted() {
	local src=$1 build=$2 generator=$3 want=$4 n
	status=0
	PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S "$src" -B "$build" -G "$generator" \
		>configure.log 2>&1 || status=$?
	case $want in
	'configure: '*)
		[ "$status" -ne 0 ] || fail "configured: $(cat configure.log)" || return 1
		says configure.log "${want#configure: }"
		return
		;;
	esac
	[ "$status" -eq 0 ] || fail "configure: $(cat configure.log)" || return 1
	for n in 1000 1500; do
		head -c "$n" /dev/urandom >"$src/kernel"
		gzip -9nc "$src/kernel" >"$src/kernel.gz"
		status=0
		cmake --build "$build" >build.log 2>&1 || status=$?
		case $want in
		'build: '*)
			[ "$status" -ne 0 ] || fail "built: $(cat build.log)" || return 1
			says build.log "${want#build: }" || return 1
			;;
		'either: '*)
			if [ "$status" -ne 0 ]; then
				local texts=${want#either: *: } text
				while [ -n "$texts" ]; do
					text=${texts%% / *}
					if [ "$text" = "$texts" ]; then
						texts=
					else
						texts=${texts#* / }
					fi
					! says build.log "$text" 2>/dev/null || continue 2
				done
				fail "not ${want#either: *: }: $(cat build.log)"
				return 1
			else
				expect_image "$build/$(cut -d' ' -f2 <<<"${want%: *}")" "$src/kernel.gz" \
					"$(printf %08x "$n")" || return 1
			fi
			;;
		*)
			[ "$status" -eq 0 ] || fail "build: $(cat build.log)" || return 1
			expect_image "$build/${want#image: }" "$src/kernel.gz" \
				"$(printf %08x "$n")" || return 1
			;;
		esac
	done
}

@test "the faults a firmware build meets are the right image or a failure that names the fix, under Make, Ninja and Ninja Multi-Config" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	# what the project holds besides its top CMakeLists.txt|its lines after
	# find_package|what the builds give
	while IFS='|' read -r before lines want; do
		for generator in 'Unix Makefiles' Ninja 'Ninja Multi-Config'; do
			rm -rf src build
			mkdir -p src/gen build
			printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' \
				'project(fw LANGUAGES C)' 'find_package(tailstamp 1.0 REQUIRED)' \
				"$(printf '%b' "$lines")" >src/CMakeLists.txt
			echo 'int main(void) { return 0; }' >src/main.c
			cp src/main.c src/blob.c
			# shellcheck disable=SC2016 # CMake's variables
			printf 'add_custom_command(OUTPUT k.gz COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/kernel > k.gz DEPENDS ${CMAKE_SOURCE_DIR}/kernel)\nadd_custom_target(kgen ALL DEPENDS k.gz)\n' \
				>src/gen/CMakeLists.txt
			head -c 100 /dev/urandom >src/kernel
			eval "$before" || return 1
			stat -c '%n %d %i %s %Y' src/* | grep -v '^src/kernel' >inputs.was
			faulted src build "$generator" "$want" ||
				fail "$generator: $lines" || return 1
			stat -c '%n %d %i %s %Y' src/* | grep -v '^src/kernel' >inputs.now
			cmp -s inputs.was inputs.now ||
				fail "$generator: $lines: an input changed" || return 1
		done
	done <<-'ROWS'
		:|add_subdirectory(gen)\nadd_custom_target(kernel)\ntailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_BINARY_DIR}/gen/k.gz SIZE_OF ${CMAKE_SOURCE_DIR}/kernel DEPENDS kernel)|configure: /build/gen/k.gz, of an image of
		echo leftover >build/kernel.gz|tailstamp_add_image(OUTPUT image.bin PAYLOAD $<IF:$<BOOL:1>,kernel.gz,x> SIZE_OF ${CMAKE_SOURCE_DIR}/kernel TARGET image)|build: kernel.gz, an input a generator expression gave, is a relative path: give it in full
		printf 'add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/image.bin COMMAND echo other > ${CMAKE_BINARY_DIR}/image.bin DEPENDS ${CMAKE_SOURCE_DIR}/kernel)\nadd_custom_target(other ALL DEPENDS ${CMAKE_BINARY_DIR}/image.bin)\n' >>src/gen/CMakeLists.txt|add_subdirectory(gen)\ntailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_SOURCE_DIR}/kernel.gz SIZE_OF ${CMAKE_SOURCE_DIR}/kernel)|either: image.bin: multiple rules generate / was written since this rule made it
		cp src/main.c src/firmware.c && echo '#error the stray file' >build/firmware.c|add_executable(fw.elf firmware.c)\ntailstamp_add_image(OUTPUT firmware PAYLOAD ${CMAKE_SOURCE_DIR}/kernel.gz SIZE_OF ${CMAKE_SOURCE_DIR}/kernel)|image: firmware
		cp src/main.c src/firmware.c|add_executable(fw.elf firmware.c)\ntailstamp_add_image(OUTPUT firmware PAYLOAD ${CMAKE_SOURCE_DIR}/kernel.gz SIZE_OF ${CMAKE_SOURCE_DIR}/kernel)|image: firmware
		echo blob >src/blob|add_executable(tool blob.c)\ntailstamp_add_image(OUTPUT blob.img PAYLOAD ${CMAKE_SOURCE_DIR}/kernel.gz SIZE_OF ${CMAKE_SOURCE_DIR}/kernel DEPENDS ${CMAKE_SOURCE_DIR}/blob)|image: blob.img
		echo cfg >src/board.cfg && ln -s ../src build/out|tailstamp_add_image(OUTPUT out/board.cfg PAYLOAD ${CMAKE_SOURCE_DIR}/kernel.gz SIZE_OF ${CMAKE_SOURCE_DIR}/kernel DEPENDS board.cfg)|build: is the DEPENDS file
		:|set(CTEST_USE_LAUNCHERS ON)\ninclude(CTest)\ntailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_SOURCE_DIR}/kernel.gz SIZE_OF ${CMAKE_SOURCE_DIR}/kernel)|image: image.bin
		:|add_executable(fw main.c)\nset_property(SOURCE main.c APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/kernel)\nadd_custom_command(TARGET fw POST_BUILD COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/kernel > ${CMAKE_BINARY_DIR}/fw.bin BYPRODUCTS ${CMAKE_BINARY_DIR}/fw.bin)\ntailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_BINARY_DIR}/fw.bin SIZE_OF ${CMAKE_SOURCE_DIR}/kernel DEPENDS fw)|image: image.bin
		:|add_executable(fw main.c)\nset_property(SOURCE main.c APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/kernel)\nadd_custom_command(TARGET fw POST_BUILD COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/kernel > ${CMAKE_BINARY_DIR}/fw.bin)\ntailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_BINARY_DIR}/fw.bin SIZE_OF ${CMAKE_SOURCE_DIR}/kernel DEPENDS fw)|either: image.bin: missing and no known rule to make it / No rule to make target
	ROWS
}

@test "while the rule runs, the image's name holds the old image whole, never a partial one" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	for generator in 'Unix Makefiles' Ninja; do
		rm -rf src build
		consumer src || return 1
		built src build "$generator" || return 1
		[ "$status" -eq 0 ] || fail "$generator: $(cat build.log)" || return 1
		cp build/image.bin old.bin
		# The payload, now a FIFO: the tool waits in its read, with its
		# output open and emptied, until the test writes it.
		gzip -9nc <<<new >new.gz
		rm src/payload.gz && mkfifo src/payload.gz
		touch -d '+1 minute' src/payload.gz
		exec 5<>src/payload.gz
		cmake --build build >build.log 2>&1 3>&- 5>&- &
		builder=$!
		# shellcheck disable=SC2016 # poll evaluates it, again and again
		poll 'pid=$(pgrep -f "^$PWD/prefix/bin/tailstamp ")' || return 1
		# shellcheck disable=SC2016
		poll 'held_in "$pid" read' || return 1
		cmp build/image.bin old.bin || fail "$generator: the image was $(hexof build/image.bin)" ||
			return 1
		cat new.gz >&5
		exec 5>&-
		wait "$builder" || fail "$generator: $(cat build.log)" || return 1
		expect_image build/image.bin new.gz "$(printf %08x "$(stat -c %s src/vmlinux)")" ||
			return 1
		find build -name '.tailstamp.*' >partials
		[ ! -s partials ] || fail "$generator: left $(cat partials)" || return 1
		cp build/image.bin old.bin
		# A build stopped while the tool runs, by SIGTERM to Make or Ninja
		# (each passes it on to what it runs), leaves the old image or none,
		# and no partial file; one whose rule was killed outright leaves a
		# partial file that the next build removes.
		# And a folder put at the image's name while the tool runs fails
		# the rename, with nothing left of the run.
		for stop in TERM KILL FOLDER; do
			[ -p src/payload.gz ] || { rm src/payload.gz && mkfifo src/payload.gz; }
			touch -d "+$((${#stop} + 1)) minutes" src/payload.gz
			exec 5<>src/payload.gz
			cmake --build build >build.log 2>&1 3>&- 5>&- &
			builder=$!
			# shellcheck disable=SC2016
			poll 'pid=$(pgrep -f "^$PWD/prefix/bin/tailstamp ")' || return 1
			# shellcheck disable=SC2016
			poll 'held_in "$pid" read' || return 1
			case $stop in
			TERM) kill -s TERM "$(pgrep -P "$builder")" ;;
			# the rule's shell, whichever way it runs the script, and
			# this build's alone
			KILL) pkill -KILL -f "output=$PWD/build/image.bin " ;;
			FOLDER) rm build/image.bin && mkdir build/image.bin ;;
			esac
			# the tool, should it still run, ends with a whole partial file
			cat new.gz >&5
			exec 5>&-
			! wait "$builder" || fail "$generator: $stop: built: $(cat build.log)" ||
				return 1
			# shellcheck disable=SC2016
			poll '! pgrep -f "^$PWD/prefix/bin/tailstamp " >/dev/null' || return 1
			find build -name '.tailstamp.*' >partials
			case $stop in
			TERM)
				[ ! -s partials ] || fail "$generator: $stop: left $(cat partials)" ||
					return 1
				[ ! -e build/image.bin ] || cmp -s build/image.bin old.bin ||
					fail "$generator: $stop: the image is $(hexof build/image.bin)" ||
					return 1
				;;
			FOLDER)
				[ ! -s partials ] || fail "$generator: $stop: left $(cat partials)" ||
					return 1
				says build.log "can't be renamed" || fail "$generator: $stop" ||
					return 1
				rmdir build/image.bin
				;;
			KILL)
				[ -s partials ] || fail "$generator: $stop: no partial file left" ||
					return 1
				rm src/payload.gz && cp new.gz src/payload.gz
				cmake --build build >build.log 2>&1 ||
					fail "$generator: after $stop: $(cat build.log)" || return 1
				find build -name '.tailstamp.*' >partials
				[ ! -s partials ] ||
					fail "$generator: the next build left $(cat partials)" || return 1
				expect_image build/image.bin new.gz \
					"$(printf %08x "$(stat -c %s src/vmlinux)")" || return 1
				;;
			esac
		done
	done
}

# taking HOW: the lines by which a parent takes in a copy of this project's
# source (made in tool-src once), by FetchContent or add_subdirectory, or
# none for any other HOW.
taking() {
	[ -d tool-src ] || project_copy tool-src || return 1
	case $1 in
	FetchContent) printf '%s\n' "include(FetchContent)" \
		"FetchContent_Declare(tailstamp SOURCE_DIR $PWD/tool-src)" \
		"FetchContent_MakeAvailable(tailstamp)" ;;
	add_subdirectory) echo "add_subdirectory($PWD/tool-src tailstamp)" ;;
	esac
}

# parent DIR HOW [LANGUAGES]: a firmware project in DIR with tests, a
# package and an install of its own and no build type, that takes a copy
# of this project's source in HOW (FetchContent or add_subdirectory) and
# stamps a kernel's image with the function that gives.
parent() {
	local take
	mkdir -p "$1" || return 1
	take=$(taking "$2") || return 1
	cat >"$1/CMakeLists.txt" <<-CMAKE
		cmake_minimum_required(VERSION 3.25)
		project(firmware VERSION 3.2.1 LANGUAGES ${3:-NONE})
		include(CTest)
		set(CPACK_PACKAGE_NAME firmware)
		set(CPACK_GENERATOR TGZ)
		include(CPack)
		$take
		add_test(NAME firmware_own COMMAND \${CMAKE_COMMAND} -E true)
		install(FILES vmlinux DESTINATION boot)
		tailstamp_add_image(OUTPUT image.bin
		  PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/vmlinux
		  SIZE_OF \${CMAKE_CURRENT_SOURCE_DIR}/vmlinux TARGET image)
	CMAKE
	head -c 3000 /dev/urandom >"$1/vmlinux"
}

@test "taken in by FetchContent or add_subdirectory, the project gives the tool and the function and leaves the parent its own" {
	for how in FetchContent add_subdirectory; do
		rm -rf fw build inst
		parent fw "$how" || return 1
		# every folder's targets, once all are read
		cat >>fw/CMakeLists.txt <<-'CMAKE'
			function(list_targets dir)
			  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
			  foreach(target IN LISTS targets)
			    file(APPEND "${CMAKE_BINARY_DIR}/targets" "${target}\n")
			  endforeach()
			  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
			  foreach(sub IN LISTS subdirectories)
			    list_targets("${sub}")
			  endforeach()
			endfunction()
			cmake_language(DEFER CALL list_targets "${CMAKE_SOURCE_DIR}")
		CMAKE
		PATH=/usr/bin:/bin cmake -S fw -B build -G Ninja >configure.log 2>&1 ||
			fail "$how: configure: $(cat configure.log)" || return 1
		# the parent's own targets (CTest's among them), and the project's,
		# named for it
		grep -qx image build/targets || fail "$how: no targets listed" || return 1
		if grep -vxE 'image|(Continuous|Experimental|Nightly)[A-Za-z]*|tailstamp.*' \
			build/targets >foreign; then
			fail "$how: the project adds $(cat foreign)"
			return 1
		fi
		cmake --build build >build.log 2>&1 || fail "$how: $(cat build.log)" ||
			return 1
		expect_image build/image.bin fw/vmlinux 00000bb8 || fail "$how" || return 1
		# the parent's build type, tests, package and install
		[ "$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' build/CMakeCache.txt)" = "" ] ||
			fail "$how: build type $(grep CMAKE_BUILD_TYPE build/CMakeCache.txt)" ||
			return 1
		(cd build && ctest -N) >tests.log
		grep -q '^Total Tests: 1$' tests.log && grep -q firmware_own tests.log ||
			fail "$how: $(cat tests.log)" || return 1
		(cd build && cpack) >cpack.log 2>&1 || fail "$how: cpack: $(cat cpack.log)" ||
			return 1
		[ "$(cd build && ls ./*.tar.gz ./*.deb ./*.rpm 2>/dev/null)" = ./firmware-3.2.1-Linux.tar.gz ] ||
			fail "$how: packages: $(ls build)" || return 1
		cmake --install build --prefix "$PWD/inst" >install.log 2>&1 ||
			fail "$how: install: $(cat install.log)" || return 1
		[ "$(cd inst && find . -type f)" = ./boot/vmlinux ] ||
			fail "$how: installed $(cd inst && find . -type f)" || return 1
		# the tool's source changes: the image is made again
		echo '/* changed */' >>tool-src/tool/main.cpp
		cmake --build build >build.log 2>&1 || fail "$how: $(cat build.log)" ||
			return 1
		grep -q 'Stamping' build.log || fail "$how: not made again: $(cat build.log)" ||
			return 1
	done
	# asked for, its tests and install are there
	rm -rf build inst
	PATH=/usr/bin:/bin cmake -S fw -B build -DTAILSTAMP_INSTALL=ON >configure.log 2>&1 ||
		fail "configure: $(cat configure.log)"
	cmake --build build >build.log 2>&1 || fail "$(cat build.log)"
	cmake --install build --prefix "$PWD/inst" >install.log 2>&1 || fail "$(cat install.log)"
	stamps_quick_start inst/bin/tailstamp
	[ -f inst/share/cmake/tailstamp/tailstamp-add-image.cmake ] || fail "no package installed"
}

@test "taken into a cross build, the project builds the tool for the build host, or takes the one named" {
	cat >toolchain.cmake <<-'CMAKE'
		set(CMAKE_SYSTEM_NAME Linux)
		set(CMAKE_SYSTEM_PROCESSOR aarch64)
	CMAKE
	parent fw FetchContent
	# the generator|what else configuring is told
	while IFS='|' read -r generator hint; do
		rm -rf build
		# shellcheck disable=SC2086 # the hint is a word, or none
		PATH=/usr/bin:/bin cmake -S fw -B build -G "$generator" \
			--toolchain "$PWD/toolchain.cmake" $hint >configure.log 2>&1 ||
			fail "configure: $(cat configure.log)" || return 1
		cmake --build build >build.log 2>&1 || fail "$generator $hint: $(cat build.log)" ||
			return 1
		expect_image build/image.bin fw/vmlinux 00000bb8 || fail "$generator $hint" ||
			return 1
		if [ -n "$hint" ]; then
			[ ! -e build/_deps/tailstamp-build/host ] || fail "built a host tool" || return 1
		else
			ls build/_deps/tailstamp-build/host/tailstamp \
				build/_deps/tailstamp-build/host/Release/tailstamp >host.list 2>/dev/null || :
			[ -s host.list ] || fail "$generator: no host tool" || return 1
		fi
		# nothing changed: nothing to do; the tool's source changed: the
		# host tool and the image are made again
		cmake --build build >build.log 2>&1 || fail "$generator $hint: $(cat build.log)" ||
			return 1
		! grep -q 'Stamping\|Performing build step' build.log ||
			fail "$generator $hint: built again: $(cat build.log)" || return 1
		echo '/* changed */' >>tool-src/tool/main.cpp
		cmake --build build >build.log 2>&1 || fail "$generator $hint: $(cat build.log)" ||
			return 1
		[ -n "$hint" ] || grep -q 'Stamping' build.log ||
			fail "$generator: not made again: $(cat build.log)" || return 1
	done <<-ROWS
		Unix Makefiles|
		Ninja|
		Ninja Multi-Config|
		Ninja|-DTAILSTAMP_EXECUTABLE=$TAILSTAMP
	ROWS
	# no compiler for the build host: configuring says how to give the tool
	rm -rf build
	status=0
	PATH=/usr/bin:/bin cmake -S fw -B build --toolchain "$PWD/toolchain.cmake" \
		-DTAILSTAMP_HOST_CXX=/nonexistent/c++ >configure.log 2>&1 || status=$?
	[ "$status" -ne 0 ] || fail "configured: $(cat configure.log)"
	says configure.log "TAILSTAMP_HOST_CXX /nonexistent/c++, the C++ compiler for the build host" \
		"doesn't exist" TAILSTAMP_EXECUTABLE
	# a cross compiler named as the host's stops configuring, naming it
	rm -rf build
	status=0
	PATH=/usr/bin:/bin cmake -S fw -B build --toolchain "$PWD/toolchain.cmake" \
		-DTAILSTAMP_HOST_CXX=/usr/bin/aarch64-linux-gnu-g++ >configure.log 2>&1 || status=$?
	[ "$status" -ne 0 ] || fail "configured: $(cat configure.log)"
	says configure.log "TAILSTAMP_HOST_CXX /usr/bin/aarch64-linux-gnu-g++ builds no program that runs on this host"
	# a named tool that is none stops configuring, naming it
	rm -rf build
	status=0
	PATH=/usr/bin:/bin cmake -S fw -B build --toolchain "$PWD/toolchain.cmake" \
		-DTAILSTAMP_EXECUTABLE=/nonexistent/tailstamp >configure.log 2>&1 || status=$?
	[ "$status" -ne 0 ] || fail "configured: $(cat configure.log)"
	says configure.log "TAILSTAMP_EXECUTABLE /nonexistent/tailstamp is not a tailstamp that runs on this host"
	# the switches that give a native parent the tool's install and tests
	rm -rf build
	PATH=/usr/bin:/bin cmake -S fw -B build --toolchain "$PWD/toolchain.cmake" \
		-DTAILSTAMP_INSTALL=ON -DTAILSTAMP_TESTS=ON >configure.log 2>&1 ||
		fail "configure: $(cat configure.log)"
	says configure.log "TAILSTAMP_INSTALL does nothing in a cross build" \
		"TAILSTAMP_TESTS does nothing in a cross build"
	! grep -q 'Manually-specified variables were not used' configure.log ||
		fail "unused: $(cat configure.log)"
}

# cross_parent DIR TOOLCHAIN HOW: a firmware project in DIR (for the target
# a TOOLCHAIN file names, or natively), with a program of its own and compile commands, that
# takes this project's source in HOW and stamps its program, or with HOW
# none, the same project without it.
cross_parent() {
	local take stamp=''
	mkdir -p "$1" || return 1
	take=$(taking "$3") || return 1
	[ "$3" = none ] || stamp='tailstamp_add_image(OUTPUT blink.img PAYLOAD $<TARGET_FILE:blink> SIZE 4096 DEPENDS blink TARGET image)'
	cat >"$1/CMakeLists.txt" <<-CMAKE
		cmake_minimum_required(VERSION 3.25)
		project(firmware LANGUAGES C)
		set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
		set(CPACK_PACKAGE_NAME firmware)
		set(CPACK_GENERATOR TGZ)
		include(CPack)
		$take
		add_executable(blink blink.c)
		set_target_properties(blink PROPERTIES POSITION_INDEPENDENT_CODE OFF)
		install(TARGETS blink DESTINATION boot)
		$stamp
	CMAKE
	echo 'int main(void) { return 0; }' >"$1/blink.c"
}

# parent_facts SOURCE BUILD GENERATOR: what a parent's configure and build
# leave of its own, paths to SOURCE and BUILD written as @SOURCE@ and
# @BUILD@: its cache but the TAILSTAMP_ and tailstamp_ entries (and
# FetchContent's own, the parent's use of it, and the count of folders CMake
# read, which the project's own add to; and, in a native build, the C++
# compiler's and CMake's checks of its linker (_CMAKE_CXX_, CMake 3.31),
# which come with the language the tool is built in), its CPack configuration, its
# compile commands but the tool's own, and its program's link line.
parent_facts() {
	local b=$2
	{
		grep -vE '^(#|//|$)|^(TAILSTAMP|tailstamp|FETCHCONTENT)_|^CMAKE_NUMBER_OF_MAKEFILES:' \
			"$b/CMakeCache.txt" | { if [ -n "${native:-}" ]; then grep -vE '^_?CMAKE_CXX_'; else cat; fi; } |
			sort
		echo '--- cpack'
		grep -v '^#' "$b/CPackConfig.cmake"
		echo '--- compile commands'
		python3 -c 'import json, sys
for entry in json.load(open(sys.argv[1])):
    if not entry["file"].startswith(sys.argv[2]):
        print(entry["file"], entry.get("command", entry.get("arguments")))' \
			"$b/compile_commands.json" "$PWD/tool-src/"
		echo '--- link'
		case $3 in
		"Unix Makefiles") cat "$b/CMakeFiles/blink.dir/link.txt" ;;
		Ninja) ninja -C "$b" -t commands blink | tail -n 1 ;;
		"Ninja Multi-Config") ninja -C "$b" -f build-Debug.ninja -t commands blink | tail -n 1 ;;
		esac
	} | sed "s|$PWD/$b|@BUILD@|g; s|$PWD/$1|@SOURCE@|g"
}

@test "taken into a bare-metal, a Linux cross or a native build, the project leaves the parent's cache, package, compile commands and link lines as they were" {
	# a bare-metal SDK's toolchain file, with a cross compiler the test
	# command installs, and a Linux one
	cat >generic.cmake <<-'CMAKE'
		set(CMAKE_SYSTEM_NAME Generic)
		set(CMAKE_SYSTEM_PROCESSOR aarch64)
		set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
		set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
		set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
		set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
		set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
		set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
	CMAKE
	cat >linux.cmake <<-'CMAKE'
		set(CMAKE_SYSTEM_NAME Linux)
		set(CMAKE_SYSTEM_PROCESSOR aarch64)
		set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
	CMAKE
	# and a native one, whose link line a PIE check of the project's
	# changed once
	for toolchain in generic linux native; do
		native='' cross=(--toolchain "$PWD/$toolchain.cmake")
		[ "$toolchain" != native ] || native=1 cross=()
		for generator in Ninja "Unix Makefiles" "Ninja Multi-Config"; do
			rm -rf without build-without
			cross_parent without "$toolchain" none || return 1
			PATH=/usr/bin:/bin cmake -S without -B build-without -G "$generator" \
				"${cross[@]}" >configure.log 2>&1 ||
				fail "$toolchain $generator: configure: $(cat configure.log)" || return 1
			cmake --build build-without >build.log 2>&1 ||
				fail "$toolchain $generator: $(cat build.log)" || return 1
			parent_facts without build-without "$generator" >without.facts
			for how in FetchContent add_subdirectory; do
				what="$toolchain $generator $how"
				rm -rf with build-with
				cross_parent with "$toolchain" "$how" || return 1
				PATH=/usr/bin:/bin cmake -S with -B build-with -G "$generator" \
					"${cross[@]}" >configure.log 2>&1 ||
					fail "$what: configure: $(cat configure.log)" || return 1
				cmake --build build-with >build.log 2>&1 || fail "$what: $(cat build.log)" ||
					return 1
				blink=$(find build-with -name blink -type f | head -n 1)
				expect_image build-with/blink.img "$blink" 00001000 || fail "$what" || return 1
				parent_facts with build-with "$generator" >with.facts
				diff without.facts with.facts >facts.diff ||
					fail "$what: the parent's own differ (< without the project, > with it): $(cat facts.diff)" ||
					return 1
				cmake --build build-with >build.log 2>&1 || fail "$what: $(cat build.log)" ||
					return 1
				! grep -q 'Stamping\|Performing build step\|Building\|Linking' build.log ||
					fail "$what: built again: $(cat build.log)" || return 1
				# the tool's source changed: the tool and the image are made again
				echo '/* changed */' >>tool-src/tool/main.cpp
				cmake --build build-with >build.log 2>&1 || fail "$what: $(cat build.log)" ||
					return 1
				grep -q 'Stamping' build.log || fail "$what: not made again: $(cat build.log)" ||
					return 1
				# natively the tool is the parent's target, its sources
				# among the parent's compile commands
				[ -z "$native" ] || grep -q "\"file\": \"$PWD/tool-src/tool/main.cpp\"" build-with/compile_commands.json ||
					fail "$what: the tool's sources are not in compile_commands.json" || return 1
			done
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
