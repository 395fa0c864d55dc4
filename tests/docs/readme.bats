#!/usr/bin/env bats
# The README's examples, taken from it and run as shown against the built
# tool, their output compared with what it shows, and its transcripts
# replayed; the C reader against every pad length, good and spoilt; the
# test command's packages against every program, GoogleTest and library
# the build and the suites use (`build/used.txt`, written by configuring).

load ../helpers
load documents

@test "the quick start builds the tool and prints the image it shows; the package lines pack it" {
	readme example quick-start >line
	readme output quick-start >want
	readme example package >package.sh
	# a copy of the sources, as a fresh clone has them
	project_copy src || return 1
	# The packages are installed already: apt-get is left out, and so is
	# dpkg, which would install the package on this machine; it notes
	# what it was asked instead. The lines run with the machine's
	# installed files read-only, should one install by another way.
	mkdir stub
	printf '#!/bin/sh\nexit 0\n' >stub/apt-get
	cat >stub/dpkg <<-STUB
		#!/bin/sh
		[ "\$1" = -i ] || exec /usr/bin/dpkg "\$@"
		echo "\$@" >>"$PWD/dpkg.args"
	STUB
	chmod +x stub/apt-get stub/dpkg
	(cd src && PATH=$PWD/../stub:$PATH machine_read_only "$BATS_TEST_TMPDIR" -- sh -e ../line) >out 2>err ||
		fail "the quick start failed: $(cat err)"
	tail -n "$(wc -l <want)" out >got
	cmp got want || fail "it printed $(cat got)"
	(cd src && PATH=$PWD/../stub:$PATH machine_read_only "$BATS_TEST_TMPDIR" -- sh -e ../package.sh) >out 2>err ||
		fail "the package line failed: $(cat err)"
	deb=$(cd src && ls build/tailstamp_*.deb) || fail "no package built"
	[ "$(cat dpkg.args)" = "-i $deb" ] || fail "dpkg was asked: $(cat dpkg.args)"
	[ "$(dpkg-deb -f "src/$deb" Package)" = tailstamp ]
	# the RPM line gives the file the README names
	readme example rpm >rpm.sh
	(cd src && PATH=$PWD/../stub:$PATH machine_read_only "$BATS_TEST_TMPDIR" -- sh -e ../rpm.sh) >out 2>err ||
		fail "the RPM line failed: $(cat err)"
	rpm_name=$(grep -o 'build/tailstamp-[^`]*\.rpm' "$BATS_TEST_DIRNAME/../../README.md" | head -n 1)
	[ "$(rpm -qp --qf '%{NAME} %{LICENSE}' "src/$rpm_name")" = "tailstamp MIT" ] ||
		fail "no $rpm_name: $(ls src/build)"
}

# owners PATH: the packages that own PATH, a line each.  dpkg may know the
# file by its real path or by the one given, either with or without /usr
# (Debian 12 merges /bin and /lib into /usr, and its packages still list
# them apart).
owners() {
	local p real
	real=$(realpath "$1") || return 1
	for p in "$real" "$1" "${real#/usr}" "${1#/usr}"; do
		dpkg-query -S "$p" 2>/dev/null && break
	done | head -n 1 | sed 's/: .*//; s/, /\n/g' | sed 's/:[a-z0-9]*$//'
}

@test "the test command installs every package the build and the suites use" {
	line=$(readme example tests)
	[[ $line = *"apt-get update && apt-get install -y "*" && cmake --workflow --preset ci && cmake --workflow --preset sanitize && cmake --workflow --preset i386 && tests/workflows.sh "* ]] ||
		fail "not the test command's shape: $line"
	read -ra named <<<"$(sed -n 's/.*apt-get update && apt-get install -y \([^&]*\) &&.*/\1/p' <<<"$line")"
	# what the packages named bring with them, even where recommended
	# packages are not installed
	closure --no-recommends "${named[@]}" >named.closure
	# Every program and GoogleTest that configuring found, and the
	# libraries the tool under test loads (a 32-bit or sanitized build's
	# among them).
	cp "$BUILD_DIR/used.txt" used
	ldd "$TAILSTAMP" | grep -o '/[^ ]*' >>used
	# and the test programs', which load the C++ library
	ldd "$BUILD_DIR/tests/unit_tests" | grep -o '/[^ ]*' >>used
	[ "$(wc -l <used)" -gt 20 ] || fail "too few things used: $(cat used)"
	mapfile -t paths <used
	brings named.closure "${paths[@]}" || fail "the test command"
}

# closure [OPTION...] PACKAGE...: every package apt-get install -y
# PACKAGE... brings, recommended ones among them as apt-get takes them by
# default (unless --no-recommends is given), a line each.
closure() {
	apt-cache depends --recurse --no-suggests --no-conflicts --no-breaks \
		--no-replaces --no-enhances "$@" | grep -v '^ ' | sort -u
}

# brings LIST PATH...: each PATH belongs to a package in LIST or to one
# that every Debian system has.
brings() {
	local path p
	for path in "${@:2}"; do
		owners "$path" >owner
		[ -s owner ] || fail "no package owns $path" || return 1
		while IFS= read -r p; do
			grep -qx "$p" "$1" && continue 2
			[ "$(dpkg-query -W -f='${Essential}' "$p" 2>/dev/null)" != yes ] ||
				continue 2
		done <owner
		fail "$(paste -sd' ' owner), for $path, is not installed" || return 1
	done
}

