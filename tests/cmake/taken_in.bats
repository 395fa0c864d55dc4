#!/usr/bin/env bats
# This project taken into a parent's build by FetchContent or
# add_subdirectory, natively and cross: the tool and the function given,
# the parent's own build left as it was, and each row of the README's
# table of what a parent's build gets.

load ../helpers
load consumer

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

# The README's table of what a parent's build gets, each row as it says:
# the parent (parent) configured with the row's options, natively or for
# aarch64 by a toolchain file, built, tested and installed; each part of
# the row's last cell checked.
@test "each row of the README's table of a parent's build is what the parent gets" {
	cat >toolchain.cmake <<-'CMAKE'
		set(CMAKE_SYSTEM_NAME Linux)
		set(CMAKE_SYSTEM_PROCESSOR aarch64)
	CMAKE
	parent fw FetchContent || return 1
	# its tests take the project's files from git, as a clone has them
	git -C tool-src init -q && git -C tool-src add -A &&
		git -C tool-src -c user.name=test -c user.email=test@localhost commit -qm copy ||
		fail "no git checkout of the copy" || return 1
	readme_table taken-in >rows || fail "no table taken-in" || return 1
	while IFS=$'\t' read -r taken with gets; do
		case $taken in
		natively) cross=() ;;
		"in a cross build") cross=(--toolchain "$PWD/toolchain.cmake") ;;
		*) fail "taken in $taken: no such build" || return 1 ;;
		esac
		{ cell_spans "$with" || :; } | sed "s|<the host's tool>|$TAILSTAMP|" >row.options
		[ -s row.options ] || [ "$with" = "nothing more" ] || fail "with $with: no options" || return 1
		[ -s row.options ] || echo >row.options
		while IFS= read -r options; do
			row="$taken, $options: $gets"
			rm -rf build inst
			read -ra words <<<"$options"
			status=0
			PATH=/usr/bin:/bin cmake -S fw -B build "${cross[@]}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
				"${words[@]}" >configure.log 2>&1 || status=$?
			if [ "$gets" = "configuring stops" ]; then
				[ "$status" -ne 0 ] || fail "$row: configured" || return 1
				# naming what stopped it
				name=${words[0]#-D}
				says configure.log "${name%%=*}" || return 1
				continue
			fi
			[ "$status" -eq 0 ] || fail "$row: configure: $(cat configure.log)" || return 1
			cmake --build build >build.log 2>&1 || fail "$row: $(cat build.log)" || return 1
			expect_image build/image.bin fw/vmlinux 00000bb8 || fail "$row: the image" || return 1
			(cd build && ctest -N) >tests.log 2>&1
			tests=$(sed -n 's/^Total Tests: //p' tests.log)
			cmake --install build --prefix "$PWD/inst" >install.log 2>&1 ||
				fail "$row: install: $(cat install.log)" || return 1
			host=$(ls build/_deps/tailstamp-build/host/tailstamp 2>/dev/null || :)
			part=$gets
			while [ -n "$part" ]; do
				what=${part%%; *}
				[ "$what" != "$part" ] && part=${part#*; } || part=
				case $what in
				"the tool, built with release flags")
					[ -x build/_deps/tailstamp-build/tailstamp ] ||
						fail "$row: no tool built" || return 1
					grep '"command"' build/compile_commands.json | grep tool-src/tool/main.cpp |
						grep -q -- ' -O3 ' || fail "$row: not release flags" || return 1
					;;
				"no tests of its own") [ "$tests" = 1 ] || fail "$row: $(cat tests.log)" || return 1 ;;
				"its tests") [ "$tests" -gt 1 ] || fail "$row: $(cat tests.log)" || return 1 ;;
				"nothing installed of its own")
					[ "$(cd inst && find . -type f)" = ./boot/vmlinux ] ||
						fail "$row: installed $(cd inst && find . -type f)" || return 1
					;;
				"the tool and its package installed with the parent's")
					stamps_quick_start inst/bin/tailstamp || fail "$row: the installed tool" || return 1
					[ -f inst/share/cmake/tailstamp/tailstamp-add-image.cmake ] &&
						[ -f inst/boot/vmlinux ] || fail "$row: installed $(cd inst && find . -type f)" || return 1
					;;
				"the tool, built for the build host by a nested build")
					[ -n "$host" ] && stamps_quick_start "$host" || fail "$row: no host tool" || return 1
					;;
				"no tool built")
					[ -z "$host" ] && [ ! -e build/_deps/tailstamp-build/tailstamp ] ||
						fail "$row: a tool was built" || return 1
					;;
				"a warning for each")
					for word in "${words[@]}"; do
						name=${word#-D}
						name=${name%%=*}
						grep -A1 '^CMake Warning' configure.log | grep -q "$name" ||
							fail "$row: no warning for $name: $(cat configure.log)" || return 1
					done
					;;
				*) fail "$row: no check for '$what'" || return 1 ;;
				esac
			done
		done <row.options
	done <rows
}
