#!/usr/bin/env bats
# What the documents name of the project, held to where it is defined: the
# commands, presets, suites and files CONTRIBUTING.md shows, the layout's
# order and library, the links between the documents, the shape of their
# tables, the files and folders named, the labels and options, every name
# by its kind, the hosts table, its hardening flags and the line that adds
# a target's libc.
#
# src and docs come from documents.bash, which shellcheck is not shown.
# shellcheck disable=SC2154

load ../helpers
load documents

@test "the commands CONTRIBUTING.md shows name presets, suites and files that exist" {
	for kind in configure build test workflow; do
		presets "$kind" >"$kind.presets"
		[ -s "$kind.presets" ] || fail "no $kind presets listed" || return 1
	done
	# every preset a command line uses, by its kind
	{
		grep -oE '(cmake --build|cmake --workflow|ctest|cmake) --preset [a-z0-9]+' \
			"$src/CONTRIBUTING.md" "$src/README.md" "$src/bench/README.md"
		# and each preset a script runs
		grep -ohE '(cmake --build|cmake) --preset [a-z0-9]+' "$src"/bench/*.sh
		# and each that tests/workflows.sh is given
		grep -ohE 'tests/workflows.sh [a-z0-9 ]+' "$src/CONTRIBUTING.md" "$src/README.md" |
			tr ' ' '\n' | grep -v / | sed 's/^/cmake --workflow --preset /'
	} | sort -u >used
	[ -s used ] || fail "no command names a preset"
	while IFS= read -r use; do
		name=${use##* }
		case ${use#*:} in
		"cmake --build"*) kind=build ;;
		"cmake --workflow"*) kind=workflow ;;
		ctest*) kind="test" ;;
		*) kind=configure ;;
		esac
		grep -qx "$name" "$kind.presets" || fail "no $kind preset $name: $use" ||
			return 1
	done <used
	# every preset the presets table names
	awk -F'|' '/^\| preset \|/ { on = 1; next } on && !/^\|/ { exit }
		on && $2 ~ /`/ { gsub(/[` ]/, "", $2); gsub(/,/, "\n", $2); print $2 }' \
		"$src/CONTRIBUTING.md" >table
	[ -s table ] || fail "no presets table"
	while IFS= read -r name; do
		grep -qx "$name" configure.presets || fail "no configure preset $name" ||
			return 1
	done <table
	# every file named in backquotes, found where CONTRIBUTING says it is
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	grep -oE '`[a-z_./]+\.(bats|cpp|sh|bash|md|py|1)`' "$src/CONTRIBUTING.md" |
		tr -d '`' | sort -u >files
	[ -s files ] || fail "no files named"
	while IFS= read -r f; do
		[ -e "$src/$f" ] || [ -e "$src/tool/$f" ] ||
			compgen -G "$src/tests/$f" >/dev/null || compgen -G "$src/tests/*/$f" >/dev/null ||
			fail "CONTRIBUTING.md names $f, which isn't there" || return 1
	done <files
	# the formatting command, run in a copy whose code is out of shape,
	# leaves the code as the lint test's check (--dry-run --Werror) wants
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	format=$(tr '\n' ' ' <"$src/CONTRIBUTING.md" | grep -oE '`clang-format [^`]*`' | tr -d '`')
	[ "$(wc -l <<<"$format")" -eq 1 ] && [ -n "$format" ] ||
		fail "not one formatting command: $format" || return 1
	mkdir copy
	project_copy copy
	sed -i 's/^\(\s*\)return 1;$/\1return    1 ;/' copy/tool/main.cpp
	! (cd copy && clang-format --dry-run --Werror tool/main.cpp 2>/dev/null) ||
		fail "the copy is in shape already" || return 1
	(cd copy && eval "$format") || fail "$format failed" || return 1
	(cd copy && clang-format --dry-run --Werror tool/main.cpp 2>/dev/null) ||
		fail "$format leaves tool/main.cpp out of shape"
}

@test "links between the documents reach files and headings that exist" {
	n=0
	for d in "${docs[@]}"; do
		dir=$(dirname "$src/$d")
		while IFS= read -r target; do
			n=$((n + 1))
			file=${target%%#*}
			anchor=
			[ "$file" = "$target" ] || anchor=${target#*#}
			[ -n "$file" ] || file=$(basename "$d")
			[ -e "$dir/$file" ] || fail "$d links to $target: no $file" || return 1
			[ -z "$anchor" ] || slugs "$dir/$file" | grep -qx "$anchor" ||
				fail "$d links to $target: no such heading" || return 1
		done < <(tr '\n' ' ' <"$src/$d" | grep -oE '\]\([^) ]+\)' | sed 's/^](//; s/)$//')
	done
	[ "$n" -gt 3 ] || fail "only $n links found"
	# a section of the manual page, named from another document or
	# from the page itself, is one of its headings
	sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$src/tool/tailstamp.1" >headings
	for d in "${docs[@]}" tool/tailstamp.1; do
		if [ "$d" = tool/tailstamp.1 ]; then pointer=see; else pointer="manual page's"; fi
		flat "$src/$d" | grep -oE "$pointer [A-Z]{3,}( [A-Z]{3,})*" |
			sed "s|^$pointer |$d\t|"
	done >sections
	[ "$(wc -l <sections)" -ge 3 ] || fail "sections named: $(cat sections)" || return 1
	while IFS=$'\t' read -r d named; do
		grep -qxF -e "$named" headings ||
			fail "$d names $named: the manual page's headings are $(tr '\n' ',' <headings)" || return 1
	done <sections
}

# A table whose rows don't match its header, or with no delimiter row,
# is no table where the documents are read (a row is shown as text, or
# the whole table is).
@test "each table of the documents has a delimiter row and its header's cells in every row" {
	for d in "${docs[@]}"; do
		awk '
			function cells(line) {
				gsub(/\\\|/, "", line)
				sub(/^ *\|/, "", line)
				sub(/\| *$/, "", line)
				return split(line, parts, "|")
			}
			/^ *```/ { fence = !fence; row = 0; next }
			fence { next }
			/^ *\|/ {
				row++
				if (row == 1) { want = cells($0); start = FNR; tables++; next }
				if (row == 2 && $0 !~ /^ *\|( *:?-+:? *\|)+ *$/)
					print d ":" FNR ": no delimiter row under the header of line " start
				else if (cells($0) != want)
					print d ":" FNR ": " cells($0) " cells, where its header (line " start ") has " want
				next
			}
			{ if (row == 1) print d ":" start ": a header with no rows"; row = 0 }
			END { print tables + 0 >"/dev/stderr" }
		' d="$d" "$src/$d" >wrong 2>count || fail "awk failed on $d" || return 1
		[ ! -s wrong ] || fail "$(cat wrong)" || return 1
		echo "$d $(cat count)"
	done >tables
	# every document but the changelog holds tables
	[ "$(awk '$2 > 0' tables | wc -l)" -eq $((${#docs[@]} - 1)) ] ||
		fail "tables found: $(cat tables)"
}

@test "every file and folder of the project a document names is there" {
	preset_dirs >presets.list
	grep -qx build/ci presets.list || fail "preset folders: $(cat presets.list)"
	# what the build makes once installed, as the README's install does
	cmake --install "$BUILD_DIR" --prefix "$PWD/stage" >/dev/null
	# the project's own names: its top-level entries, and the extensions
	# of its files, for names given without their folder, from git: the
	# checkout may hold a user's examples or builds beside them
	project_files | sed 's|^|/|' >tree || return 1
	cut -d/ -f2 tree | sort -u >top
	sed -n 's|.*/[^/]*\.\([a-z0-9]*\)$|\1|p' tree | sort -u >extensions
	n=0
	while IFS= read -r span; do
		word=${span%% *}
		word=${word%/}
		# a placeholder (build/NAME) stands for any
		[[ $word != *[A-Z][A-Z]* ]] || [[ $word = */*[A-Z][A-Z]*.* ]] || continue
		first=${word%%/*}
		if [ "$first" = build ] && [ "$word" != build ]; then
			rest=${word#build/}
			n=$((n + 1))
			# a preset's folder, one a test script makes, or what a
			# build makes, in any of them
			grep -qx -e "$word" presets.list && continue
			grep -qF -e "\$PWD/$word" "$src"/tests/*.sh "$src"/tests/*/*.sh && continue
			for d in $(cat presets.list) build; do
				rest=${rest#"${d#build/}"/}
			done
			[ -e "$BUILD_DIR/$rest" ] || grep -qx -e "$BUILD_DIR/$rest" \
				"$BUILD_DIR/install_manifest.txt" ||
				# a package, as cpack names it for this host
				[[ $rest = tailstamp[-_]*.@(deb|rpm) ]] ||
				fail "no $word: $span" || return 1
		elif grep -qxF -e "$first" top; then
			n=$((n + 1))
			grep -qxF -e "/$word" tree || grep -qF -e "/$word/" tree ||
				fail "no $word: $span" || return 1
		elif [[ $span = "$word/" && $word != */* ]]; then
			# a folder given by its name alone, as the layout lists
			# tests/'s, is one at some depth
			n=$((n + 1))
			grep -qF -e "/$word/" tree || grep -q -e "^$word/" presets.list ||
				fail "no folder $word anywhere in the project: $span" || return 1
		elif [[ $word = .[a-z]* && $word != */* && ${word#.} = *[-.]* && $word != *[\<\>]* ]]; then
			# a dot file at some depth, or one of the top whose name a
			# document got wrong; a dot and a word alone is an
			# extension (`.deb`)
			n=$((n + 1))
			sed 's|.*/||' tree | grep -qxF -e "$word" ||
				fail "no $word anywhere in the project: $span" || return 1
		elif [[ $word != */* && $word = *.* ]] &&
			grep -qx -e "${word##*.}" extensions; then
			n=$((n + 1))
			sed 's|.*/||' tree | grep -qxF -e "$word" || [ -e "$BUILD_DIR/$word" ] ||
				fail "no $word anywhere in the project: $span" || return 1
		fi
	done < <(backquoted | sort -u)
	[ "$n" -gt 20 ] || fail "only $n names found"
}

@test "the labels, options, flags and launcher options the documents name are the build's, and the build and package tools' options theirs" {
	# labels: those CTest knows in this build
	(cd "$BUILD_DIR" && ctest --print-labels) | sed -n 's/^  //p' >labels
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	grep -oE 'labell?ed `[a-z-]+`' "$src/CONTRIBUTING.md" | grep -oE '`[^`]*`' | tr -d '`' |
		sort -u >named
	[ "$(wc -l <named)" -ge 4 ] || fail "labels named: $(cat named)"
	while IFS= read -r label; do
		grep -qxF -e "$label" labels || fail "no label $label: $(cat labels)" || return 1
	done <named
	# what a label's tests run, where CONTRIBUTING.md lists them: its
	# tests by name, a checker's check ("clang-format's check") by its own
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	tr '\n' ' ' <"$src/CONTRIBUTING.md" | tr -s ' ' | grep -oE 'The tests labelled `[a-z-]+` run [^;]*' >runs
	[ -s runs ] || fail "CONTRIBUTING.md says what no label's tests run" || return 1
	while read -r _ _ _ label _ list; do
		label=${label//\`/}
		sed 's/ ([^)]*)//g; s/, and /, /; s/ and /, /; s/'\''s check//g' <<<"$list" | tr ',' '\n' |
			sed 's/^ *//; s/ *$//' | sort >said
		labelled_tests "$label" | sort >tests
		[ -s tests ] && diff tests said || fail "the tests labelled $label (<), CONTRIBUTING.md (>)" || return 1
	done <runs
	# and where it lists them in parentheses: the suites by name, the
	# GoogleTest programs' tests (Suite.Case) together
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	tr '\n' ' ' <"$src/CONTRIBUTING.md" | tr -s ' ' | grep -oE 'the tests labelled `[a-z-]+` \([^)]*\)' >listed
	[ -s listed ] || fail "CONTRIBUTING.md lists no label's tests in parentheses" || return 1
	while read -r _ _ _ label list; do
		label=${label//\`/}
		# shellcheck disable=SC2016 # the backquotes are Markdown's
		grep -oE '`[a-z_]+`' <<<"$list" | tr -d '`' | sort >said
		labelled_tests "$label" >tests
		grep -v '\.' tests | sort >suites
		[ -s suites ] && diff suites said || fail "the suites labelled $label (<), CONTRIBUTING.md (>)" || return 1
		if [[ $list = *"the GoogleTest programs"* ]]; then
			grep -q '\.' tests || fail "no GoogleTest test is labelled $label" || return 1
		fi
	done <listed
	# -D options: the build's own cache variables and CMake's, a
	# package's _DIR, as find_package() reads it, or a cache variable of
	# the package or of a parent's build that takes the source in
	backquoted | grep -oE -- '-D[A-Za-z_]+' | sort -u >options
	[ -s options ] || fail "no -D options named"
	while IFS= read -r o; do
		var=${o#-D}
		case $var in
		CMAKE_*) grep -q "^$var:" "$BUILD_DIR/CMakeCache.txt" ;;
		*_DIR) [ "${var%_DIR}" = "$(sed -n 's/^CMAKE_PROJECT_NAME:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")" ] ;;
		PREFIX) grep -q 'DEFINED PREFIX' "$src/package/uninstall.cmake.in" ;;
		*) grep -q "^$var:" "$BUILD_DIR/CMakeCache.txt" ||
			grep -qE "^ *(set\($var \"\" CACHE|find_program\($var )" \
				"$src"/cmake/* ;;
		esac || fail "$o is no option of the build" || return 1
	done <options
	# compiler flags: those the build tries
	backquoted | grep -oE -- '^-[fm][a-z-]+(=[a-z]+)?$' | sort -u >flags
	[ -s flags ] || fail "no flags named"
	while IFS= read -r f; do
		grep -qF -e "$f" "$src/CMakeLists.txt" || fail "the build doesn't try $f" || return 1
	done <flags
	# a build or package tool's options, in a command a document gives in a span:
	# each one that tool's help lists, for cmake that of the mode it
	# runs in (--build, --install or none)
	backquoted | grep -E '^(cmake|ctest|cpack|make|ninja|rpm|dpkg) -' | sort -u >commands
	[ -s commands ] || fail "no build tool's command named" || return 1
	while read -r tool mode rest; do
		case "$tool $mode" in
		# (with no folder, cmake --build and --install give their usage and
		# fail; ninja -h fails too)
		"cmake --build" | "cmake --install") help=$(cmake "$mode" 2>&1 || :) ;;
		"ninja "*) help=$(ninja -h 2>&1 || :) ;;
		*) help=$("$tool" --help 2>&1) ;;
		esac
		for word in $mode $rest; do
			case $word in
			# the next command's words are its own
			'&&' | '||' | ';' | '|') break ;;
			--build | --install) [ "$tool" = cmake ] && continue ;;
			--*) opt=${word%%=*} ;;
			-[A-Za-z]*) opt=${word:0:2} ;;
			*) continue ;;
			esac
			grep -qE -- "(^|[ ,|])$opt([ ,=<|]|\$)" <<<"$help" ||
				fail "$tool $mode $rest: $tool takes no $opt" || return 1
		done
	done <commands
	# the launcher's options: each one it takes, as its usage says
	backquoted | grep -oE 'launch -[a-zA-Z]' | sort -u >launch_options
	[ -s launch_options ] || fail "no launcher options named"
	while read -r _ opt; do
		status=0
		"$LAUNCH" "$opt" /nonexistent >out 2>err || status=$?
		! grep -q 'invalid option' err || fail "launch takes no $opt" || return 1
	done <launch_options
}

# A fact a document names is checked by its kind, wherever it stands and
# however often it is said, against where the project defines it: each
# row takes every mention of its kind from every document and finds each
# in the defined set.
@test "what any document names, by its kind, is what the project defines" {
	flat_documents >docs
	# the messages, as the code words them
	source_messages | sed 's/: <reason>$//' >messages
	# the CMake files' own names, and the default target the README gives
	# for image.bin, which readme.bats builds by that name (and a
	# transcript of it shows the function's message naming it)
	project_files | grep -E '(^|/)CMakeLists\.txt$|\.cmake(\.in)?$|^CMakePresets\.json$' |
		(cd "$src" && xargs grep -ohE '(TAILSTAMP|tailstamp)_[A-Za-z][A-Za-z0-9_]*') |
		sort -u >cmake_names
	[ -s cmake_names ] || fail "no names in the CMake files" || return 1
	# the test command's packages, and the presets' compilers
	readme example tests | grep -oE 'apt-get install -y [^&]*' | tr ' ' '\n' >packages
	grep -oE '"CMAKE_CXX_COMPILER": "[^"]*"' "$src/CMakePresets.json" |
		sed 's/.*: "//; s/"$//' >compilers
	# where the package's files go, from an install of this build
	cmake --install "$BUILD_DIR" --prefix "$PWD/stage" >/dev/null || return 1
	config=$(cd stage && find . -name tailstamp-config.cmake) &&
		[ -n "$config" ] || fail "no tailstamp-config.cmake installed" || return 1
	config=${config#./}
	echo "${config%/*}" >cmake_dir
	# the packages' files: this version, the RPM's release, for the build
	# host and each preset's target (its Debian name and its processor)
	version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
	release=$(sed -n 's/^ *set(CPACK_RPM_PACKAGE_RELEASE \([0-9]*\))$/\1/p' "$src/CMakeLists.txt")
	[ -n "$version" ] && [ -n "$release" ] || fail "no version or release" || return 1
	{
		echo "$(dpkg --print-architecture) $(uname -m)"
		while read -r compiler; do
			triplet=${compiler%-g++}
			echo "$(dpkg-architecture -t "$triplet" -qDEB_HOST_ARCH 2>/dev/null) ${triplet%%-*}"
		done <compilers
	} | while read -r deb cpu; do
		echo "tailstamp_${version}_$deb.deb"
		echo "tailstamp-$version-$release.$cpu.rpm"
	done >package_files
	# the folders an install makes below its prefix, and its files
	(cd stage && find . -mindepth 1 | sed 's|^\./||') >install_paths
	# the system's folders the presets build from
	grep -oE '"/usr/src/[^"]*"' "$src/CMakePresets.json" | tr -d '"' | sort -u >src_dirs
	# the layout: the step between image lengths and the byte order from
	# images the tool writes, the trailer's length from the code that adds
	# it after the padding
	n0=$(image_of 0 1) && n16=$(image_of 16 1) || return 1
	order=least
	[ "$(tail -c 4 img | od -An -tx1 | tr -d ' ')" != 00000001 ] || order=most
	trailer=$(sed -n 's/^.*return len + pad + \([0-9][0-9]*\);$/\1/p' "$src/image/sized_image.cpp")
	[ -n "$trailer" ] || fail "no trailer's length in image/sized_image.cpp" || return 1
	endian=little
	[ "$order" != most ] || endian=big
	printf '%s\n' "$((n16 - n0))-byte boundary" "$trailer-byte trailer" \
		"$order significant byte first" "$endian-endian" >layout
	# CMake's own variables, as this CMake lists them, and
	# make's own special names, as this make holds them
	# (CMAKE_<LANG>_COMPILER stands for CMAKE_CXX_COMPILER and the rest)
	cmake --help-variable-list | sed -E 'p; /<LANG>/ { s/<LANG>/CXX/p; s/CXX/C/ }' |
		sort -u >cmake_variables || return 1
	strings "$(command -v make)" | grep -xE '\.[A-Z][A-Z_]+' | sort -u >make_names
	# the targets the package and a parent that takes the source in give
	grep -ohE 'add_executable\(tailstamp::[a-z_]+ (IMPORTED|ALIAS)' "$src/CMakeLists.txt" "$src"/cmake/* |
		sed 's/^add_executable(//; s/ .*//' | sort -u >imported_targets
	[ -s make_names ] || fail "no special name in make" || return 1
	# kind%every mention of it%what a mention is cut to%where it is defined
	# (the checkout's own cmake/ files are no installed package's folder)
	# (and $PWD/<name>, a prefix a transcript makes in its own folder)
	while IFS='%' read -r kind pattern cut defined; do
		sed -E 's/\(tailstamp_[a-z_]+ for image\.bin\)//g; s/image of target tailstamp_image_bin//g
			s#(^|[ (`])cmake/[a-z-]+\.(cmake\.in|cmake|sh)#\1#g' docs | grep -oE "$pattern" |
			sed -E "${cut:-p}" | sort -u >named
		[ -s named ] || fail "$kind: no document names any" || return 1
		if grep -vxF -f "$defined" named >unknown; then
			fail "$kind: the documents name $(tr '\n' ' ' <unknown)which is not in the project's $defined: $(tr '\n' ' ' <"$defined")"
			return 1
		fi
	done <<-'ROWS'
		a message%[a-z_0-9]+\(\) failed%%messages
		a CMake name%(TAILSTAMP|tailstamp)_[A-Za-z][A-Za-z0-9_]*%%cmake_names
		a compiler's package%g\+\+-[a-z0-9-]*[a-z0-9]%%packages
		a compiler%[a-z0-9_]+-linux-gnu[a-z0-9]*-(g\+\+|gcc|c\+\+|cc|clang\+\+)%%compilers
		the package's folder%[A-Za-z0-9_/<>.-]*(cmake/tailstamp|tailstamp/cmake)[A-Za-z0-9_/.-]*%s#[/.]+$##; s#^(/usr/local/|/usr/|<prefix>/|PWD/[a-z]+/|/)##%cmake_dir
		the boundary%[0-9]+-byte boundary%%layout
		the trailer%[0-9]+-byte trailer%%layout
		the byte order%(most|least) significant byte first%%layout
		the byte order's name%(big|little)-endian%%layout
		a package's file%tailstamp(_[0-9][^ _]*_[a-z0-9]+\.deb|-[0-9][^ ]*\.rpm)%%package_files
		an install's folder%(^|[ (])share/[a-z0-9/._-]*[a-z0-9]%s#^[ (]##%install_paths
		a system folder the build reads%/usr/src/[a-z0-9_-]+%%src_dirs
		a CMake variable%(^|-D|[^A-Za-z0-9_])(CMAKE|CTEST)_[A-Z0-9_]+%s#^(-D|[^A-Z])##%cmake_variables
		a make special name%\.[A-Z][A-Z_]{4,}%%make_names
		a target the package gives%tailstamp::[A-Za-z_]+%%imported_targets
	ROWS
}

# The hosts table's rows, by architecture: the compiler's package each
# row names is the one of the compiler its preset (the architecture's
# name, or the one the README gives it) builds with, and the emulator it
# is tested under is the one the preset runs the tests with, or none for
# natively, where the suites it leaves out are its test preset's; an
# emulated row runs the suites labelled emulated, and the packages where
# its test preset takes them.
@test "the hosts table names each architecture's preset's compiler, emulator, suites, packages, word size and byte order, and the README's line for a target's libc is the test command's" {
	preset_values CMAKE_CXX_COMPILER CMAKE_CROSSCOMPILING_EMULATOR >presets || return 1
	markdown_table README.md '| architecture | built with |' >hosts.cells || fail "no hosts table" || return 1
	cut -f1-3 hosts.cells | tr '\t' '|' >rows
	[ "$(wc -l <rows)" -ge 10 ] || fail "the hosts table's rows: $(cat rows)" || return 1
	# each architecture's preset and workflow, of its name or of the one
	# the README gives it ("amd64's are `ci`")
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	preset_names=$(tr '\n' ' ' <"$src/README.md" | grep -oE "[a-z0-9]+'s are \`[a-z0-9]+\`" | tr -d '`')
	[ -n "$preset_names" ] || fail "the README names no preset apart from its architecture" || return 1
	presets workflow >workflows
	while IFS='|' read -r arch built tested; do
		preset=$(sed -n "s/^$arch's are //p" <<<"$preset_names")
		[ -n "$preset" ] || preset=$arch
		read -r _ compiler emulator < <(grep "^$preset " presets) ||
			fail "$arch: no preset $preset" || return 1
		grep -qx "$preset" workflows || fail "$arch: no workflow $preset" || return 1
		# the emulator's program, by its name
		emulator=${emulator%%;*}
		emulator=${emulator##*/}
		# shellcheck disable=SC2016 # the backquotes are Markdown's
		want='`g++`'
		[ "$compiler" = - ] || want="\`g++-${compiler%-g++}\`"
		[ "$built" = "$want" ] || fail "$arch: built with $built, its preset's $want" || return 1
		# its notes' word size and byte order, where they give them,
		# are its compiler's, and a 32-bit or big-endian one says so
		[ "$compiler" != - ] || compiler=g++
		"$compiler" -dM -E -x c++ /dev/null >macros || fail "$arch: $compiler" || return 1
		notes=$(awk -F'\t' -v a="$arch" '$1 == a { print $5 }' hosts.cells)
		said_bits=64
		[[ $notes != *32-bit* ]] || said_bits=32
		bits=$(($(sed -n 's/^#define __SIZEOF_POINTER__ //p' macros) * 8))
		[ "$said_bits" = "$bits" ] || fail "$arch: $said_bits-bit by its notes, $bits-bit by $compiler" || return 1
		said_big=no big=no
		[[ $notes != *big-endian* ]] || said_big=yes
		! grep -q '^#define __BYTE_ORDER__ __ORDER_BIG_ENDIAN__$' macros || big=yes
		[ "$said_big" = "$big" ] || fail "$arch: big-endian $said_big by its notes, $big by $compiler" || return 1
		if [ "$emulator" = - ]; then
			[[ $tested = natively* ]] || fail "$arch: tested $tested, natively by its preset" || return 1
			# the suites left out, as its test preset leaves out their labels
			if [[ $tested = *"every suite but "* ]]; then
				but_labels "${tested#*every suite but }" >said_out || fail "$arch" || return 1
				test_labels "$preset" exclude | tr '|' '\n' | sort >excluded
				diff said_out excluded || fail "$arch: the table leaves out (<), the preset (>)" || return 1
			fi
		else
			[[ $tested = "under \`$emulator\`"* ]] ||
				fail "$arch: tested $tested, under $emulator by its preset" || return 1
		fi
	done <rows
	# what each emulated row runs: the suites labelled emulated, and the
	# packages where its test preset takes the cross-package label
	emulated=$(sed -n 's/^set_tests_properties(\(.*\) PROPERTIES LABELS emulated)$/\1/p' \
		"$src/tests/CMakeLists.txt" | tr ' ' '\n' | sort)
	[ -n "$emulated" ] || fail "no suites labelled emulated" || return 1
	python3 -c 'import json, sys
for p in json.load(open(sys.argv[1]))["testPresets"]:
    print(p["name"], p.get("filter", {}).get("include", {}).get("label", "-"))' \
		"$src/CMakePresets.json" >labels
	packages() {
		local text
		text=$(awk -F'|' -v a="$1" '$1 == a { print $3 }' rows)
		# shellcheck disable=SC2016 # the backquotes are Markdown's
		case $text in
		*'its `.deb` (lintian) and RPM'*) echo yes ;;
		*'without the packages'*) echo no ;;
		*': as '*)
			text=${text#*: as }
			packages "${text%%[!a-z0-9]*}"
			;;
		*) echo no ;;
		esac
	}
	while IFS='|' read -r arch _ tested; do
		[[ $tested = under* ]] || continue
		if [[ $tested != *': as '* ]]; then
			# shellcheck disable=SC2016 # the backquotes are Markdown's
			named=$(grep -oE '`[a-z_]+`' <<<"$tested" | tr -d '`' | sort)
			[ "$named" = "$emulated" ] ||
				fail "$arch: the table runs ${named//$'\n'/ }, the label emulated ${emulated//$'\n'/ }" || return 1
		fi
		label=$(awk -v a="$arch" '$1 == a { print $2 }' labels)
		want=no
		[[ $label != *cross-package* ]] || want=yes
		[ "$(packages "$arch")" = "$want" ] ||
			fail "$arch: the table's packages: $(packages "$arch"); its preset's label $label" || return 1
	done <rows
	# the architectures whose libc the test command adds, for their
	# packages, as the README names them, each a row that packs
	readme example tests | grep -oE 'dpkg --add-architecture [a-z0-9]+' | awk '{ print $3 }' | sort >added
	readme_prose | grep -oE 'The test command does this for [a-z0-9]+( and [a-z0-9]+)*, whose packages it checks' |
		sed 's/^The test command does this for //; s/, whose.*//; s/ and /\n/g' | sort >said
	[ -s added ] && diff added said || fail "the libc the test command adds (<), the README (>)" || return 1
	while read -r arch; do
		[ "$(packages "$arch")" = yes ] || fail "$arch: its row checks no packages" || return 1
	done <added
	# and the README's line that adds a target's libc is the test
	# command's, step by step, for each architecture it adds
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	multiarch=$(readme_prose | grep -oE '`dpkg --add-architecture [a-z0-9]+ && [^`]*`' | tr -d '`')
	[ "$(wc -l <<<"$multiarch")" -eq 1 ] && [ -n "$multiarch" ] ||
		fail "the README's lines that add a libc: $multiarch" || return 1
	readme example tests | sed 's/ && /\n/g' | sed '/^apt-get install -y /q' >test_steps
	while read -r arch; do
		# the test command's steps up to its install, but for the
		# other architectures it adds, and the README's line's for this one
		awk -v a="$arch" '!($1 == "dpkg" && $2 == "--add-architecture" && $3 != a)' test_steps >want
		sed "s/ && /\n/g; s/$(awk '{ print $3 }' <<<"$multiarch")/$arch/g" <<<"$multiarch" >said
		[ "$(wc -l <want)" -eq "$(wc -l <said)" ] ||
			fail "the README's $multiarch: not the steps of the test command for $arch: $(cut -c1-40 want | tr '\n' ';')" || return 1
		while read -r step <&3 && read -r wanted <&4; do
			if [[ $step = "apt-get install -y "* && $wanted = "apt-get install -y "* ]]; then
				for pkg in ${step#apt-get install -y }; do
					tr ' ' '\n' <<<"$wanted" | grep -qxF -e "$pkg" ||
						fail "the test command doesn't install $pkg, as the README's $multiarch does" || return 1
				done
			else
				[ "$step" = "$wanted" ] ||
					fail "the README's $multiarch runs $step where the test command runs $wanted" || return 1
			fi
		done 3<said 4<want
	done <added
	# where the tracing suites run: the rows tested natively
	awk -F'|' '$3 ~ /^natively/ { print $1 }' rows | sort >native
	readme_prose | grep -oE 'strace stay native \([a-z0-9]+( and [a-z0-9]+)*\)' |
		sed 's/^[^(]*(//; s/)$//; s/ and /\n/g' | sort >said
	[ -s native ] && diff native said || fail "the rows tested natively (<), where the README keeps strace (>)" || return 1
	# the real-time signals a row's note says qemu keeps, in each version:
	# what the native rows' count has over the row's under that version
	cut -f4,5 hosts.cells >counts
	native=$(awk -F'\t' '$1 ~ /^[0-9]+$/ { print $1 }' counts | sort -u)
	[[ $native =~ ^[0-9]+$ ]] || fail "the native rows count $native" || return 1
	grep -F 'real-time signals from its guest' counts >kept || fail "no row says what qemu keeps" || return 1
	while IFS=$'\t' read -r count note; do
		pairs=$(grep -oE '[a-z]+ in [0-9.]+' <<<"$note") || fail "no counts in: $note" || return 1
		while read -r word _ version; do
			under=$(grep -oE "[0-9]+ under qemu $version" <<<"$count" | cut -d' ' -f1)
			[ -n "$under" ] && [ "$word" = "$(in_words $((native - under)))" ] ||
				fail "qemu $version keeps $word, the counts $native and ${under:-none}" || return 1
		done <<<"$pairs"
	done <kept
}

