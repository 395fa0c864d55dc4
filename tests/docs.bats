#!/usr/bin/env bats
# What the README, the manual page and CONTRIBUTING.md tell a user, held to
# the tool: its messages, its signals, its usage text, the commands and
# presets they name.

load helpers

src=$BATS_TEST_DIRNAME/..

# readme_messages: each message of the README's status table, one row a
# line, the row's lines joined by \n ("`A` / `B`", as the usage text's
# two lines are shown), its alternatives on lines of their own ("`A` or
# `B`").
readme_messages() {
	awk -F'|' '
		/^\| Condition \| Standard error \|$/ { on = 1; next }
		on && !/^\|/ { exit }
		on && $3 ~ /`/ {
			cell = $3
			gsub(/` \/ `/, "\\n", cell)
			gsub(/` or `/, "`\n`", cell)
			n = split(cell, parts, "\n")
			for (i = 1; i <= n; i++) {
				if (match(parts[i], /`[^`]*`/))
					print substr(parts[i], RSTART + 1, RLENGTH - 2)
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
			reason = sub(/" reason$/, "", line)
			gsub(/"/, "", line)
			if (reason)
				line = line "<reason>"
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
		grep -ho '\(perror\|fail\|fail_output\)("[^"]*")' "$src"/tool/*.cpp |
			sed 's/^[a-z_]*("//; s/")$/: <reason>/'
	} | sort -u
}

@test "the status table, the manual page and the code name the same messages" {
	source_messages >code
	[ "$(wc -l <code)" -gt 10 ] || fail "too few messages found: $(cat code)"
	readme_messages | sort >readme
	page_messages | sort >page
	diff code readme || fail "README and code differ (< code, > README)"
	diff code page || fail "manual page and code differ (< code, > page)"
}

@test "each message of the status table is what the tool prints" {
	printf 'abc' >in
	head -c 100000 /dev/urandom >big
	truncate -s 1T huge
	mkfifo fifo
	# the producers' commands use these
	# shellcheck disable=SC2034
	if [ "$(elf_bits)" -eq 32 ]; then
		stat=statx seek=_llseek
	else
		stat=newfstatat seek=lseek
	fi
	# A 1 TiB block is more than any host here gives; the sanitizer's
	# allocator says so by a null as malloc() does, its own warning put in
	# a file of its own.
	# shellcheck disable=SC2034
	big_asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:log_path=$PWD/asan"
	go() {
		status=0
		"$@" >stdout 2>stderr || status=$?
	}
	# the message as the README shows it|its reason|what brings it about
	cat >producers <<-'ROWS'
		Tailstamp\nUsage: [infile] [outfile] [uncompressed size]||go "$TAILSTAMP" in out
		Input and output are the same file||go "$TAILSTAMP" in in 1
		socket() failed: <reason>|Too many open files|go traced -e inject=socket:error=EMFILE "$TAILSTAMP" in out 1 <&-
		stat() failed: <reason>|Input/output error|go traced -P "$PWD/in" -e inject="$stat":error=EIO:when=1 "$TAILSTAMP" "$PWD/in" out 1
		fopen() failed: <reason>|No such file or directory|go "$TAILSTAMP" missing out 1
		fstat() failed: <reason>|Input/output error|go traced -P "$PWD/in" -e inject="$stat":error=EIO:when=2 "$TAILSTAMP" "$PWD/in" out 1
		dup() failed: <reason>|Too many open files|go traced -e inject=dup:error=EMFILE:when=1 "$TAILSTAMP" in out 1
		open() failed: <reason>|Too many open files|go traced -P "$PWD" -e inject=openat:error=EMFILE "$TAILSTAMP" in "$PWD/out" 1
		ftruncate() failed: <reason>|Input/output error|go traced -e inject=?ftruncate,?ftruncate64:error=EIO:when=1 "$TAILSTAMP" in out 1
		fseek() failed: <reason>|Input/output error|go traced -P "$PWD/big" -e inject="$seek":error=EIO:when=3 "$TAILSTAMP" big out 1
		Failed to allocate data buffer||ASAN_OPTIONS=$big_asan go "$TAILSTAMP" huge out 1
		fread() failed: <reason>|Input/output error|go traced -P "$PWD/big" -e inject=read:error=EIO "$TAILSTAMP" big out 1
		fwrite() failed: <reason>|No space left on device|go "$TAILSTAMP" in /dev/full 1
		fclose() failed: <reason>|Input/output error|go traced -P "$PWD/out" -e inject=close:error=EIO:when=1 "$TAILSTAMP" in "$PWD/out" 1
	ROWS
	readme_messages >messages
	[ -s messages ] || fail "no status table in the README"
	while IFS= read -r message; do
		row=$(M=$message awk -F'|' '$1 == ENVIRON["M"]' producers)
		[ -n "$row" ] || fail "no way to bring about: $message" || return 1
		IFS='|' read -r _ reason command <<<"$row"
		eval "$command"
		want=${message//<reason>/$reason}
		expect 1 "${want//%/%%}\n" || fail "$message" || return 1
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

@test "the signals the README and the manual page list are those the tool catches here" {
	fatal_signals
	# shellcheck disable=SC2154 # fatal_signals sets it
	printf '%s\n' "${fatal[@]}" | sort -n >derived
	# The README's list stands in parentheses after "on Linux:".
	tr '\n' ' ' <"$src/README.md" |
		grep -o '(on Linux: [^)]*)' | grep -oE 'SIG[A-Z0-9]+|\bto\b' >readme_names
	# The manual page's follows "On Linux those are", to the period.
	awk '/^On Linux those are$/ { on = 1; next }
		on { print } on && /\.$/ { exit }' "$src/tool/tailstamp.1" |
		grep -oE 'SIG[A-Z0-9]+|^to$' >page_names
	for doc in readme page; do
		# shellcheck disable=SC2046 # one name a word
		signal_numbers $(cat "${doc}_names") | sort -n >"$doc"
		diff derived "$doc" || fail "$doc's list differs (< caught, > listed)" ||
			return 1
	done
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
			"$src/CONTRIBUTING.md" "$src/README.md"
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
		[ -e "$src/$f" ] || [ -e "$src/tests/$f" ] || [ -e "$src/tool/$f" ] ||
			fail "CONTRIBUTING.md names $f, which isn't there" || return 1
	done <files
}
