#!/usr/bin/env bats
# What the README, the manual page and CONTRIBUTING.md tell a user, held to
# the tool: its messages, its signals, its usage text, the commands and
# presets they name.

load ../helpers

src=$BATS_TEST_DIRNAME/../..

# readme_messages: each message of the README's status table, a line
# each, in the row's order: every span in backquotes of the row's second
# column, the lines of one message joined by \n ("`A` / `B`", as the usage
# text's two lines are shown).
readme_messages() {
	awk -F'|' '
		/^\| Condition \| Standard error \|$/ { on = 1; next }
		on && !/^\|/ { exit }
		on && $3 ~ /`/ {
			cell = $3
			gsub(/` \/ `/, "\\n", cell)
			while (match(cell, /`[^`]*`/)) {
				print substr(cell, RSTART + 1, RLENGTH - 2)
				cell = substr(cell, RSTART + RLENGTH)
			}
		}' "$src/README.md"
}

# page_messages: each message the manual page's DIAGNOSTICS lists, as
# readme_messages gives them: a tag that the next tag (.TQ) continues as
# a second line when it is the usage text's, as an alternative otherwise.
page_messages() {
	awk '
		/^\.SH / { on = $2 == "DIAGNOSTICS"; next }
		!on { next }
		/^\.T[PQ]$/ { tag = 1; next }
		tag && /^\.BI? / {
			line = $0
			sub(/^\.BI? /, "", line)
			# the italic word after the text: what the tool puts there
			word = ""
			if (match(line, /" [a-z]+$/)) {
				word = "<" substr(line, RSTART + 2) ">"
				line = substr(line, 1, RSTART)
			}
			gsub(/"/, "", line)
			line = line word
			if (prev == "Tailstamp")
				printf "\\n%s", line
			else
				printf "%s%s", (n++ ? "\n" : ""), line
			prev = line
		}
		{ tag = 0 }
		END { print "" }' "$src/tool/tailstamp.1"
}

# source_messages: every message the tool's code can print, the same way:
# the fixed texts (their \n kept as written) and what perror() completes.
source_messages() {
	{
		grep -ho '"[^"]*\\n"' "$src"/tool/*.cpp "$src"/tool/*.h |
			sed 's/^"//; s/\\n"$//'
		# every call's failure the code words, wherever it is passed on
		# to perror() from
		grep -ho '"[a-z_0-9]*() failed"' "$src"/tool/*.cpp |
			sed 's/^"//; s/"$/: <reason>/'
		# a text the code writes a path after
		grep -ho '_prefix\[\] = "[^"]*"' "$src"/tool/*.cpp |
			sed 's/^[^"]*"//; s/"$/<path>/'
	} | sort -u
}

@test "the status table, the manual page and the code name the same messages" {
	source_messages >code
	[ "$(wc -l <code)" -gt 10 ] || fail "too few messages found: $(cat code)"
	readme_messages | sort -u >readme
	page_messages | sort -u >page
	diff code readme || fail "README and code differ (< code, > README)"
	diff code page || fail "manual page and code differ (< code, > page)"
}

@test "each message of the status table is what the tool prints" {
	printf 'abc' >in
	head -c 100000 /dev/urandom >big
	truncate -s 1T huge
	mkfifo fifo
	# A 1 TiB block is more than any host here gives; the sanitizer's
	# allocator says so by a null as malloc() does, its own warning put in
	# a file of its own.
	# shellcheck disable=SC2034
	big_asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:log_path=$PWD/asan"
	go() {
		status=0
		"$@" >stdout 2>stderr || status=$?
	}
	# The stat() and fstat() rows fail the first and second look of any
	# stat kind at the input's path or descriptor, found in a trace of the
	# same run, whichever calls a glibc makes for them.  The unlinkat()
	# row's line follows the failure's own.
	traced -o looks -P "$PWD/in" -e trace=%%stat "$TAILSTAMP" "$PWD/in" out 1 ||
		fail "clean run"
	# shellcheck disable=SC2034 # the producers' commands use them
	look1=$(call_of looks 1) && look2=$(call_of looks 2) ||
		fail "not two looks at in: $(cat looks)"
	# The cleanup's looks at the output's name and at its own, after a
	# failed write.
	traced -o tidy -e trace=%%stat,write -e inject=write:error=ENOSPC:when=1 \
		"$TAILSTAMP" big out 1 2>/dev/null && fail "the write did not fail"
	# shellcheck disable=SC2034
	look_out=$(cleanup_look tidy out) && look_aside=$(cleanup_look tidy .tailstamp-) ||
		fail "no cleanup looks: $(cat tidy)"
	# the message as the README shows it|its reason|what brings it about|
	# the lines before it|the lines after it
	cat >producers <<-'ROWS'
		Tailstamp\nUsage: [infile] [outfile] [uncompressed size]||go "$TAILSTAMP" in out
		Input and output are the same file||go "$TAILSTAMP" in in 1
		socket() failed: <reason>|Too many open files|go traced -e inject=socket:error=EMFILE "$TAILSTAMP" in out 1 <&-
		stat() failed: <reason>|Input/output error|go traced -P "$PWD/in" -e inject="$look1:error=EIO" "$TAILSTAMP" "$PWD/in" out 1
		fopen() failed: <reason>|No such file or directory|go "$TAILSTAMP" missing out 1
		fstat() failed: <reason>|Input/output error|go traced -P "$PWD/in" -e inject="$look2:error=EIO" "$TAILSTAMP" "$PWD/in" out 1
		dup() failed: <reason>|Too many open files|go traced -e inject=dup:error=EMFILE:when=1 "$TAILSTAMP" in out 1
		open() failed: <reason>|Too many open files|go traced -P "$PWD" -e inject=openat:error=EMFILE "$TAILSTAMP" in "$PWD/out" 1
		ftruncate() failed: <reason>|Input/output error|go traced -e inject=?ftruncate,?ftruncate64:error=EIO:when=1 "$TAILSTAMP" in out 1
		fseek() failed: <reason>|Input/output error|go traced -P "$PWD/big" -e inject=?lseek,?_llseek:error=EIO:when=3 "$TAILSTAMP" big out 1
		Failed to allocate data buffer||ASAN_OPTIONS=$big_asan go "$TAILSTAMP" huge out 1
		fread() failed: <reason>|Input/output error|go traced -P "$PWD/big" -e inject=read:error=EIO "$TAILSTAMP" big out 1
		fwrite() failed: <reason>|No space left on device|go "$TAILSTAMP" in /dev/full 1
		renameat2() failed: <reason>|Read-only file system|go traced -e inject=write:error=ENOSPC:when=1 -e inject=renameat2:error=EROFS "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\n
		renameat() failed: <reason>|Read-only file system|go traced -e inject=write:error=ENOSPC:when=1 -e inject=renameat2:error=EINVAL -e inject=renameat:error=EROFS "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\n
		unlinkat() failed: <reason>|Read-only file system|go traced -e inject=write:error=ENOSPC:when=1 -e inject=unlinkat:error=EROFS "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\n
		fstatat() failed: <reason>|Input/output error|go traced -e inject=write:error=ENOSPC:when=1 -e inject="$look_out:error=EIO" "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\n
		linkat() failed: <reason>|Read-only file system|go traced -e inject=write:error=ENOSPC:when=1 -e inject="$look_aside:error=EIO" -e inject=renameat2:error=EINVAL -e inject=linkat:error=EROFS "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\nfstatat() failed: Input/output error\n|File left at <path>\n
		File left at <path>||go traced -e inject=write:error=ENOSPC:when=1 -e inject=unlinkat:error=EROFS -e inject=renameat2:error=EROFS:when=2 "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\nunlinkat() failed: Read-only file system\nrenameat2() failed: Read-only file system\n
		fclose() failed: <reason>|Input/output error|go traced -P "$PWD/out" -e inject=close:error=EIO:when=1 "$TAILSTAMP" in "$PWD/out" 1
		close() failed: <reason>|Input/output error|go traced -P "$PWD/out" -e inject=close:error=EIO:when=2 "$TAILSTAMP" in "$PWD/out" 1
	ROWS
	readme_messages >messages
	[ -s messages ] || fail "no status table in the README"
	while IFS= read -r message; do
		row=$(M=$message awk -F'|' '$1 == ENVIRON["M"]' producers)
		[ -n "$row" ] || fail "no way to bring about: $message" || return 1
		IFS='|' read -r _ reason command before after <<<"$row"
		rm -f .tailstamp-*
		eval "$command"
		want="$before${message//<reason>/$reason}\n$after"
		# the one file the run left at its own name, for a <path>
		left=(.tailstamp-*)
		want=${want//<path>/${left[0]}}
		expect 1 "${want//%/%%}" || fail "$message" || return 1
	done <messages
}

# signal_numbers NAME...: the numbers of the signals named (SIGHUP), a line
# each, "SIGRTMIN to SIGRTMAX" standing for the range.
signal_numbers() {
	local name n
	while [ $# -gt 0 ]; do
		name=${1#SIG}
		if [ "$name" = RTMIN ] && [ "${2:-}" = to ] && [ "${3:-}" = SIGRTMAX ]; then
			for ((n = $(kill -l RTMIN); n <= $(kill -l RTMAX); n++)); do
				echo "$n"
			done
			shift 3
			continue
		fi
		kill -l "$name" || return 1
		shift
	done
}

@test "the signals the documents list are those the tool catches here" {
	fatal_signals
	# shellcheck disable=SC2154 # fatal_signals sets it
	printf '%s\n' "${fatal[@]}" | sort -n >derived
	# The manual page's list follows "On Linux those are", to the period;
	# another document's would stand in parentheses after "on Linux:".
	awk '/^On Linux those are$/ { on = 1; next }
		on { print } on && /\.$/ { exit }' "$src/tool/tailstamp.1" |
		grep -oE 'SIG[A-Z0-9]+|^to$' >page_names
	[ -s page_names ] || fail "the manual page lists no signals" || return 1
	lists=(page)
	for f in README.md CONTRIBUTING.md CHANGELOG.md bench/README.md; do
		list=${f//\//_}
		# none is no failure: grep's status 1 with nothing found
		flat "$src/$f" | grep -o '(on Linux: [^)]*)' |
			grep -oE 'SIG[A-Z0-9]+|\bto\b' >"${list}_names" || [ ! -s "${list}_names" ]
		[ ! -s "${list}_names" ] || lists+=("$list")
	done
	for doc in "${lists[@]}"; do
		# shellcheck disable=SC2046 # one name a word
		signal_numbers $(cat "${doc}_names") | sort -n >"$doc"
		diff derived "$doc" || fail "$doc's list differs (< caught, > listed)" ||
			return 1
	done
	# The fatal signals a run ignores, from the kernel's own record of a
	# run started with every signal at its default (SigIgn), and each
	# signal a document names as left out or ignored, wherever it does.
	mkfifo in
	"$LAUNCH" "$TAILSTAMP" in out 1 2>/dev/null &
	pid=$!
	exec 5>in
	printf 'abc' >&5
	# held in the read of the payload, which comes after the handlers
	# are in (the output's existing comes before)
	# shellcheck disable=SC2016 # poll evaluates it
	poll 'held_in "$pid" read' || return 1
	mask=$((16#$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$pid/status")))
	exec 5>&-
	wait "$pid" || fail "the run failed" || return 1
	while read -r sig name; do
		[ $((mask >> (sig - 1) & 1)) -eq 0 ] || echo "SIG$name"
	done <listed >ignored
	[ -s ignored ] || fail "the run ignores no fatal signal" || return 1
	for f in README.md CONTRIBUTING.md CHANGELOG.md tool/tailstamp.1; do
		flat "$src/$f" |
			grep -oE 'ignor[a-z]* (the )?SIG[A-Z0-9]+|SIG[A-Z0-9]+ (is|stays) ignored|but (the ignored )?SIG[A-Z0-9]+' |
			grep -oE 'SIG[A-Z0-9]+' | sed "s|^|$f |"
	done >named
	[ -s named ] || fail "no document names a signal left out" || return 1
	while read -r f sig; do
		grep -qxF "$sig" ignored ||
			fail "$f names $sig as left out or ignored; the run ignores $(cat ignored)" || return 1
	done <named
}

@test "the usage text the README shows is the tool's" {
	readme output usage >want
	ts
	expect 1 "$(sed 's/%/%%/g' want)\n"
}

# presets KIND: the names of the presets of that kind (configure, build,
# test or workflow), a line each.
presets() {
	local list
	case $1 in
	configure) list=(cmake --list-presets) ;;
	build) list=(cmake --build --list-presets) ;;
	test) list=(ctest --list-presets) ;;
	workflow) list=(cmake --workflow --list-presets) ;;
	esac
	(cd "$src" && "${list[@]}") | sed -n 's/^  "\([^"]*\)".*/\1/p'
}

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

# docs: the documents a reader copies from, as paths from $src.
docs=(README.md CONTRIBUTING.md bench/README.md CHANGELOG.md)

# backquoted: every `span` of the Markdown documents, a line each.
backquoted() {
	local d
	for d in "${docs[@]}"; do
		# outside the fenced blocks; a span may wrap onto the next line
		# shellcheck disable=SC2016 # the backquotes are Markdown's
		awk '/^ *```/ { fenced = !fenced; next } !fenced' "$src/$d" |
			tr '\n' ' ' | grep -oE '`[^`]+`' | tr -d '`'
	done
}

# slugs FILE: the anchors of FILE's headings, as a Markdown renderer makes
# them: lower case, spaces to dashes, other punctuation dropped.
slugs() {
	sed -n 's/^#\{1,6\} //p' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/ /-/g; s/[^a-z0-9_-]//g'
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
}

# preset_dirs: the build folder of every configure preset, from
# CMakePresets.json, relative to the source folder.
preset_dirs() {
	cat >dirs.cmake <<-'CMAKE'
		file(READ "${JSON}" json)
		string(JSON n LENGTH "${json}" configurePresets)
		math(EXPR last "${n} - 1")
		set(inherited "")
		foreach(i RANGE ${last})
		  string(JSON name GET "${json}" configurePresets ${i} name)
		  string(JSON dir ERROR_VARIABLE none GET "${json}" configurePresets ${i} binaryDir)
		  if(none)
		    string(JSON parent GET "${json}" configurePresets ${i} inherits)
		    set(dir "${dir_${parent}}")
		  endif()
		  set(dir_${name} "${dir}")
		  string(REPLACE "\${presetName}" "${name}" dir "${dir}")
		  string(REPLACE "\${sourceDir}/" "" dir "${dir}")
		  message("${dir}")
		endforeach()
	CMAKE
	cmake -DJSON="$src/CMakePresets.json" -P dirs.cmake 2>&1 | sort -u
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
		elif [[ $word != */* && $word = *.* ]] &&
			grep -qx -e "${word##*.}" extensions; then
			n=$((n + 1))
			grep -qF -e "/$word" tree || [ -e "$BUILD_DIR/$word" ] ||
				fail "no $word anywhere in the project: $span" || return 1
		fi
	done < <(backquoted | sort -u)
	[ "$n" -gt 20 ] || fail "only $n names found"
}

# flat FILE: FILE's prose on one line, the manual page's markup dropped.
flat() {
	sed -e 's/^\.[A-Z][A-Z]* //; /^\.[A-Za-z]*$/d' -e 's/\\f[BIRP]//g; s/\\-/-/g; s/\\(<=/<=/g' \
		-e 's/`//g' "$1" | tr '\n' ' ' | tr -s ' '
}

# flat_documents: every document a user reads, each flattened to a line.
flat_documents() {
	local f
	for f in README.md CONTRIBUTING.md bench/README.md CHANGELOG.md tool/tailstamp.1; do
		flat "$src/$f"
		echo
	done
}

# image_of LEN NUMBER: writes a LEN-byte payload of 0xff bytes to p and
# its image to img, and prints the image's length.
image_of() {
	head -c "$1" /dev/zero | tr '\0' '\377' >p || return 1
	"$TAILSTAMP" p img "$2" || return 1
	stat -c %s img
}

# calc EXPR L P N: EXPR, a formula as the documents write it (mod,
# floor()), worked out for those values.
calc() {
	local e=$1
	e=${e//mod/%}
	e=${e//floor(/(}
	e=${e//−/-}
	# shellcheck disable=SC2034 # the formula names them
	L=$2 P=$3 N=$4
	echo $((e))
}

@test "the layout's formulas and bounds in the README and the manual page are the tool's" {
	# the README's diagram and formulas, the manual page's table and text
	readme_block=$(awk '/^## The image format/ { on = 1 } on && /^```$/ { if (in_) exit; in_ = 1; next } in_' "$src/README.md")
	p_rule=$(sed -n 's/^P = \(.*[^ ]\)  .*/\1/p' <<<"$readme_block")
	n_rules=$(sed -n 's/^N = \(.*[^ ]\)  .*/\1/p' <<<"$readme_block")
	bounds=$(sed -n 's/^offset \(.*\)/\1/p' <<<"$readme_block")
	page=$(flat "$src/tool/tailstamp.1")
	page_rules=$(grep -oE 'where P = [^.]*\.' <<<"$page" | sed 's/^where //; s/\.$//')
	[ -n "$p_rule" ] && [ -n "$n_rules" ] && [ -n "$bounds" ] && [ -n "$page_rules" ] ||
		fail "no formulas: $p_rule; $n_rules; $bounds; $page_rules"
	table=$(awk '/^\.TS$/ { on = 1; next } /^\.TE$/ { on = 0 } on && /\t/' "$src/tool/tailstamp.1" |
		sed 's/\\-/-/g' | tail -n +2)
	[ "$(wc -l <<<"$table")" -eq 4 ] || fail "the page's table: $table"
	read -r lo hi < <(grep -oE '[0-9]+ <= P <= [0-9]+' <<<"$readme_block" | sed 's/ <= P <= / /')
	read -r plo phi < <(grep -oE '[0-9]+ <= P <= [0-9]+' <<<"$page" | sed 's/ <= P <= / /')
	least=$(grep -oE 'at least [0-9]+' <<<"$readme_block" | grep -oE '[0-9]+')
	min_p=99 max_p=0
	for ((l = 0; l < 48; l++)); do
		n=$(image_of "$l" 1) || return 1
		p=$((n - 16 - l))
		[ "$p" -lt "$min_p" ] && min_p=$p
		[ "$p" -gt "$max_p" ] && max_p=$p
		[ "$(calc "$p_rule" "$l" 0 0)" -eq "$p" ] || fail "L=$l: P = $p_rule" || return 1
		IFS='=' read -ra sides <<<"$n_rules"
		for side in "${sides[@]}"; do
			[ "$(calc "$side" "$l" "$p" 0)" -eq "$n" ] ||
				fail "L=$l: N = $side, the tool gives $n" || return 1
		done
		while read -r _ rule; do
			rule=${rule#= }
			[ "$(calc "${rule%% and *}" "$l" "$p" "$n")" -eq "$p" ] ||
				fail "page: L=$l: P = $rule" || return 1
		done <<<"P $page_rules"
		n_page=${page_rules#* and N = }
		[ "$(calc "$n_page" "$l" "$p" "$n")" -eq "$n" ] ||
			fail "page: L=$l: N = $n_page" || return 1
		# the diagram's boundaries: payload, pad, trailer's zeros, size
		want="0 $l $((n - 16)) $((n - 4)) $n"
		got=
		for b in $bounds; do got+="$(calc "$b" "$l" "$p" "$n") "; done
		[ "${got% }" = "$want" ] || fail "L=$l: diagram $bounds gives $got" ||
			return 1
		# the page's table: offsets and lengths that tile the image
		at=0
		while IFS=$'\t' read -r offset length _; do
			[ "$(calc "$offset" "$l" "$p" "$n")" -eq "$at" ] ||
				fail "page table, L=$l: $offset is not $at" || return 1
			at=$((at + $(calc "$length" "$l" "$p" "$n")))
		done <<<"$table"
		[ "$at" -eq "$n" ] || fail "page table, L=$l: ends at $at, not $n" || return 1
		[ $((n % 16)) -eq 0 ] && [ "$n" -ge "$least" ] ||
			fail "L=$l: $n is not a multiple of 16 of at least $least" || return 1
	done
	[ "$lo $hi" = "$min_p $max_p" ] || fail "README: $lo <= P <= $hi, the tool: $min_p to $max_p"
	[ "$plo $phi" = "$min_p $max_p" ] || fail "page: $plo <= P <= $phi"
	[ "$least" -eq "$(image_of 0 1)" ] || fail "at least $least"
	grep -qF "an empty payload gives $(image_of 0 1) bytes" <<<"$page" ||
		fail "the page's empty payload"
}

@test "the byte values the documents give for a number are what the tool stores" {
	# the prose of both, with each pattern's number and four bytes
	{
		flat "$src/README.md" | grep -oE '(-?[0-9]+|2\^32) (as|is) [0-9a-f]{2}( [0-9a-f]{2}){3}' |
			sed -E 's/^([^ ]*) (as|is) /\1|/'
		flat "$src/README.md" | grep -oE 'size [0-9]+ gives [^.]{0,60}then [0-9a-f]{2}( [0-9a-f]{2}){3}' |
			sed -E 's/^size ([0-9]+) .* then /\1|/'
		# beyond the signed 64-bit range, above and below
		flat "$src/tool/tailstamp.1" | grep -oE 'low 32 bits are [0-9a-f]{2}( [0-9a-f]{2}){3} above and [0-9a-f]{2}( [0-9a-f]{2}){3} below' |
			sed -E 's/low 32 bits are (.{11}) above and (.{11}) below/99999999999999999999|\1\n-99999999999999999999|\2/'
	} >values
	[ "$(wc -l <values)" -ge 6 ] || fail "too few values: $(cat values)"
	while IFS='|' read -r number bytes; do
		[ "$number" != '2^32' ] || number=4294967296
		"$TAILSTAMP" /dev/null img "$number" || return 1
		[ "$(tail -c 4 img | od -An -tx1 | sed 's/^ //')" = "$bytes" ] ||
			fail "$number is stored as $(tail -c 4 img | od -An -tx1), not $bytes" ||
			return 1
	done <values
}

@test "the lengths the README gives for its examples are the images' own" {
	readme=$(flat "$src/README.md")
	# the N-byte image of an example's L-byte payload, P bytes of padding
	grep -oE 'the [0-9]+-byte image:? \(?the [0-9]+ payload bytes, [0-9]+ (zero )?bytes of padding, the trailer.s [0-9]+ zero bytes' \
		<<<"$readme" | sed -E 's/[^0-9]+/ /g' >sentences
	[ "$(wc -l <sentences)" -eq 2 ] || fail "sentences: $(cat sentences)"
	# the payloads of the quick start and the first run, in that order
	for ex in quick-start first-run; do
		readme example "$ex" | grep -o "printf '[^']*'" | head -n 1
	done >payloads
	paste -d' ' sentences payloads >rows
	while read -r n l p trailer printf_payload; do
		printf_payload=${printf_payload#printf }
		eval "printf $printf_payload" >payload
		[ "$(stat -c %s payload)" -eq "$l" ] || fail "$l payload bytes: $printf_payload" ||
			return 1
		[ "$(image_of "$l" 1)" -eq "$n" ] || fail "$l bytes give $(image_of "$l" 1), not $n" ||
			return 1
		[ $((n - l - 16)) -eq "$p" ] && [ "$trailer" -eq 12 ] ||
			fail "padding $p, trailer $trailer for $l bytes" || return 1
	done <rows
	# the worked example: an L-byte payload and a number give N bytes,
	# then zeros up to the field
	read -r l number n zeros < <(grep -oE 'A [0-9]+-byte payload with size [0-9]+ gives [0-9]+ bytes: the payload, [0-9]+ zero bytes' <<<"$readme" |
		sed -E 's/[^0-9]+/ /g')
	readme example worked | grep -q "head -c $l " || fail "the worked example's payload isn't $l bytes"
	readme example worked | grep -q " image.bin $number\$" || fail "its number isn't $number"
	[ "$(image_of "$l" "$number")" -eq "$n" ] && [ $((n - l - 4)) -eq "$zeros" ] ||
		fail "$l bytes: $n and $zeros zeros"
	# what a reader checks: the bytes before the field that are always zero
	read -r zero trailer < <(grep -oE 'the [0-9]+ bytes before the size field are zero \(the trailer.s [0-9]+' <<<"$readme" |
		sed -E 's/[^0-9]+/ /g')
	least=99
	for ((l = 0; l < 48; l++)); do
		image_of "$l" 1 >/dev/null || return 1
		z=$(od -An -v -tx1 img | tr -s ' \n' '\n' | grep . | head -n -4 | tac |
			awk '$1 != "00" { exit } { n++ } END { print n + 0 }')
		[ "$z" -lt "$least" ] && least=$z
	done
	[ "$least" -eq "$zero" ] || fail "at least $least zeros before the field, not $zero"
	[ "$trailer" -eq 12 ] || fail "the trailer's $trailer"
}

@test "the statuses a shell shows, and the signals left out, are as the documents say" {
	readme=$(flat "$src/README.md")
	page=$(flat "$src/tool/tailstamp.1")
	# A FIFO output whose reader goes: the status a shell shows, once
	# the signals are at their defaults.
	head -c 200000 /dev/urandom >big
	mkfifo fifo
	head -c 1 fifo >/dev/null &
	status=0
	# shellcheck disable=SC2016 # the inner shell expands it
	"$LAUNCH" bash -c '"$0" big fifo 1 2>/dev/null' "$TAILSTAMP" || status=$?
	wait
	[ "$status" -eq $((128 + $(kill -l PIPE))) ] || fail "the shell saw $status"
	grep -qF "as for any writer ($status)" <<<"$readme" || fail "README: not $status"
	grep -qF "$status for SIGPIPE" <<<"$page" || fail "page: not $status"
	grep -qF '(a shell shows 128+n)' <<<"$readme" || fail "README: no 128+n"
	grep -qF '128 plus the signal' <<<"$page" || fail "page: no 128 plus"
	# The numbers below the first real-time signal that have no name are
	# glibc's, for its threads.
	kept=()
	for ((n = 1; n < $(kill -l RTMIN); n++)); do
		[ -n "$(kill -l "$n")" ] || kept+=("$n")
	done
	[ ${#kept[@]} -eq 2 ] || fail "glibc keeps ${kept[*]}"
	pair="${kept[0]} and ${kept[1]}"
	for doc in readme page; do
		grep -oiE 'signals [0-9]+ and [0-9]+' <<<"${!doc}" | sed 's/^[Ss]ignals //' |
			sort -u >pairs
		[ "$(cat pairs)" = "$pair" ] || fail "$doc names $(cat pairs), not $pair" ||
			return 1
	done
	grep -qF "(kill -s ${kept[1]})" <<<"$readme" || fail "README's kill"
	# Exits: the tool's own 0 and 1.
	grep -qF "$(printf 'Status 0 when the image is written and closed; 1 otherwise')" <<<"$readme" ||
		fail "README's statuses"
	grep -qF '0 when the image has been written and closed; 1 on any failure' <<<"$page" ||
		fail "page's statuses"
	ts in out 1
	[ "$status" -eq 1 ] || fail "a failure gives $status"
	printf 'x' >in
	ts in out 1
	[ "$status" -eq 0 ] || fail "a success gives $status"
}

@test "the 32-bit host's largest image is what the layout and the host's largest block give" {
	# the largest block a 32-bit glibc gives, from the 32-bit compiler
	max=$(i686-linux-gnu-g++ -dM -E -x c++ /dev/null | sed -n 's/^#define __PTRDIFF_MAX__ //p')
	max=$((max))
	[ "$max" -gt 0 ] || fail "no PTRDIFF_MAX"
	# the largest payload whose image fits, by the README's length rule,
	# which the test above holds to the tool
	rule=$(awk '/^N = / { sub(/^N = /, ""); sub(/  .*/, ""); print; exit }' "$src/README.md")
	rule=${rule##*= }
	l=$(((max / 16 - 2) * 16 + 15))
	n=$(calc "$rule" "$l" 0 0)
	[ "$n" -le "$max" ] && [ "$(calc "$rule" $((l + 1)) 0 0)" -gt "$max" ] ||
		fail "$l is not the largest payload for $max by $rule"
	less=$(((max + 1) - n))
	readme=$(flat "$src/README.md")
	page=$(flat "$src/tool/tailstamp.1")
	grep -qF "a payload of up to $l bytes from a file" <<<"$readme" || fail "README: not $l"
	[ $((max + 1)) -eq $((2 * 1024 * 1024 * 1024)) ] || fail "not 2 GiB: $max"
	for doc in readme page; do
		grep -oE 'largest image (is )?2 GiB less [0-9]+ bytes' <<<"${!doc}" |
			grep -oE '[0-9]+ bytes' | sort -u >said
		[ "$(cat said)" = "$less bytes" ] || fail "$doc: $(cat said), not $less" ||
			return 1
	done
	# the largest block itself, wherever a document gives it
	for f in README.md CONTRIBUTING.md CHANGELOG.md tool/tailstamp.1; do
		flat "$src/$f" | grep -oE '[0-9]+ GiB on a 32-bit host|on a 32-bit host, [0-9]+ GiB|no block over [0-9]+ GiB' |
			grep -oE '[0-9]+ GiB' | sed "s|^|$f |"
	done >blocks
	[ "$(wc -l <blocks)" -ge 3 ] || fail "the largest block given too few times: $(cat blocks)"
	while read -r f said; do
		[ "$said" = "$(((max + 1) / 1024 / 1024 / 1024)) GiB" ] ||
			fail "$f gives a 32-bit host's largest block as $said" || return 1
	done <blocks
}

@test "the manual page and the changelog carry the project's version and the date of its last change" {
	version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
	[ -n "$version" ] || fail "no version"
	read -r heading date < <(sed -n 's/^## \([^ ]*\) (\([0-9-]*\))$/\1 \2/p' "$src/CHANGELOG.md" | head -n 1)
	[ "$heading" = "$version" ] || fail "CHANGELOG's first is $heading"
	grep -qx ".TH TAILSTAMP 1 $date \"tailstamp $version\" \"User Commands\"" \
		"$src/tool/tailstamp.1" || fail "page: $(grep '^\.TH' "$src/tool/tailstamp.1")"
	# the release is dated by its last change: no commit is newer
	last=$(git -C "$src" log -1 --format=%cs) || fail "no git log" || return 1
	[[ ! "$last" > "$date" ]] || fail "CHANGELOG's $version is dated $date, changed since, on $last"
	# the messages CHANGELOG quotes are the tool's
	source_messages | sed 's/: <reason>$//; s/ <path>$//' >messages
	grep -oE '"[^"]*\(\) failed"|"[A-Z][^"]*"' "$src/CHANGELOG.md" | tr -d '"' >quoted
	[ -s quoted ] || fail "CHANGELOG quotes no message"
	while IFS= read -r m; do
		grep -qxF -e "$m" messages || fail "CHANGELOG quotes $m" || return 1
	done <quoted
}

@test "the manual page's examples run as shown, and the pages it names exist" {
	on_path
	awk '/^\.EX$/ { n++; on = 1; next } /^\.EE$/ { on = 0 } on { print > ("example" n) }' \
		"$src/tool/tailstamp.1"
	[ -f example3 ] || fail "fewer than three examples"
	for f in example*; do sed -i 's/\\-/-/g' "$f"; done
	head -c 100000 /dev/urandom >vmlinux
	sh -e example1 || fail "the first: $(cat example1)"
	[ "$(sh -e example3 | tr -d ' ')" = 100000 ] || fail "read back: $(sh example3)"
	mv image.bin first.bin
	bash -e example2 || fail "the second"
	cmp image.bin first.bin || fail "the two examples differ"
	# the other pages it names
	grep -oE '^\.BR [a-z0-9_]+ \([0-9]\)' "$src/tool/tailstamp.1" | sort -u >refs
	[ "$(wc -l <refs)" -gt 4 ] || fail "refs: $(cat refs)"
	while read -r _ name section; do
		section=${section//[()]/}
		man -w "$section" "$name" >/dev/null 2>&1 ||
			fail "no page $name($section)" || return 1
	done <refs
}

@test "the benchmark's README gives the sizes, rounds and columns bench/run.sh uses, and the README its results" {
	run_sh=$src/bench/run.sh
	bench=$(flat "$src/bench/README.md")
	# the full run's sizes and rounds: the first list in run.sh
	sizes=$(grep -m1 '^sizes=(' "$run_sh" | grep -oE '"[^"]*"' | tr -d '"')
	labels=$(cut -d'|' -f1 <<<"$sizes" | paste -sd'|' | sed 's/|\([^|]*\)$/ and \1/; s/|/, /g')
	rounds=$(cut -d'|' -f3 <<<"$sizes" | paste -sd'|' | sed 's/|\([^|]*\)$/ and \1/; s/|/, /g')
	grep -qF "random payloads of $labels ($rounds rounds)" <<<"$bench" ||
		fail "not: payloads of $labels ($rounds rounds)"
	pipe_size=$(sed -n 's/^pipe_size=//p' "$run_sh" | head -n 1)
	pipe_rounds=$(sed -n 's/^pipe_rounds=//p' "$run_sh" | head -n 1)
	grep -qF "a $((pipe_size / 1048576)) MiB pipe as the input" <<<"$bench" ||
		fail "not a $((pipe_size / 1048576)) MiB pipe"
	grep -qF "$pipe_rounds rounds; the time includes" <<<"$bench" ||
		fail "not $pipe_rounds rounds for the pipe"
	# the limit's allowance for the program
	allowance=$(grep -oE '\+ [0-9]+ \)\)' "$run_sh" | sort -u | grep -oE '[0-9]+')
	[ "$(wc -l <<<"$allowance")" -eq 1 ] || fail "allowances: $allowance"
	grep -qF "plus $((allowance / 1024)) MiB for the program" <<<"$bench" ||
		fail "not $((allowance / 1024)) MiB"
	# the tables: run.sh's headers, and a row for each place and size
	for table in times memory; do
		header=$(sed -n "s/^$table=\"\\(.*\\)\$/\\1/p" "$run_sh")
		grep -qxF -e "$header" "$src/bench/README.md" || fail "no table headed $header" ||
			return 1
		awk -v h="$header" '$0 == h { on = 1; getline; next } on && !/^\|/ { exit }
			on { split($0, c, "|"); print c[2] "|" c[3] }' "$src/bench/README.md" |
			sed 's/ *| */|/g; s/^ //; s/ $//' >"$table.rows"
		for where in tmpfs disk; do
			cut -d'|' -f1 <<<"$sizes" | sed "s/^/$where|/"
		done >want.rows
		echo "tmpfs|pipe $((pipe_size / 1048576)) MiB" >>want.rows
		diff want.rows "$table.rows" || fail "$table's rows differ" || return 1
	done
	# The README's summary, worked out from the tables: the tool's ratio to
	# cp up to 1 MiB and from 64 MiB on, and its largest memory.
	ratios=$(awk -F'|' '/^\| where \| size \| cp ms/ { on = 1; getline; next }
		on && !/^\|/ { exit } on { gsub(/ /, "", $3); print $3, $6 }' "$src/bench/README.md")
	small=$(awk '$1 == "0B" || $1 == "1MiB" { print $2 }' <<<"$ratios" | sort -g)
	large=$(awk '$1 != "0B" && $1 != "1MiB" { print $2 }' <<<"$ratios" | sort -g)
	most=$(awk -F'|' '/^\| where \| size \| tailstamp MiB/ { on = 1; getline; next }
		on && !/^\|/ { exit } on { print $4 }' "$src/bench/README.md" | sort -g | tail -n 1 | tr -d ' ')
	summary=$(printf 'Up to 1 MiB the tool took %.2f to %.2f of cp'\''s time; from 64 MiB on, %.2f to %.2f times' \
		"$(head -n 1 <<<"$small")" "$(tail -n 1 <<<"$small")" \
		"$(head -n 1 <<<"$large")" "$(tail -n 1 <<<"$large")")
	readme=$(flat "$src/README.md")
	grep -qF "$summary" <<<"$readme" || fail "the README should say: $summary"
	grep -qF "at most $most MiB" <<<"$readme" || fail "the README should say: at most $most MiB"
}

@test "the kernel's limit for one write and the benchmark's memory field are as the documents give them" {
	# Linux writes at most INT_MAX rounded down to a page in one call.
	page=$(getconf PAGESIZE) || fail "no page size"
	limit="2 GiB less $((page / 1024)) KiB"
	grep -qF "single write is limited to $limit," "$src/tool/tailstamp.1" ||
		fail "the manual page should say $limit"
	# and wherever another document gives it
	flat_documents | grep -oE 'limit for (a single|one) write \([^)]*\)|single write is limited to [0-9]+ [A-Za-z]+ less [0-9]+ [A-Za-z]+' |
		grep -oE '[0-9]+ [A-Za-z]+ less [0-9]+ [A-Za-z]+' | sort -u >said
	[ "$(cat said)" = "$limit" ] || fail "the documents give $(cat said), not $limit"
	# the memory column is the field run.sh asks GNU time for
	field=$(grep -o "/usr/bin/time -f '[^']*'" "$src/bench/run.sh" | sed "s/.*-f '//; s/'$//")
	[ -n "$field" ] || fail "run.sh asks time for no field"
	grep -qF "(GNU time's $field)" <<<"$(flat "$src/bench/README.md")" ||
		fail "bench/README should name $field"
}

@test "the labels, options, flags and launcher options the documents name are the build's" {
	# labels: those CTest knows in this build
	(cd "$BUILD_DIR" && ctest --print-labels) | sed -n 's/^  //p' >labels
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	grep -oE 'labell?ed `[a-z-]+`' "$src/CONTRIBUTING.md" | grep -oE '`[^`]*`' | tr -d '`' |
		sort -u >named
	[ "$(wc -l <named)" -ge 4 ] || fail "labels named: $(cat named)"
	while IFS= read -r label; do
		grep -qxF -e "$label" labels || fail "no label $label: $(cat labels)" || return 1
	done <named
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
	# for image.bin, which readme.bats builds by that name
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
	printf '%s\n' "$((n16 - n0))-byte boundary" "$trailer-byte trailer" \
		"$order significant byte first" >layout
	# kind%every mention of it%what a mention is cut to%where it is defined
	while IFS='%' read -r kind pattern cut defined; do
		sed -E 's/\(tailstamp_[a-z_]+ for image\.bin\)//g' docs | grep -oE "$pattern" |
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
		a compiler%[a-z0-9_]+-linux-gnu[a-z0-9]*-g\+\+%%compilers
		the package's folder%[A-Za-z0-9_/<>.-]*(cmake/tailstamp|tailstamp/cmake)[A-Za-z0-9_/.-]*%s#[/.]+$##; s#^(/usr/local/|/usr/|<prefix>/|/)##%cmake_dir
		the boundary%[0-9]+-byte boundary%%layout
		the trailer%[0-9]+-byte trailer%%layout
		the byte order%(most|least) significant byte first%%layout
		a package's file%tailstamp(_[0-9][^ _]*_[a-z0-9]+\.deb|-[0-9][^ ]*\.rpm)%%package_files
		an install's folder%(^|[ (])share/[a-z0-9/._-]*[a-z0-9]%s#^[ (]##%install_paths
		a system folder the build reads%/usr/src/[a-z0-9_-]+%%src_dirs
	ROWS
}

# The bounds are judged by the function's own check (the rule's script,
# which the function runs on SIZE): a range's ends are taken and the
# numbers just past them refused; a recipe's test lets through exactly
# that range; each value given as refused is.
@test "the SIZE range, the recipes' bound and the refused values any document gives are the function's" {
	flat_documents >docs
	takes() { sh "$src/cmake/tailstamp-stamp.sh" size "$1" >/dev/null; }
	grep -oE 'number from [0-9]+ to [0-9]+' docs | sed 's/number from //; s/ to / /' >ranges
	[ -s ranges ] || fail "no range given" || return 1
	while read -r lo hi; do
		takes "$lo" && takes "$hi" || fail "from $lo to $hi: an end is refused" || return 1
		if [ "$lo" -gt 0 ] && takes "$((lo - 1))"; then
			fail "from $lo to $hi: $((lo - 1)) is taken too"
			return 1
		fi
		! takes "$((hi + 1))" || fail "from $lo to $hi: $((hi + 1)) is taken too" || return 1
	done <ranges
	# a recipe's test of the size it stamps
	grep -oE '"\$\$?size" -(le|lt) [0-9]+' docs | sed 's/^[^-]*//' >tests
	[ -s tests ] || fail "no recipe's bound" || return 1
	while read -r op bound; do
		case $op in
		-le) ;;
		-lt) bound=$((bound - 1)) ;;
		*) fail "$op: no such test" || return 1 ;;
		esac
		takes "$bound" && ! takes "$((bound + 1))" ||
			fail "$op: $bound is not the largest size taken" || return 1
	done <tests
	grep -oE 'not a whole number from [0-9]+ to [0-9]+ \([^)]*\)' docs |
		sed 's/^[^(]*(//; s/)$//' | tr ',' '\n' | sed 's/^ *//' | grep -v ' ' >refused
	[ -s refused ] || fail "no refused values given" || return 1
	while read -r value; do
		! takes "$value" || fail "$value is given as refused, and is taken" || return 1
	done <refused
}

# The hosts table's rows, by architecture: the compiler's package each
# row names is the one of the compiler its preset (the architecture's
# name; amd64's is ci) builds with, and the emulator it is tested under
# is the one the preset runs the tests with, or none for natively.
@test "the hosts table names each architecture's preset's compiler and emulator" {
	python3 - "$src/CMakePresets.json" >presets <<-'PY'
		import json, sys
		presets = {p["name"]: p for p in json.load(open(sys.argv[1]))["configurePresets"]}
		def var(p, name):
		    while p is not None:
		        if name in p.get("cacheVariables", {}):
		            return p["cacheVariables"][name]
		        p = presets.get(p.get("inherits"))
		    return ""
		for name, p in presets.items():
		    emulator = var(p, "CMAKE_CROSSCOMPILING_EMULATOR").split(";")[0]
		    print(name, var(p, "CMAKE_CXX_COMPILER") or "-", emulator.rsplit("/", 1)[-1] or "-")
	PY
	awk -F'|' '/^\| architecture \| built with \|/ { on = 1; getline; next }
		on && !/^\|/ { exit }
		on { print $2 "|" $3 "|" $4 }' "$src/README.md" | sed 's/ *| */|/g; s/^ *//' >rows
	[ "$(wc -l <rows)" -ge 10 ] || fail "the hosts table's rows: $(cat rows)" || return 1
	while IFS='|' read -r arch built tested; do
		preset=$arch
		[ "$arch" != amd64 ] || preset=ci
		read -r _ compiler emulator < <(grep "^$preset " presets) ||
			fail "$arch: no preset $preset" || return 1
		# shellcheck disable=SC2016 # the backquotes are Markdown's
		want='`g++`'
		[ "$compiler" = - ] || want="\`g++-${compiler%-g++}\`"
		[ "$built" = "$want" ] || fail "$arch: built with $built, its preset's $want" || return 1
		if [ "$emulator" = - ]; then
			[[ $tested = natively* ]] || fail "$arch: tested $tested, natively by its preset" || return 1
		else
			[[ $tested = "under \`$emulator\`"* ]] ||
				fail "$arch: tested $tested, under $emulator by its preset" || return 1
		fi
	done <rows
}

# The default target's name: the README's cut and bound, as the function
# cuts: the length it is kept to, the hash's share and the longest kept
# whole.
@test "the default target name's cut the README gives is the function's" {
	add_image=$src/cmake/tailstamp-add-image.cmake
	longest=$(sed -n 's/^ *if(length GREATER \([0-9]*\))$/\1/p' "$add_image")
	# shellcheck disable=SC2016 # CMake's variables, not the shell's
	cut_to=$(sed -n 's/^ *string(SUBSTRING "${target}" 0 \([0-9]*\) target)$/\1/p' "$add_image")
	# shellcheck disable=SC2016
	share=$(sed -n 's/^ *string(SUBSTRING "${hash}" 0 \([0-9]*\) hash)$/\1/p' "$add_image")
	[ -n "$longest" ] && [ -n "$cut_to" ] && [ -n "$share" ] ||
		fail "no cut in $add_image: $longest $cut_to $share" || return 1
	flat_documents | grep -oE 'cut to [0-9]+ characters and [0-9]+ of a hash where longer than [0-9]+' |
		sort -u >cuts
	[ -s cuts ] || fail "no document gives the cut" || return 1
	while read -r line; do
		[ "$line" = "cut to $cut_to characters and $share of a hash where longer than $longest" ] ||
			fail "the documents say $line; the function cuts to $cut_to and $share where longer than $longest" ||
			return 1
	done <cuts
}

# A reason a document gives for a failure is one the system has, and the
# run's own name for a file it leaves is the one the code makes.
@test "the reasons and the private name the documents give are the system's and the code's" {
	# every error number the system names, not a range written here
	python3 -c 'import errno, os; [print(os.strerror(n)) for n in sorted(errno.errorcode)]' >reasons
	# after a "call() failed: ", in backquotes or quotes, and the manual
	# page's reasons in parentheses
	{
		flat_documents | grep -oE '[a-z_0-9]+\(\) failed: [A-Z][A-Za-z ,/-]*[a-z]' |
			sed 's/^[^:]*: //'
		grep -hE '^\.RB \( "[A-Z][^"]*" \)' "$src/tool/tailstamp.1" | sed 's/^[^"]*"//; s/".*//'
		# and those given as examples of <reason>
		# shellcheck disable=SC2016 # the backquotes are Markdown's
		tr '\n' ' ' <"$src/README.md" | tr -s ' ' |
			grep -oE '`<reason>` is the system.s description of the error, such as [^.]*' |
			grep -oE '`[A-Z][^`]*`' | tr -d '`'
		flat "$src/tool/tailstamp.1" | grep -oE 'reason is the system.s description of the error, such as "[^"]*"' |
			sed 's/.*"\(.*\)"$/\1/'
	} | sort -u >given
	[ -s given ] || fail "no reason given" || return 1
	grep -vxF -f reasons given >unknown &&
		fail "reasons the system doesn't have: $(cat unknown)"
	# the private name: the code's format, its numbers by what they are
	format=$(grep -ohE '"\.tailstamp-%[a-z]+-%[a-z]+"' "$src"/tool/*.cpp | tr -d '"')
	[ -n "$format" ] || fail "no private name in the code" || return 1
	want=$(sed -E 's/%l?d/pid/; s/%ll?u/inode/' <<<"$format")
	flat_documents | grep -oE '\.tailstamp.{0,4}pid.{0,4}inode' | tr -d ' <>' | sort -u >names
	[ -s names ] || fail "no document gives the private name" || return 1
	while read -r name; do
		[ "$name" = "$want" ] || fail "a document gives $name, the code makes $want" || return 1
	done <names
}