# An upper-case name a document writes in code (`PYTHON`, `$HOST_DIR`,
# `BYPRODUCTS`, `ENOSPC`) is one something defines: a variable, keyword
# or file of the project's own (its code, scripts and tests, not the
# documents themselves), a word of CMake's own manual, a signal, or an
# error's name.
@test "every upper-case name the documents write in code is one the project, CMake or the system defines" {
	project_files | grep -vxE 'README\.md|CONTRIBUTING\.md|CHANGELOG\.md|bench/README\.md|tool/tailstamp\.1' |
		(cd "$src" && xargs grep -ohE '[A-Z][A-Z0-9_]+') | sort -u >tokens
	# each part of a project's name that runs from an underscore to its end
	# or from its start to an underscore (CONF_OPTS of a package's
	# HOST_TAILSTAMP_CONF_OPTS, BR2_EXTERNAL of BR2_EXTERNAL_TAILSTAMP_PATH)
	{
		awk -F_ '{ for (i = 1; i <= NF; i++) { s = $i
			for (j = i + 1; j <= NF; j++) s = s "_" $j
			print s; p = $1; for (j = 2; j <= i; j++) p = p "_" $j; print p } }' tokens
		cmake --help-full | grep -ohE '[A-Z][A-Z0-9_]+'
		for ((n = 1; n <= $(kill -l RTMAX); n++)); do
			name=$(kill -l "$n") && [ -n "$name" ] && echo "SIG$name"
		done
		strings "$(command -v make)" | grep -xE '\.[A-Z][A-Z_]+' | tr -d .
		python3 -c 'import errno; [print(n) for n in errno.errorcode.values()]'
		# and the manual page's own sections, which it names
		sed -n 's/^\.SH //p' "$src/tool/tailstamp.1" | tr ' ' '\n'
	} >defined || return 1
	sort -u -o defined defined
	for f in "${docs[@]}"; do
		# shellcheck disable=SC2016 # the backquotes are Markdown's
		grep -oE '`[^`]*`' "$src/$f"
		# and the manual page's, in bold
	done | cat - <(sed -n 's/^\.BR* //p' "$src/tool/tailstamp.1") |
		grep -oE '(^|[^A-Za-z0-9_])\$?\(?[A-Z][A-Z0-9_]{2,}' | grep -oE '[A-Z][A-Z0-9_]+' |
		sort -u >named
	[ "$(wc -l <named)" -ge 20 ] || fail "too few names found: $(cat named)" || return 1
	# Buildroot's own: its tree is no part of this project, and no test
	# here has one to look in.
	printf '%s\n' HOST_DIR >>defined
	if grep -vxF -f defined named >unknown; then
		fail "the documents write $(tr '\n' ' ' <unknown)which nothing here defines"
	fi
}

