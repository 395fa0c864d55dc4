# shellcheck shell=bash
# Shared by the CMake package's suites: a consumer project, its checks,
# and the parents that take the project's source in.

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

# built SRC BUILD GENERATOR: configures and builds SRC; sets $status.
built() {
	PATH=$PWD/prefix/bin:/usr/bin:/bin cmake -S "$1" -B "$2" -G "$3" \
		>configure.log 2>&1 || fail "configure: $(cat configure.log)" ||
		return 1
	status=0
	cmake --build "$2" >build.log 2>&1 || status=$?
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
