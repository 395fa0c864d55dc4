#!/usr/bin/env bats
# tailstamp_add_image() in a consumer's build: its refusals, its rule's
# checks when the build runs (an output that is an input or a `DEPENDS`
# file by device and inode, a folder, an image written since, a stopped or
# killed build), inputs across folders, names and generator expressions,
# and the faults a firmware build meets under Make, Ninja and Ninja
# Multi-Config.

load ../helpers
load consumer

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
		held_exe=$PWD/prefix/bin/tailstamp held_at "$builder" read || return 1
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
			held_exe=$PWD/prefix/bin/tailstamp held_at "$builder" read || return 1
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