# The tool/ entry of the layout: its files in the order it gives them,
# each including only those after it, every file of tool/ among them, and
# the library's files as CMakeLists.txt builds it.
@test "the layout's tool/ files depend one way, in the order CONTRIBUTING.md gives, the library holds those it names, and image/ declares its functions" {
	# the functions the image/ entry names, each one the header declares
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	awk '/^- `image\/`/ { on = 1; print; next } on && /^- / { exit } on' "$src/CONTRIBUTING.md" |
		grep -oE '`[a-z_]+`' | tr -d '`' >named
	[ -s named ] || fail "the image/ entry names no function" || return 1
	while read -r name; do
		cat "$src"/image/*.h | grep -qE "^[a-z_0-9 *]+[ *]$name\(" ||
			fail "image/ declares no $name" || return 1
	done <named
	entry=$(awk '/^- `tool\/`/ { on = 1 } on && /^- / && !/^- `tool\/`/ { exit } on' "$src/CONTRIBUTING.md" |
		tr '\n' ' ' | tr -s ' ')
	[ -n "$entry" ] || fail "no tool/ entry in CONTRIBUTING.md" || return 1
	# which way, as this test holds it
	grep -qF 'each depending only on those after it' <<<"$entry" ||
		fail "the tool/ entry doesn't say each file depends only on those after it" || return 1
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	grep -oE '`[a-z_]+\.(cpp|h)`' <<<"${entry%%. \`*}" | tr -d '`' >order
	project_files | sed -nE 's#^tool/([a-z_]+)\.(cpp|h)$#\1#p' | sort -u >units
	sed 's/\.[a-z]*$//' order | sort -u >listed
	diff units listed || fail "tool/'s units and the layout's differ (< tool/, > layout)" || return 1
	mapfile -t stems < <(sed 's/\.[a-z]*$//' order)
	for ((n = 0; n < ${#stems[@]}; n++)); do
		unit=${stems[n]}
		for f in "$src/tool/$unit".cpp "$src/tool/$unit".h; do
			[ -e "$f" ] || continue
			sed -n 's/^#include "\([a-z_]*\)\.h"$/\1/p' "$f"
		done | sort -u >includes
		while read -r included; do
			[ "$included" != "$unit" ] || continue
			after=
			for ((m = n + 1; m < ${#stems[@]}; m++)); do
				[ "${stems[m]}" != "$included" ] || after=yes
			done
			[ -n "$after" ] || fail "$unit includes $included, which the layout gives before it" || return 1
		done <includes
	done
	# the library: the files the sentence names, and add_library's own
	# shellcheck disable=SC2016
	grep -oE '(`[a-z_]+\.cpp`(, | and ))*`[a-z_]+\.cpp` are in the library the unit tests link' <<<"$entry" |
		grep -oE '`[a-z_]+\.cpp`' | tr -d '`' | sort >said
	[ -s said ] || fail "the layout names no file of the library" || return 1
	tr '\n' ' ' <"$src/CMakeLists.txt" | grep -oE 'add_library\(tailstamp_core [^)]*\)' |
		grep -oE 'tool/[a-z_]+\.cpp' | sed 's|^tool/||' | sort >built
	diff built said || fail "the library's files differ (< built, > said)"
}

# The presets table's builds, folders and warnings, as each preset (with
# what it inherits) sets them, and the count of emulated workflows the
# README's test command runs.
# test_labels NAME exclude|include: the labels the test preset NAME
# leaves out, or takes in, apart by |.
test_labels() {
	python3 -c 'import json, sys
p = {t["name"]: t for t in json.load(open(sys.argv[1]))["testPresets"]}[sys.argv[2]]
print(p.get("filter", {}).get(sys.argv[3], {}).get("label", ""))' "$src/CMakePresets.json" "$1" "$2"
}

# labelled_tests LABEL: the names of the tests the build labels LABEL,
# a name a line.
labelled_tests() {
	(cd "$BUILD_DIR" && ctest -N -L "^$1\$") | sed -n 's/^ *Test *#[0-9]*: //p'
}

# but_labels TEXT: the labels of the tests TEXT, the words after "every
# test but" (or "every suite but"), names, to its first ";", a label a
# line, sorted.
but_labels() {
	local left
	sed -E 's/ \([^)]*\)//g; s/;.*//; s/ *$//' <<<"$1" |
		sed 's/, and /\n/g; s/, /\n/g; s/ and /\n/g' | while read -r left; do
		case $left in
		"the long one" | "the long test") echo long ;;
		valgrind) echo memcheck ;;
		"the resource limits") echo limits ;;
		"the packages") printf '%s\n' package cross-package ;;
		"the cross packages'") echo cross-package ;;
		"the consumer builds") echo consumer ;;
		"the static analysis") echo lint ;;
		*) fail "no label for '$left'" || return 1 ;;
		esac
	done | sort
	[ "${PIPESTATUS[2]}" -eq 0 ]
}