@test "each install line of the documents names the packages its commands need" {
	# what a plain configure, as the lines run it, finds here: this
	# build's own may be a cross build
	mkdir plain
	echo 'project(plain CXX)' >plain/CMakeLists.txt
	cmake -S plain -B plain/build >plain.log 2>&1 || fail "configure: $(cat plain.log)"
	cache() { sed -n "s/^$1:[A-Z]*=//p" plain/build/CMakeCache.txt; }
	build=("$(cache CMAKE_COMMAND)" "$(cache CMAKE_CXX_COMPILER)" "$(cache CMAKE_MAKE_PROGRAM)")
	[ -n "${build[1]}" ] && [ -n "${build[2]}" ] || fail "found: ${build[*]}"
	# the line's marker|what its commands run: a build's tools, and what
	# cpack's Debian and RPM generators run themselves
	while IFS='|' read -r example needs; do
		line=$(readme example "$example") || return 1
		read -ra named <<<"$(sed -n 's/.*apt-get install -y \([^&]*\).*/\1/p' <<<"$line" | head -n 1)"
		[ ${#named[@]} -gt 0 ] || fail "$example installs nothing" || return 1
		closure "${named[@]}" >"$example.closure"
		paths=()
		eval "paths=($needs)"
		brings "$example.closure" "${paths[@]}" || fail "the $example line" || return 1
	done <<-'ROWS'
		quick-start|"${build[@]}" "$(command -v od)"
		package|"$(command -v dpkg-shlibdeps)" "$(command -v file)" "$(command -v dpkg)"
		rpm|"$(command -v rpmbuild)"
	ROWS
	# the benchmark's, which runs what run.sh names
	line=$(readme example bench-install bench/README.md) || return 1
	read -ra named <<<"${line#*apt-get install -y }"
	closure "${named[@]}" >bench.closure
	mapfile -t named_by_run < <(grep -oE '/usr/bin/[a-z0-9]+' "$BATS_TEST_DIRNAME/../../bench/run.sh" | sort -u)
	[ ${#named_by_run[@]} -ge 2 ] || fail "run.sh names ${named_by_run[*]}"
	brings bench.closure "${build[@]}" "${named_by_run[@]}" || fail "the benchmark's line"
	# man-db, for man
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	readme_prose | grep -qF '`man tailstamp` needs `apt-get install -y man-db`' ||
		fail "no man-db line"
	closure man-db >man.closure
	brings man.closure "$(command -v man)"
}

# A package a document names, in a code span of its own, is one that an
# install line of the project's puts on the machine (the README's, the
# benchmark's, .ci/run's for the Debian 13 root), or one every Debian root
# has (Essential), so that a wrong name, or a tool the scripts don't use,
# fails: apt's own lists tell a package's name from any other word.
@test "every package a document names is one the project's install lines install, and each is Debian's" {
	apt-cache pkgnames | sort -u >names
	grep -qx bats names || fail "apt has no package lists here (apt-get update)" || return 1
	project_files | (cd "$BATS_TEST_DIRNAME/../.." && xargs grep -ohE 'apt-get install -y( -q)?( [a-z0-9][a-z0-9+.:-]*)+') |
		sed -E 's/^apt-get install -y( -q)? //' | tr ' ' '\n' | sed 's/:.*//' | sort -u >installed
	grep -qx mmdebstrap installed || fail "no install line: $(cat installed)" || return 1
	# each a package Debian has
	if grep -vxF -f names installed >unknown; then
		fail "an install line names $(tr '\n' ' ' <unknown)which Debian has no package of"
		return 1
	fi
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	project_files | grep -E '\.md$' | (cd "$BATS_TEST_DIRNAME/../.." && xargs grep -ohE '`[a-z][a-z0-9+.-]*`') |
		tr -d '`' | sort -u | grep -xF -f names >named
	[ "$(wc -l <named)" -ge 10 ] || fail "only these packages named: $(cat named)" || return 1
	while read -r package; do
		grep -qxF "$package" installed ||
			[ "$(dpkg-query -W -f='${Essential}' "$package" 2>/dev/null)" = yes ] ||
			fail "a document names the package $package, which no install line of the project's installs" ||
			return 1
	done <named
}

@test "the benchmark's quick run prints the tables its README shows, and each way a document runs a benchmark script is one its usage takes" {
	project_copy src || return 1
	line=$(readme example bench-quick bench/README.md) || return 1
	(cd src && sh -e -c "$line") >out 2>err || fail "$line: $(cat err)"
	# each table headed as the run heads it, under the line it prints to
	# say what the table's figures are
	title() { awk -v h="$2" '$0 == h { print last; exit } NF { last = $0 }' "$1"; }
	for header in '| where | size | cp ms |' '| where | size | tailstamp MiB |'; do
		grep "^${header//|/\|}" out >got || fail "no table $header: $(cat out)" || return 1
		grep -qxF -f got "$BATS_TEST_DIRNAME/../../bench/README.md" ||
			fail "the README's table isn't headed $(cat got)" || return 1
		said=$(title "$BATS_TEST_DIRNAME/../../bench/README.md" "$(cat got)")
		[ "$said" = "$(title out "$(cat got)")" ] ||
			fail "the README puts '$said' over $header, the run '$(title out "$(cat got)")'" || return 1
	done
	# and a word it doesn't know stops it at once
	status=0
	(cd src && bench/run.sh quik) >out 2>err || status=$?
	[ "$status" -eq 2 ] && [ "$(cat err)" = "usage: bench/run.sh [quick]" ] ||
		fail "bench/run.sh quik: $status, $(cat err)" || return 1
	# each way a document runs a script that has a usage is one the
	# usage it prints takes: alone, or with its one optional word (in
	# code: closed by a backquote, or ending its line in a block)
	for script in $(cd src && grep -l '^[[:space:]]*echo "usage: ' bench/*.sh); do
		(cd src && "$script" quik) 2>usage && { fail "$script quik ran"; return 1; }
		word=$(sed -n "s|^usage: $script \\[\\([a-z]*\\)\\]$|\\1|p" usage)
		[ -n "$word" ] || fail "$script's usage: $(cat usage)" || return 1
		(cd src && grep -ohE "$script( [a-z]+)*(\`|$)" README.md CONTRIBUTING.md bench/README.md \
			CHANGELOG.md tool/tailstamp.1) | tr -d '`' | sort -u >forms
		[ -s forms ] || fail "no document runs $script" || return 1
		while IFS= read -r form; do
			[[ $form = "$script" || $form = "$script $word" ]] || fail "$form: $(cat usage)" || return 1
		done <forms
	done
}

@test "the first run and the format's worked example print what the README shows" {
	on_path
	for example in first-run worked; do
		readme example "$example" >run
		readme output "$example" >want
		sh -e run >got 2>err || fail "$example failed: $(cat err)" || return 1
		cmp got want || fail "$example printed $(cat got)" || return 1
	done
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
	# Each rule's recipe reads only files its rule depends on, so that a
	# change to any remakes the target: every file here the recipe names
	# (but its target) is a prerequisite.
	awk '/^[^\t#.][^:=]*:/ { split($0, r, ":"); target = r[1]; prereqs = r[2]; next }
		/^\t/ && target != "" { print target "|" prereqs "|" $0 }' Makefile >rules
	[ "$(wc -l <rules)" -ge 2 ] || fail "no rules: $(cat Makefile)" || return 1
	while IFS='|' read -r target prereqs recipe; do
		for word in $(tr -c 'A-Za-z0-9._/-' ' ' <<<"$recipe"); do
			[ "$word" != "$target" ] && [ -f "$word" ] || continue
			[[ " $prereqs " = *" $word "* ]] ||
				fail "$target's recipe reads $word, which is not among its prerequisites:$prereqs" ||
				return 1
		done
	done <rules
	# again with the tool named as built, the image up to date
	cp image.bin image.first
	readme example make-built | sed "s|~/tailstamp/build/tailstamp|$TAILSTAMP|" >built
	grep -qF "$TAILSTAMP" built || fail "no tool named: $(cat built)"
	env -u TAILSTAMP sh -e built >got 2>err || fail "it failed: $(cat err)"
	grep -qF "$TAILSTAMP vmlinux.gz image.bin" got || fail "it printed $(cat got)"
	! grep -q gzip got || fail "the payload was made again: $(cat got)"
	cmp image.bin image.first
	# the same kernel, touched, gives the same image
	touch -d '+1 hour' vmlinux
	env -u TAILSTAMP make image.bin >got 2>&1 || fail "make: $(cat got)"
	grep -q gzip got || fail "the payload wasn't made again: $(cat got)"
	cmp image.bin image.first || fail "the same kernel gave another image"
	# a tool that fails leaves no image, the old one neither
	touch vmlinux.gz
	! env -u TAILSTAMP make image.bin TAILSTAMP=false >got 2>&1 || fail "make stamped: $(cat got)"
	[ ! -e image.bin ] || fail "a failed stamp left the old image"
	cp image.first image.bin
	# the clean rule joins a project's own double-colon one
	{
		printf 'clean::\n\trm -f own.o\n'
		readme example make-clean
	} >clean.mk
	touch own.o image.bin.keep vmlinux.gz.keep && cp image.bin image.bin.keep
	make -f clean.mk clean >got 2>&1 || fail "clean: $(cat got)"
	[ ! -e own.o ] && [ ! -e image.bin ] && [ ! -e vmlinux.gz ] ||
		fail "clean left $(ls own.o image.bin vmlinux.gz 2>/dev/null)"
	mv image.bin.keep image.bin && rm vmlinux.gz.keep && gzip -9nc vmlinux >vmlinux.gz
	mv image.bin image.make
	# the line, in the shell the README says it is for
	runs_in=$(readme_prose | grep -oE 'The same image without the intermediate file, in [a-z]+:' |
		sed 's/.* in //; s/:$//')
	[ -n "$runs_in" ] || fail "the README names no shell for the bash line" || return 1
	readme example bash >line
	"$runs_in" -e line 2>err || fail "the bash line, in $runs_in, failed: $(cat err)"
	cmp image.bin image.make
	# and the shell the README says it is a syntax error in refuses it
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	refuses=$(readme_prose | grep -oE '`<\( \)` is a syntax error in `[a-z]+`' | grep -oE '[a-z]+`$' | tr -d '`')
	[ -n "$refuses" ] || fail "the README names no shell the bash line fails in" || return 1
	! "$refuses" -e line >got 2>&1 && grep -qi 'syntax error' got ||
		fail "$refuses ran the bash line: $(cat got)" || return 1
	expect_image image.make vmlinux.gz 000f4240
	# the line as a Makefile's recipe: with the shell the README says to
	# set, the same image; with make's own, which is sh, a syntax error
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	shell_line=$(tr '\n' ' ' <"$BATS_TEST_DIRNAME/../../README.md" | tr -s ' ' |
		grep -oE 'in a Makefile, set `SHELL := [^`]*`' | grep -oE 'SHELL := [^`]*')
	[ -n "$shell_line" ] || fail "the README sets no SHELL for the bash line" || return 1
	recipe=$(sed 's/\$/$$/g' line)
	printf '%s\nimage.bin: vmlinux\n\t%s\n' "$shell_line" "$recipe" >bash.mk
	rm image.bin
	env -u TAILSTAMP make -f bash.mk image.bin >got 2>&1 || fail "with $shell_line: $(cat got)" || return 1
	cmp image.bin image.make || fail "with $shell_line, another image" || return 1
	sed 1d bash.mk >sh.mk
	rm image.bin
	! env -u TAILSTAMP make -f sh.mk image.bin >got 2>&1 || fail "with make's own shell it stamped" || return 1
	grep -q 'Syntax error' got || fail "with make's own shell: $(cat got)" || return 1
	cp image.make image.bin
	# a symlinked kernel: its file's size, not the link's
	mv vmlinux vmlinux-1.0 && ln -s vmlinux-1.0 vmlinux
	rm image.bin vmlinux.gz
	env -u TAILSTAMP sh -e run >got 2>err || fail "it failed: $(cat err)"
	cmp got want || fail "through a symlink it printed $(cat got)"
	"$runs_in" -e line 2>err || fail "the bash line failed: $(cat err)"
	expect_image image.bin vmlinux.gz 000f4240
	# A size the trailer can't hold fails each recipe, with no image left
	# (a symlink to a sparse file of 4 GiB, the least such size).
	truncate -s 4294967296 huge && touch -d '-1 day' huge && ln -sf huge vmlinux
	rm image.bin
	! env -u TAILSTAMP make image.bin >got 2>err || fail "make stamped: $(cat got)"
	[ ! -e image.bin ] || fail "make left an image"
	grep -qx 'vmlinux holds 4294967296 bytes, more than the trailer holds (4294967295)' err ||
		fail "make said: $(cat err)"
	! "$runs_in" -e line 2>err || fail "the bash line stamped"
	[ ! -e image.bin ] || fail "the bash line left an image"
	grep -qx 'vmlinux holds 4294967296 bytes, more than the trailer holds (4294967295)' err ||
		fail "the bash line said: $(cat err)" || return 1
	# and the largest size it holds is stamped, by the Makefile (the bash
	# line would compress all 4 GiB)
	truncate -s 4294967295 huge && touch -d '-1 day' huge
	env -u TAILSTAMP make image.bin >got 2>err || fail "make at 4294967295: $(cat err)" || return 1
	expect_image image.bin vmlinux.gz ffffffff
}

@test "the CMake and Meson examples stamp the image, make it again for a new size, and leave none when the tool fails" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	# shellcheck disable=SC2030 # each test is a subshell of its own
	PATH=$PWD/prefix/bin:$PATH
	# example|its build file|how it builds again
	while IFS='|' read -r example file build; do
		mkdir "$example" && cd "$example" || return 1
		readme example "$example" >"$file" || return 1
		readme example "$example-run" >run || return 1
		readme output "$example-run" >want || return 1
		sh -e run >got 2>err || fail "$example: $(cat err)" || return 1
		cmp got want || fail "$example printed $(cat got)" || return 1
		expect_image build-fw/image.bin build-fw/vmlinux.gz \
			"$(printf %08x "$(stat -c %s vmlinux)")" || return 1
		# the same kernel, touched, gives the same image
		cp build-fw/image.bin first.bin
		touch -d '+1 hour' vmlinux
		$build >build.log 2>&1 || fail "$example: $(cat build.log)" || return 1
		cmp build-fw/image.bin first.bin || fail "$example: the same kernel gave another image" || return 1
		head -c 4242 /dev/urandom >vmlinux
		$build >build.log 2>&1 || fail "$example: $(cat build.log)" || return 1
		expect_image build-fw/image.bin build-fw/vmlinux.gz 00001092 ||
			return 1
		# a symlinked kernel: its file's size
		mv vmlinux vmlinux-1.0 && ln -s vmlinux-1.0 vmlinux
		head -c 777 /dev/urandom >vmlinux-1.0
		$build >build.log 2>&1 || fail "$example: $(cat build.log)" || return 1
		expect_image build-fw/image.bin build-fw/vmlinux.gz 00000309 ||
			fail "$example, through a symlink" || return 1
		rm build-fw/vmlinux.gz && mkdir build-fw/vmlinux.gz
		! $build >build.log 2>&1 || fail "$example: built" || return 1
		grep -q 'fopen() failed: Is a directory' build.log ||
			fail "$example: $(cat build.log)" || return 1
		[ ! -e build-fw/image.bin ] || fail "$example: an image is left" ||
			return 1
		# a kernel the trailer can't hold (sparse, and older than the
		# payload, which is not made again), saying so
		rmdir build-fw/vmlinux.gz && gzip -9nc vmlinux >build-fw/vmlinux.gz
		$build >build.log 2>&1 || fail "$example: $(cat build.log)" || return 1
		truncate -s 4294967296 huge && touch -d '-1 day' huge && ln -sf huge vmlinux
		rm build-fw/image.bin
		! $build >build.log 2>&1 || fail "$example: built" || return 1
		grep -q 'more than the trailer' build.log ||
			fail "$example: $(cat build.log)" || return 1
		[ ! -e build-fw/image.bin ] || fail "$example: an image is left" ||
			return 1
		# and the largest it holds, stamped
		truncate -s 4294967295 huge && touch -d '-1 day' huge
		$build >build.log 2>&1 || fail "$example at 4294967295: $(cat build.log)" || return 1
		expect_image build-fw/image.bin build-fw/vmlinux.gz ffffffff || return 1
		cd .. || return 1
	done <<-'ROWS'
		cmake|CMakeLists.txt|cmake --build build-fw
		meson|meson.build|meson compile -C build-fw
	ROWS
}

@test "the Meson example runs the build host's tool, not a cross file's" {
	on_path
	mkdir meson && cd meson || return 1
	readme example meson >meson.build
	head -c 1000 /dev/urandom >vmlinux
	printf '#!/bin/sh\necho "the target'\''s tool ran" >&2\nexit 1\n' >target-tool
	chmod +x target-tool
	cat >cross.ini <<-INI
		[binaries]
		tailstamp = '$PWD/target-tool'
		[host_machine]
		system = 'linux'
		cpu_family = 'aarch64'
		cpu = 'aarch64'
		endian = 'little'
	INI
	meson setup --cross-file cross.ini build-fw >setup.log 2>&1 ||
		fail "setup: $(cat setup.log)"
	meson compile -C build-fw >build.log 2>&1 || fail "build: $(cat build.log)"
	expect_image build-fw/image.bin build-fw/vmlinux.gz 000003e8
}

@test "the README's CMake section gives the function's signature, arguments, targets and found line as the package has them" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)"
	# shellcheck disable=SC2030,SC2031 # each test is a subshell of its own
	PATH=$PWD/prefix/bin:$PATH
	function=$BATS_TEST_DIRNAME/../../cmake/tailstamp-add-image.cmake
	# the signature: the function's own comment, and its keywords those it
	# parses
	readme signature tailstamp_add_image >readme.sig
	sed -n '/^# tailstamp_add_image(OUTPUT/,/^# [A-Z]/p' "$function" | sed '$d; s/^# //' >own.sig
	diff readme.sig own.sig || fail "the README's signature differs from the function's"
	sed -n '/cmake_parse_arguments(PARSE_ARGV 0 arg ""/,/)$/p' "$function" |
		grep -oE '"[A-Z_;]+"' | tr -d '"' | tr ';' '\n' | sort -u >parsed
	grep -oE '\b[A-Z_]{4,}\b' readme.sig | sort -u >signed
	diff parsed signed || fail "the signature's keywords differ from those parsed"
	# each argument has its line, and the lines are the function's own
	# comment's, word for word
	while read -r key; do
		grep -qF -- "- \`$key\`: " "$BATS_TEST_DIRNAME/../../README.md" ||
			fail "no line for $key" || return 1
	done <parsed
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	awk '/^- `OUTPUT`: / { on = 1 } on { print } on && /generator expression\.$/ { exit }' \
		"$BATS_TEST_DIRNAME/../../README.md" | tr -d '`' | tr '\n' ' ' | tr -s ' ' >readme.args
	sed -n '/^# - OUTPUT: /,/generator expression\.$/p' "$function" | sed 's/^#//' |
		tr '\n' ' ' | tr -s ' ' | sed 's/^ //' >own.args
	[ -s own.args ] || fail "the function's comment gives no arguments" || return 1
	diff readme.args own.args || fail "the README's arguments differ from the function's comment" || return 1
	# the target, the found line and the default target's name, as a
	# consumer sees them
	mkdir fw && cd fw || return 1
	readme example cmake >CMakeLists.txt
	head -c 100 /dev/urandom >vmlinux
	cmake -S . -B build-fw >configure.log 2>&1 || fail "configure: $(cat configure.log)"
	grep '^-- Found tailstamp' configure.log | sed "s|$BATS_TEST_TMPDIR/prefix|/usr|" >found
	readme output cmake-found >want
	diff want found || fail "the found line differs"
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	readme_prose | grep -q 'imported executable `tailstamp::tailstamp`, usable from every folder of the project' ||
		fail "no target named, or not from every folder" || return 1
	# every folder: found in one folder, seen in the one above
	mkdir -p ../scoped/sub || return 1
	echo 'find_package(tailstamp REQUIRED)' >../scoped/sub/CMakeLists.txt
	printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(scoped LANGUAGES NONE)' \
		'add_subdirectory(sub)' 'if(NOT TARGET tailstamp::tailstamp)' \
		'  message(FATAL_ERROR "not seen here")' 'endif()' >../scoped/CMakeLists.txt
	cmake -S ../scoped -B ../scoped/build >scoped.log 2>&1 ||
		fail "the target from another folder: $(cat scoped.log)" || return 1
	cat >>CMakeLists.txt <<-'CMAKE'
		get_target_property(imported tailstamp::tailstamp IMPORTED)
		message(STATUS "imported: ${imported}")
		tailstamp_add_image(OUTPUT image.bin PAYLOAD ${CMAKE_CURRENT_SOURCE_DIR}/vmlinux
		  SIZE 1)
	CMAKE
	sed -i 's|^tailstamp_add_image(OUTPUT image.bin$|tailstamp_add_image(OUTPUT other.bin|' CMakeLists.txt
	cmake -S . -B build-fw >configure.log 2>&1 || fail "configure: $(cat configure.log)"
	grep -qx -- '-- imported: TRUE' configure.log || fail "$(cat configure.log)"
	# shellcheck disable=SC2016
	default=$(grep -oE '\(`tailstamp_[a-z_]+` for `image.bin`\)' "$BATS_TEST_DIRNAME/../../README.md" |
		grep -oE 'tailstamp_[a-z_]+')
	[ -n "$default" ] || fail "no default target named"
	cmake --build build-fw --target "$default" >build.log 2>&1 ||
		fail "no target $default: $(cat build.log)"
	expect_image build-fw/image.bin vmlinux 00000001
}

@test "the README's FetchContent lines give the tool and the function to a project, and name the nested build's compiler" {
	project_copy src || return 1
	mkdir fw && cd fw || return 1
	readme example cmake | sed '/^find_package(tailstamp/,$d' >CMakeLists.txt
	readme example fetch-content | sed "s|/path/to/tailstamp|$BATS_TEST_TMPDIR/src|" >>CMakeLists.txt
	readme example cmake | sed -n '/^find_package(tailstamp/,$p' | sed 1d >>CMakeLists.txt
	grep -q 'SOURCE_DIR /' CMakeLists.txt || fail "no folder put in: $(cat CMakeLists.txt)"
	readme example cmake-run >run
	readme output cmake-run >want
	PATH=/usr/bin:/bin sh -e run >got 2>err || fail "$(cat err)"
	cmp got want || fail "it printed $(cat got)"
	# the compiler a cross parent's nested build looks for first
	first=$(sed -n 's/^find_program(TAILSTAMP_HOST_CXX NAMES \([^ ]*\) .*/\1/p' "$BATS_TEST_DIRNAME/../../cmake/host-tool.cmake")
	[ -n "$first" ] || fail "no compiler the nested build looks for" || return 1
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	readme_prose | grep -qF "The nested build uses the host's \`$first\`" ||
		fail "the README should give the nested build's compiler as $first" || return 1
}

@test "the C reader compiles warning-free as C and C++ and reads what the tool wrote" {
	readme example reader >reader.c
	# what its comment says it gives for an image, and for bytes that
	# can't be one
	read -r good bad <<<"$(tr '\n' ' ' <reader.c | tr -s ' *' ' ' |
		sed -n 's/.* records, and gives \(-\{0,1\}[0-9]*\); gives \(-\{0,1\}[0-9]*\), storing nothing,.*/\1 \2/p')"
	[ -n "$bad" ] || fail "the reader's comment gives no values" || return 1
	cat >main.c <<-MAIN
		#include <stdint.h>
		#include <stdio.h>
		int sized_image_size(const unsigned char *, size_t, uint32_t *);
		static unsigned char buf[1 << 16];
		int main(int argc, char **argv)
		{
			FILE *f = fopen(argv[1], "rb");
			size_t len = fread(buf, 1, sizeof buf, f);
			uint32_t size = 7;
			int gave;
			(void)argc;
			gave = sized_image_size(buf, len, &size);
			if (gave == $good)
				return printf("%u\\n", (unsigned)size) < 0;
			return printf("gave %d, not an image, %u\\n", gave, (unsigned)size) < 0;
		}
	MAIN
	gcc -std=c99 -pedantic -Wall -Wextra -Werror reader.c main.c -o c_reader ||
		fail "C"
	g++ -x c++ -std=c++17 -pedantic -Wall -Wextra -Werror reader.c main.c \
		-o cxx_reader || fail "C++"
	# Every pad length from 16 (L = 0) down to 1 (L = 15), and again past
	# one block: the payload all 0xff bytes, so that a check reaching one
	# byte too far into it fails, good and spoilt at the last byte of
	# padding and at a trailer zero.
	for ((len = 0; len < 32; len++)); do
		head -c "$len" /dev/zero | tr '\0' '\377' >p
		"$TAILSTAMP" p img $((4000000000 - len)) || return 1
		size=$(stat -c %s img)
		cp img pad_spoilt
		printf '\1' | dd of=pad_spoilt bs=1 seek=$((size - 17)) conv=notrunc status=none
		cp img trailer_spoilt
		printf '\1' | dd of=trailer_spoilt bs=1 seek=$((size - 5)) conv=notrunc status=none
		# file|what the reader says
		while IFS='|' read -r file want; do
			for r in c_reader cxx_reader; do
				[ "$(./"$r" "$file")" = "$want" ] ||
					fail "$r, payload of $len: $file: $(./"$r" "$file")" ||
					return 1
			done
		done <<-ROWS
			img|$((4000000000 - len))
			pad_spoilt|gave $bad, not an image, 7
			trailer_spoilt|gave $bad, not an image, 7
		ROWS
	done
	# too short, or not whole blocks
	"$TAILSTAMP" p img 1
	head -c 31 img >short
	head -c 16 img >one_block
	head -c 47 img >ragged
	for file in short one_block ragged; do
		for r in c_reader cxx_reader; do
			[ "$(./"$r" "$file")" = "gave $bad, not an image, 7" ] ||
				fail "$r $file: $(./"$r" "$file")" || return 1
		done
	done
}

# Each transcript of the README, replayed (replay) in a folder of its own,
# with the build under test installed in a prefix on the PATH, as a user
# installs it (so CMake finds its package).
@test "each transcript in the README prints what it shows, command by command" {
	cmake --install "$BUILD_DIR" --prefix "$BATS_TEST_TMPDIR/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)" || return 1
	# shellcheck disable=SC2030,SC2031 # each test is a subshell of its own
	PATH=$BATS_TEST_TMPDIR/prefix/bin:$PATH
	replay_document README.md mkdir || return 1
	# a variable the prose gives a value (`VAR` to `VALUE`) is set to it
	# in a transcript, so that the replay holds what it does
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	readme_prose | grep -oE '`[A-Z][A-Z0-9_]+` to `[^`]+`' | tr -d '`' >settings
	[ -s settings ] || fail "the README sets no variable to a value" || return 1
	while read -r variable _ value; do
		grep -qF "set($variable $value)" "$BATS_TEST_DIRNAME/../../README.md" ||
			fail "no transcript sets $variable to $value" || return 1
	done <settings
}

# with_values CALL VALUES: CALL, a tailstamp_add_image(), with the
# keywords and values of VALUES in place of its own (a SIZE_OF in place
# of its SIZE, and the other way round), or, where VALUES is a call
# itself, CALL and then VALUES.
with_values() {
	local call=$1 values=$2 key word keywords
	local -a order words
	local -A value
	# the function's keywords, as it parses them
	keywords=$(sed -n 's/^ *"\([A-Z_;]*\)" "\([A-Z_;]*\)")$/\1;\2/p' \
		"$BATS_TEST_DIRNAME/../../cmake/tailstamp-add-image.cmake")
	[ -n "$keywords" ] || fail "no keywords in tailstamp-add-image.cmake" || return 1
	if [[ $values == 'tailstamp_add_image('* ]]; then
		printf '%s\n%s\n' "$call" "$values"
		return
	fi
	call=${call#tailstamp_add_image(}
	read -ra words <<<"${call%)} -- $values"
	for word in "${words[@]}"; do
		if [ "$word" = -- ]; then
			key=''
		elif [[ ";$keywords;" = *";$word;"* ]]; then
			key=$word
			case $key in
			SIZE) unset 'value[SIZE_OF]' ;;
			SIZE_OF) unset 'value[SIZE]' ;;
			esac
			[[ " ${order[*]} " == *" $key "* ]] || order+=("$key")
			value[$key]=
		else
			value[$key]+=" $word"
		fi
	done
	printf 'tailstamp_add_image('
	for key in "${order[@]}"; do
		[ -n "${value[$key]+set}" ] || continue
		printf '%s%s' "$key" "${value[$key]}"
		[ "$key" = "${order[-1]}" ] || printf ' '
	done
	echo ')'
}

# calls_project DIR CALL: the project of the README's tables of calls in
# DIR: its files as the README makes them, and calls_lists's file.
calls_project() {
	rm -rf "$1" && mkdir "$1" || return 1
	(cd "$1" && sh -e "$BATS_TEST_TMPDIR/fixture.sh") || return 1
	calls_lists "$1/CMakeLists.txt" "$2"
}

# calls_lists FILE CALL: writes the tables' CMakeLists.txt to FILE, CALL
# after find_package.
calls_lists() {
	printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(fw LANGUAGES NONE)' \
		'find_package(tailstamp REQUIRED)' "$2" >"$1"
}

# files_state: each file of the project in the current folder, but its
# build, by name, device, inode, size and times.
files_state() {
	find . -mindepth 1 -path ./build-fw -prune -o -printf '%p %D %i %s %T@ %C@\n' | sort
}

# newer_than FILE: returns once a file written now is newer than FILE.  A
# file's time comes from a clock that ticks every few milliseconds, so a
# touch made as soon as a build ends can carry the very time of the image
# it wrote, where a user's, typed after, never does.
newer_than() {
	# shellcheck disable=SC2034 # poll evaluates older
	local older=$1 tick=$BATS_TEST_TMPDIR/tick
	touch "$tick" || return 1
	# shellcheck disable=SC2016 # poll evaluates it
	poll '[ "$tick" -nt "$older" ] || { touch "$tick"; false; }'
}

# The README's tables of what a call gives and of what makes the image
# again, each row built as it says under Make and under Ninja, with the
# build under test installed in a prefix on the PATH.
@test "each row of the README's tables of calls and of rebuilds is what the builds give" {
	cmake --install "$BUILD_DIR" --prefix "$BATS_TEST_TMPDIR/prefix" >install.log 2>&1 ||
		fail "install: $(cat install.log)" || return 1
	# shellcheck disable=SC2030,SC2031 # each test is a subshell of its own
	PATH=$BATS_TEST_TMPDIR/prefix/bin:$PATH
	readme example calls-fixture >fixture.sh || fail "no calls-fixture" || return 1
	readme_table calls >calls.rows || fail "no table of calls" || return 1
	readme_table rebuilds >rebuilds.rows || fail "no table of rebuilds" || return 1
	# the calls the tables start from, as the README gives them
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	readme_prose | grep -oE 'in place of those of `tailstamp_add_image\([^`]*\)`' |
		grep -oE 'tailstamp_add_image\([^`]*\)' >base || fail "no call for the table of calls" || return 1
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	readme_prose | grep -oE 'after a build of the call with `[^`]*`' | grep -oE '`[^`]*`' | tr -d '`' >rebuild_values
	[ -s rebuild_values ] || fail "no call for the table of rebuilds" || return 1
	rebuild_call=$(with_values "$(cat base)" "$(cat rebuild_values)") || return 1
	# the generators the README says the rows hold for, by CMake's names
	generators=('Unix Makefiles' Ninja)
	readme_prose | grep -qF 'What a call gives, under Make and Ninja alike,' ||
		fail "the README doesn't say the calls hold for Make and Ninja" || return 1
	# what a failed build leaves at the image's name, where an image of
	# the call the table starts from was built before
	left=$(readme_prose | grep -oE '; a failed build leaves [^,]*,' | sed 's/^; a failed build leaves //; s/,$//')
	[ "$left" = "no image" ] || fail "no check of a failed build that leaves '$left'" || return 1
	base_output=$(grep -oE 'OUTPUT [^ )]+' base) || fail "no OUTPUT in $(cat base)" || return 1
	for generator in "${generators[@]}"; do
		while IFS=$'\t' read -r spans want; do
			cell_spans "$spans" >row.values || fail "a row without values: $spans" || return 1
			while IFS= read -r values; do
				row="$generator: $values"
				call=$(with_values "$(cat base)" "$values") || return 1
				calls_project p "$call" || return 1
				cd p || return 1
				# a failed build of the table's image, after a good one
				if [ "$want" = "the build fails" ] && [[ $call = *"$base_output "* ]]; then
					calls_lists CMakeLists.txt "$(cat ../base)" &&
						cmake -S . -B build-fw -G "$generator" >../configure.log 2>&1 &&
						cmake --build build-fw >../build.log 2>&1 && calls_lists CMakeLists.txt "$call" ||
						fail "$row: the table's own call: $(cat ../configure.log ../build.log)" || return 1
				fi
				files_state >../inputs.was
				status=0
				cmake -S . -B build-fw -G "$generator" >../configure.log 2>&1 || status=$?
				case $want in
				"configuring stops")
					# by the function's own check, not a fault of the project
					[ "$status" -ne 0 ] && grep -q '^  tailstamp_add_image: ' ../configure.log ||
						fail "$row: configuring: $(cat ../configure.log)" || return 1
					;;
				"the build fails" | "the image")
					[ "$status" -eq 0 ] || fail "$row: configure: $(cat ../configure.log)" || return 1
					status=0
					cmake --build build-fw >../build.log 2>&1 || status=$?
					if [ "$want" = "the image" ]; then
						[ "$status" -eq 0 ] || fail "$row: $(cat ../build.log)" || return 1
						size=${call##*SIZE_OF \$\{CMAKE_CURRENT_SOURCE_DIR\}/}
						size=$(stat -c %s "${size%%[ )]*}") || return 1
						expect_image build-fw/image.bin vmlinux.gz "$(printf %08x "$size")" ||
							fail "$row: the image" || return 1
					else
						[ "$status" -ne 0 ] && grep -q '^tailstamp: ' ../build.log ||
							fail "$row: building: $(cat ../build.log)" || return 1
						[ ! -e build-fw/image.bin ] || fail "$row: an image is left" || return 1
					fi
					;;
				*) fail "$row: no result '$want'" || return 1 ;;
				esac
				files_state >../inputs.now
				cmp -s ../inputs.was ../inputs.now ||
					fail "$row: the project's files changed:" "$(diff ../inputs.was ../inputs.now)" || return 1
				cd "$BATS_TEST_TMPDIR" || return 1
			done <row.values
		done <calls.rows
		while IFS=$'\t' read -r spans want; do
			cell_spans "$spans" >row.commands || fail "a row without commands: $spans" || return 1
			while IFS= read -r command; do
				row="$generator: $command"
				calls_project p "$rebuild_call" || return 1
				cd p || return 1
				cmake -S . -B build-fw -G "$generator" >../configure.log 2>&1 &&
					cmake --build build-fw >../build.log 2>&1 ||
					fail "$row: the first build: $(cat ../configure.log ../build.log)" || return 1
				newer_than build-fw/image.bin || return 1
				bash -e -c "$command" || fail "$row: the command failed" || return 1
				status=0
				cmake --build build-fw >../build.log 2>&1 || status=$?
				case $want in
				"stamps the image again")
					[ "$status" -eq 0 ] && grep -q Stamping ../build.log ||
						fail "$row: $(cat ../build.log)" || return 1
					;;
				"stamps nothing: build with "*)
					[ "$status" -eq 0 ] && ! grep -q Stamping ../build.log ||
						fail "$row: $(cat ../build.log)" || return 1
					option=$(cell_spans "$want")
					cmake --build build-fw "$option" >../build.log 2>&1 &&
						grep -q Stamping ../build.log ||
						fail "$row: with $option: $(cat ../build.log)" || return 1
					;;
				"fails, leaving the file"*)
					[ "$status" -ne 0 ] || fail "$row: built: $(cat ../build.log)" || return 1
					[ "$(cat build-fw/image.bin)" = other ] || fail "$row: the file went" || return 1
					;;
				*) fail "$row: no result '$want'" || return 1 ;;
				esac
				cd "$BATS_TEST_TMPDIR" || return 1
			done <row.commands
		done <rebuilds.rows
	done
}