@test "the presets table gives each preset's build type, folder, warnings and the tests it leaves out or takes in, and the emulated workflows are counted right" {
	preset_values CMAKE_BUILD_TYPE binaryDir TAILSTAMP_WERROR TAILSTAMP_TESTS >presets || return 1
	markdown_table CONTRIBUTING.md '| preset |' | cut -f1,2 | tr '\t' '|' >rows
	[ -s rows ] || fail "no presets table" || return 1
	while IFS='|' read -r names text; do
		# shellcheck disable=SC2016 # the backquotes are Markdown's
		for name in $(grep -oE '`[a-z0-9]+`' <<<"$names" | tr -d '`'); do
			read -r _ type folder werror tests < <(grep "^$name " presets) ||
				fail "no preset $name" || return 1
			# an option no preset sets is off
			[ "$werror" != - ] || werror=OFF
			[ "$tests" != - ] || tests=OFF
			case $text in
			*"release build"*) [ "$type" = Release ] || fail "$name: a $type build, not release" || return 1 ;;
			*"debug build"*) [ "$type" = Debug ] || fail "$name: a $type build, not debug" || return 1 ;;
			esac
			# build/NAME stands for the preset's own name
			said=$(grep -oE 'in `build/[A-Za-z/]*`' <<<"$text" | sed "s/^in \`//; s/\`\$//; s/NAME\$/$name/; s|/\$||")
			[ -z "$said" ] || [ "$said" = "$folder" ] ||
				fail "$name: the table says $said, the preset builds in $folder" || return 1
			case $text in
			*"without the tests"*) [ "$tests" = OFF ] || fail "$name: the table says without the tests; the preset has them" || return 1 ;;
			*"with the tests"* | *"every test"* | *"the tests labelled"*) [ "$tests" = ON ] || fail "$name: the table gives tests; the preset has none" || return 1 ;;
			esac
			# the tests left out, as the test preset of that name leaves
			# out their labels
			if [[ $text = *"every test but "* ]]; then
				but_labels "${text#*every test but }" >said_out || fail "$name" || return 1
				test_labels "$name" exclude | tr '|' '\n' | sort >excluded
				diff said_out excluded || fail "$name: the table leaves out (<), the preset (>)" || return 1
			fi
			# the tests labelled, each a label the test preset takes in,
			# and with "only", all it takes in
			if [[ $text = *"the tests labelled "* ]]; then
				# shellcheck disable=SC2016 # the backquotes are Markdown's
				grep -oE 'the tests labelled `[a-z-]+`( and `[a-z-]+`)*( only)?' <<<"$text" >labelled
				grep -oE '`[a-z-]+`' labelled | tr -d '`' | sort >said_in
				test_labels "$name" include | tr '|' '\n' | sort >included
				[ -s said_in ] && [ -z "$(comm -23 said_in included)" ] ||
					fail "$name: the table gives the labels $(tr '\n' ' ' <said_in), the preset takes in $(tr '\n' ' ' <included)" || return 1
				! grep -q ' only$' labelled || diff said_in included ||
					fail "$name: the table gives only these labels (<), the preset takes in (>)" || return 1
			fi
			if grep -qF 'warnings as errors' <<<"$text"; then
				[ "$werror" = ON ] ||
					fail "$name: the table says warnings as errors; the preset doesn't make them so" || return 1
			fi
		done
	done <rows
	# a test preset that finds no tests fails, as every test preset says
	if tr '\n' ' ' <"$src/CONTRIBUTING.md" | tr -s ' ' | grep -qF 'a test preset that finds no tests fails'; then
		python3 -c 'import json, sys
bad = [p["name"] for p in json.load(open(sys.argv[1]))["testPresets"]
       if not p.get("hidden") and p.get("execution", {}).get("noTestsAction") != "error"]
sys.exit(bool(bad))' "$src/CMakePresets.json" || fail "a test preset that finds no tests doesn't fail" || return 1
	else
		fail "CONTRIBUTING.md doesn't say what a test preset that finds no tests does" || return 1
	fi
	# the emulated workflows: those the README's test command runs
	count=$(readme example tests | grep -oE 'tests/workflows.sh( [a-z0-9]+)+' | wc -w)
	count=$((count - 1))
	[ "$count" -gt 1 ] || fail "the test command runs $count emulated workflows" || return 1
	flat_documents | grep -oE '(one|two|three|four|five|six|seven|eight|nine|ten|[0-9]+) emulated (ones|workflows)' |
		sort -u >counts
	[ -s counts ] || fail "no document counts the emulated workflows" || return 1
	while read -r said _; do
		[ "$said" = "$(in_words "$count")" ] || [ "$said" = "$count" ] ||
			fail "a document counts $said emulated workflows; the test command runs $count" || return 1
	done <counts
}

# A hardening flag the README gives for an architecture ("`-flag` on
# arm64") is one that architecture's compiler, its preset's, takes; x86
# stands for amd64 and i386.
@test "each hardening flag the README gives for an architecture is one its compiler takes" {
	preset_values CMAKE_CXX_COMPILER >compilers || return 1
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	tr '\n' ' ' <"$src/README.md" | tr -s ' ' | grep -oE -- '`-[a-z][a-z-]+(=[a-z]+)?` on [a-z0-9]+' |
		tr -d '`' >given
	[ -s given ] || fail "no flag given for an architecture" || return 1
	echo 'int main() { return 0; }' >t.cpp
	while read -r flag _ arch; do
		# each architecture is its preset's name, but amd64's, ci
		case $arch in
		x86) archs=(ci i386) ;;
		amd64) archs=(ci) ;;
		*) archs=("$arch") ;;
		esac
		for a in "${archs[@]}"; do
			read -r _ compiler < <(grep "^$a " compilers) || fail "$flag on $arch: no architecture $a" || return 1
			[ "$compiler" != - ] || compiler=g++
			"$compiler" -Werror "$flag" -c t.cpp -o t.o 2>err ||
				fail "$flag on $arch: $compiler refuses it: $(cat err)" || return 1
		done
	done <given
}

# CONTRIBUTING.md's list of suites gives each suite's own opening comment,
# word for word: what a suite holds is written once, beside its tests.
# A file's entry in CONTRIBUTING.md ("- `name`: ...") is what the file
# opens with: a suite's whole opening comment, another file's first
# sentences of it, word for word.
@test "each suite's, script's and file's entry in CONTRIBUTING.md is what it opens with" {
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	awk '/^## / { on = $0 ~ /^## (Layout|The suites|Building and presets|The benchmark)/; next } on' "$src/CONTRIBUTING.md" |
		awk '/^- / { if (entry != "") print entry; entry = $0; next }
			/^  / && entry != "" { sub(/^ +/, ""); entry = entry " " $0; next }
			{ if (entry != "") print entry; entry = "" }
			END { if (entry != "") print entry }' |
		sed -nE 's/^- `([A-Za-z0-9_./-]+\.(bats|cpp|sh|cmake|in|txt|py)|\.ci\/run)`( \([^)]*\))?: /\1\t/p' |
		tr -s ' ' >entries
	# every suite is listed, by its name, and every file of cmake/,
	# package/ and bench/ (but the benchmark's README), by its path
	project_files | grep -E '^tests/.*\.bats$|^tests/unit/.*_test\.cpp$' | grep -v /fixtures/ >suites
	[ "$(wc -l <suites)" -ge 10 ] || fail "suites: $(cat suites)" || return 1
	while read -r path; do
		grep -q "^${path##*/}"$'\t' entries || fail "CONTRIBUTING.md doesn't list ${path##*/}" || return 1
	done <suites
	project_files | grep -E '^(cmake|package|bench)/' | grep -vE '\.toml$|^bench/README\.md$' >files
	[ -s files ] || fail "no files in cmake/, package/ and bench/" || return 1
	while read -r path; do
		grep -qF "$path"$'\t' entries || fail "CONTRIBUTING.md doesn't list $path" || return 1
	done <files
	# and each entry, a suite's by its name or a file's by its path, is
	# what the file opens with
	while IFS=$'\t' read -r name listed; do
		case $name in
		*/*) path=$name ;;
		*) path=$(grep -E "(^|/)$name\$" suites) || fail "no suite $name" || return 1 ;;
		esac
		[ -f "$src/$path" ] || fail "no $path" || return 1
		opening=$(opening_comment "$src/$path")
		case $name in
		*.bats | *_test.cpp) [ "$listed" = "$opening" ] ;;
		# whole sentences from the start
		*) [[ $listed = *. && ( $opening = "$listed" || $opening = "$listed "* ) ]] ;;
		esac || fail "$name: CONTRIBUTING.md says: $listed" "it opens with: $opening" || return 1
	done <entries
	grep -q '^\.ci/run'$'\t' entries || fail "CONTRIBUTING.md doesn't give .ci/run" || return 1
}

# The qemu this Debian release has, as the README gives it for the
# release ("Debian 12 has qemu 7.2"), and in the README's opening, for
# Debian 13; the other release's is held when the tests run there.  And
# the Debian releases the documents name.
@test "the qemu the README gives for this Debian release is the one it installs" {
	release=$(. /etc/os-release && echo "$VERSION_ID")
	version=$(dpkg-query -W -f='${Version}' qemu-user | sed 's/^[0-9]*://; s/[+~-].*//' | cut -d. -f1,2)
	[ -n "$release" ] && [ -n "$version" ] || fail "Debian $release, qemu $version" || return 1
	readme=$(flat "$src/README.md")
	said=$(grep -oE "Debian $release (has )?qemu [0-9.]+[0-9]" <<<"$readme" | grep -oE '[0-9.]+$')
	[ "$said" = "$version" ] || fail "the README gives qemu $said for Debian $release, which has $version" || return 1
	grep -oE 'qemu [0-9]+\.[0-9]' <<<"$readme" | sort -u | grep -qx "qemu $version" ||
		fail "the hosts table names no qemu $version" || return 1
	if [ "$release" = 13 ]; then
		grep -qF "Debian 13 as well, under its qemu ${version%%.*}." <<<"$readme" ||
			fail "the README's opening gives another qemu for Debian 13 than $version" || return 1
	fi
	# the releases the README's opening gives, this one among them, and
	# every release a document names one of those
	read -r first second < <(grep -oE 'On a bare Debian [0-9]+ or Debian [0-9]+ machine' <<<"$readme" |
		grep -oE '[0-9]+' | tr '\n' ' ') || :
	[ -n "$second" ] || fail "the README's opening gives no two releases" || return 1
	[ "$release" = "$first" ] || [ "$release" = "$second" ] ||
		fail "the README gives Debian $first and $second, this is $release" || return 1
	flat_documents | grep -oE 'Debian [0-9]+' | sort -u >releases
	while read -r _ named; do
		[ "$named" = "$first" ] || [ "$named" = "$second" ] ||
			fail "a document names Debian $named, the README gives $first and $second" || return 1
	done <releases
}

# Each transcript of CONTRIBUTING.md, replayed (replay) at the top of a
# checkout of the project's files, as a contributor's is.
@test "each transcript in CONTRIBUTING.md prints what it shows, in a checkout of the project" {
	replay_document CONTRIBUTING.md checkout
}

# checkout NAME: a git checkout of the project's files in NAME.
checkout() {
	project_copy "$1" && cd "$1" || return 1
	{ git init -q && git add -A && git -c user.name=t -c user.email=t@t commit -qm t; } ||
		fail "no checkout in $1" || return 1
}

# The helpers CONTRIBUTING.md says suites share: each one loaded by every
# suite of its folder, or, where it has none, of the folders just below.
@test "each helper CONTRIBUTING.md gives as shared is loaded by every suite it serves" {
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	tr '\n' ' ' <"$src/CONTRIBUTING.md" | grep -oE "suites share ([^.]|\.bash)*\." |
		grep -oE '`[a-z_]+\.bash`' | tr -d '`' >shared
	[ "$(wc -l <shared)" -ge 2 ] || fail "the helpers the suites share: $(cat shared)" || return 1
	project_files >files || return 1
	while read -r helper; do
		# the one of that name that has suites to serve
		grep -E "^(.*/)?$helper\$" files >paths || fail "no $helper" || return 1
		: >suites
		while read -r path; do
			dir=$(dirname "$path")
			grep -E "^$dir/[^/]*\.bats\$" files >near ||
				grep -E "^$dir/[^/]+/[^/]*\.bats\$" files >near || continue
			[ ! -s suites ] || fail "two $helper serve suites" || return 1
			sed "s|\$|\|$path|" near >suites
		done <paths
		[ -s suites ] || fail "no suite beside $helper" || return 1
		while IFS='|' read -r suite path; do
			loaded=
			while read -r _ name; do
				[ "$(realpath -m --relative-to="$src" "$src/$(dirname "$suite")/$name.bash")" != "$path" ] ||
					loaded=yes
			done < <(grep -E '^load [^ ]+$' "$src/$suite")
			[ -n "$loaded" ] || fail "$suite doesn't load $path" || return 1
		done <suites
	done <shared
}

# The script CONTRIBUTING.md says each bats suite runs through: the one
# each CTest test that runs a suite with bats starts, but the suite it
# names as apart, which doesn't.  (A linter's test names the suites too,
# and runs no suite.)
@test "each bats suite runs through the script CONTRIBUTING.md names" {
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	said=$(tr '\n' ' ' <"$src/CONTRIBUTING.md" | tr -s ' ' |
		grep -oE 'Each bats suite but `[^`]*`, [^,]*, runs through `[^`]*`')
	apart=${said#Each bats suite but \`} apart=${apart%%\`*}
	runner=${said##*runs through \`} runner=${runner%\`}
	[ -n "$said" ] || fail "CONTRIBUTING.md names no script the suites run through" || return 1
	(cd "$BUILD_DIR" && ctest --show-only=json-v1) >tests.json || fail "ctest: $(cat tests.json)" || return 1
	python3 -c 'import json, sys
for t in json.load(open(sys.argv[1]))["tests"]:
    c = t.get("command", [])
    suites = [a.rsplit("/", 1)[-1] for a in c if a.endswith(".bats")]
    if suites and any(a.rsplit("/", 1)[-1] == "bats" for a in c):
        print(t["name"], c[0], *suites)' tests.json >suites
	[ -s suites ] || fail "no test runs a suite" || return 1
	grep -qE " $apart\$" suites || fail "no test runs $apart" || return 1
	# the script of the source this build was configured from
	top=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BUILD_DIR/CMakeCache.txt")
	[ -f "$top/$runner" ] || fail "no $runner in $top" || return 1
	while read -r name command suite; do
		if [ "$suite" = "$apart" ]; then
			! [ "$command" -ef "$top/$runner" ] || fail "$name runs $apart through $runner" || return 1
		else
			[ "$command" -ef "$top/$runner" ] || fail "$name starts $command, not $runner" || return 1
		fi
	done <suites
}
