#!/usr/bin/env bats
# What the documents say the tool prints and how a run ends, held to the
# tool: the status table's messages against the code, the manual page and
# what the tool prints and leaves in each condition, its conditions
# against the manual page's, the signal lists against the set derived on
# the host, the manual page's transcripts replayed, its examples run and
# its tables of signals and of the cleanup brought about, the usage text,
# the operands, the statuses and reasons, and the name it leaves a file at.
#
# src and docs come from documents.bash, which shellcheck is not shown.
# shellcheck disable=SC2154

load ../helpers
load documents

@test "the status table, the manual page and the code name the same messages, and the same output after each" {
	source_messages >code
	[ "$(wc -l <code)" -gt 10 ] || fail "too few messages found: $(cat code)"
	readme_messages | sort -u >readme
	page_messages | sort -u >page
	diff code readme || fail "README and code differ (< code, > README)"
	diff code page || fail "manual page and code differ (< code, > page)"
	# and what each leaves at the output's name, which the next test holds
	# the README's table to: the page says it once in each entry
	readme_states | tr -d '`' | sort -u >readme_left
	page_states | sort -u >page_left
	diff readme_left page_left ||
		fail "what the README and the manual page say a failure leaves differ (< README, > page)" || return 1
	# and the calls made where the file system takes no rename flags are
	# the same in both
	flat "$src/tool/tailstamp.1" | grep -oE '[a-z0-9_]+ ?\(\) is the call where the file system takes no rename flags' |
		sed 's/ \{0,1\}().*//' | sort >page_flagless
	readme_prose | grep -oE 'on a file system that takes no rename flags, `[a-z0-9_]+\(\) failed' |
		grep -oE '`[a-z0-9_]+' | tr -d '`' | sort >readme_flagless
	[ "$(wc -l <page_flagless)" -ge 2 ] || fail "the page's calls without rename flags: $(cat page_flagless)" || return 1
	diff readme_flagless page_flagless ||
		fail "the calls without rename flags differ (< README, > page)" || return 1
	# and what holds a closed standard descriptor is what the call in the
	# message for it makes
	holder=$(flat "$src/tool/tailstamp.1" | grep -oE 'closed when the tool starts is held by an? [a-z]+' |
		grep -oE '[a-z]+$')
	call=$(readme_conditions | awk -F'\t' '$2 ~ /closed standard descriptor/ { print $1 }' |
		grep -oE '^[a-z_0-9]+\(\) failed' | sed 's/() failed//')
	[ -n "$holder" ] && [ -n "$call" ] || fail "no holder ('$holder') or no call ('$call')" || return 1
	[ "$holder" = "$call" ] || fail "the page holds a closed descriptor by a $holder, the message names $call()" || return 1
}

@test "each message of the status table is what the tool prints, and leaves the output and its other names as the documents say" {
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
		Input and output are the same file||go "$TAILSTAMP" out out 1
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
		fwrite() failed: <reason>|No space left on device|go traced -e inject=write:error=ENOSPC:when=1 "$TAILSTAMP" big out 1
		renameat2() failed: <reason>|Read-only file system|go traced -e inject=write:error=ENOSPC:when=1 -e inject=renameat2:error=EROFS "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\n
		renameat() failed: <reason>|Read-only file system|go traced -e inject=write:error=ENOSPC:when=1 -e inject=renameat2:error=EINVAL -e inject=renameat:error=EROFS "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\n
		unlinkat() failed: <reason>|Read-only file system|go traced -e inject=write:error=ENOSPC:when=1 -e inject=unlinkat:error=EROFS "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\n
		fstatat() failed: <reason>|Input/output error|go traced -e inject=write:error=ENOSPC:when=1 -e inject="$look_out:error=EIO" "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\n
		renameat2() failed: <reason>|Read-only file system|go traced -e inject=write:error=ENOSPC:when=1 -e inject=unlinkat:error=EROFS -e inject=renameat2:error=EROFS:when=2 "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\nunlinkat() failed: Read-only file system\n|File left at <path>\n
		linkat() failed: <reason>|Read-only file system|go traced -e inject=write:error=ENOSPC:when=1 -e inject="$look_aside:error=EIO" -e inject=renameat2:error=EINVAL -e inject=linkat:error=EROFS "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\nfstatat() failed: Input/output error\n|File left at <path>\n
		File left at <path>||go traced -e inject=write:error=ENOSPC:when=1 -e inject=unlinkat:error=EROFS -e inject=renameat2:error=EROFS:when=2 "$TAILSTAMP" big out 1|fwrite() failed: No space left on device\nunlinkat() failed: Read-only file system\nrenameat2() failed: Read-only file system\n
		fclose() failed: <reason>|Input/output error|go traced -P "$PWD/out" -e inject=close:error=EIO:when=1 "$TAILSTAMP" in "$PWD/out" 1
		close() failed: <reason>|Input/output error|go traced -P "$PWD/out" -e inject=close:error=EIO:when=2 "$TAILSTAMP" in "$PWD/out" 1
	ROWS
	readme_states >messages
	page_entries >page.entries
	done_messages=
	[ -s messages ] || fail "no status table in the README"
	# what the loop holds a created output to, as the README says it
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	readme_prose | grep -qF 'One that the run had to create is, in the rows `as it was`, missing or empty.' ||
		fail "the README should say a created output is missing or empty in the rows as it was" || return 1
	while IFS=$'\t' read -r message state; do
		# a message the table gives twice is brought about by its second row
		seen=$(grep -cxF -- "$message" <<<"$done_messages" || :)
		done_messages+=$message$'\n'
		row=$(M=$message K=$((seen + 1)) awk -F'|' '$1 == ENVIRON["M"] && ++n == ENVIRON["K"]' producers)
		[ -n "$row" ] || fail "no way to bring about: $message" || return 1
		IFS='|' read -r _ reason command before after <<<"$row"
		rm -f .tailstamp-* out other
		printf 'old' >out && ln out other
		eval "$command"
		want="$before${message//<reason>/$reason}\n$after"
		# the one file the run left at its own name, for a <path>
		left=(.tailstamp-*)
		want=${want//<path>/${left[0]}}
		expect 1 "${want//%/%%}" || fail "$message" || return 1
		# what stands at the output's name, as the row's last cell says
		if [ ! -e out ]; then
			stands=gone
		elif [ ! -s out ]; then
			stands=empty
		elif [ "$(cat out)" = old ]; then
			stands='as it was'
		else
			stands="$(wc -c <out) bytes"
		fi
		[ "$state" = "\`$stands\`" ] ||
			fail "$message: the README says $state at the output's name, the run leaves $stands" ||
			return 1
		# what the output's other name holds: what the manual page's entry
		# says its other names keep, or else what the output's name holds
		# (nothing, where it is gone)
		others=$(M=$message K=$((seen + 1)) awk -F'\t' '$1 == ENVIRON["M"] && ++n == ENVIRON["K"] { print $5 }' page.entries)
		# shellcheck disable=SC2016 # the row's own words, unexpanded
		payload=$(sed -n 's/.*"$TAILSTAMP" \("$PWD\/\)\{0,1\}\([a-z]*\).*/\2/p' <<<"$command")
		case $others in
		"the whole image") expect_image other "$payload" 00000001 ;;
		"0 bytes") [ -f other ] && [ ! -s other ] ;;
		"") if [ -e out ]; then cmp -s out other; else [ -f other ] && [ ! -s other ]; fi ;;
		*) fail "$message: no check of other names that keep '$others'" ;;
		esac || fail "$message: the other name holds $(wc -c <other) bytes, the page says '$others'" ||
			return 1
		# and where the run had to create the output: missing or empty
		if [ "$state" = "\`as it was\`" ]; then
			rm -f out .tailstamp-*
			eval "$command"
			[ ! -s out ] || fail "$message: a created output holds $(wc -c <out) bytes" || return 1
		fi
	done <messages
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
	# and says what each does, as signals.bats holds every one of them to
	# by its wait status: the run ends by that signal, its default action
	flat "$src/tool/tailstamp.1" | grep -qF 'ends the run by the same signal, with its default action' ||
		fail "the manual page should say the signals it lists end the run by the same signal, with its default action" || return 1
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
	# shellcheck disable=SC2030 # each test is a subshell of its own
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

@test "the usage text the README shows is the tool's, the operands it needs as many as the documents count, and its synopsis the manual page's" {
	readme output usage >want
	ts
	expect 1 "$(sed 's/%/%%/g' want)\n"
	# the fewest operands that the tool takes without its usage text
	printf 'x' >in
	for ((needed = 0; needed < 5; needed++)); do
		args=(in out 1 extra extra)
		ts "${args[@]:0:needed}"
		cmp -s want stderr || break
	done
	[ "$needed" -eq 3 ] || fail "the tool takes $needed operands" || return 1
	word=$(in_words "$needed") || return 1
	ordinals=(zeroth first second third fourth fifth)
	flat_documents | grep -oiE '(fewer than|all|the first|the) [a-z]+ (operands|arguments)|(operands|arguments) after the [a-z]+' |
		tr '[:upper:]' '[:lower:]' | sort -u >counts
	[ -s counts ] || fail "no document counts the operands" || return 1
	while read -r count; do
		case $count in
		*" after the ${ordinals[needed]}" | "fewer than $word "* | "all $word "* | "the $word "*) ;;
		*) fail "a document says '$count'; the tool takes $word operands" || return 1 ;;
		esac
	done <counts
	# and the README's synopsis is the manual page's, operand for operand
	awk '/^## Usage$/ { on = 1; next } on && /^```$/ { if (in_block) exit; in_block = 1; next }
		in_block' "$src/README.md" >readme.synopsis
	awk '/^\.SH SYNOPSIS$/ { on = 1; next } on && /^\.SH / { exit } on' "$src/tool/tailstamp.1" |
		sed 's/^\.[BI] //' | tr '\n' ' ' | sed 's/ $//' >page.synopsis
	echo >>page.synopsis
	[ -s readme.synopsis ] || fail "the README gives no synopsis" || return 1
	diff readme.synopsis page.synopsis || fail "the README's synopsis (<) and the manual page's (>)" || return 1
}

# A status a document gives in prose is one the tool exits with: 0 or 1
# (a shell's 128+n for a signal is held by the next test).
@test "every exit status the documents give in words is one the tool gives" {
	ts in out 1
	failed=$status
	printf 'x' >in
	ts in out 1
	[ "$failed" -eq 1 ] && [ "$status" -eq 0 ] || fail "statuses $status and $failed" || return 1
	flat_documents | grep -oiE '(status|exits?|exits with) [0-9]+' | grep -oE '[0-9]+$' | sort -u >given
	[ -s given ] || fail "no status given" || return 1
	if grep -vxE "$status|$failed" given >other; then
		fail "the documents give statuses $(tr '\n' ' ' <other)which the tool never exits with"
		return 1
	fi
	# and a message given with its status: a failure's, as every message is
	flat_documents | grep -oE '(failed|same file|buffer)[^,()]*, status [0-9]+' | grep -oE '[0-9]+$' |
		sort -u >with_message
	[ -s with_message ] || fail "no message given with its status" || return 1
	if grep -qvx "$failed" with_message; then
		fail "a message given with status $(cat with_message)"
		return 1
	fi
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
	# wherever a document names them
	flat_documents | grep -oiE 'signals [0-9]+ and [0-9]+' | sed 's/^[Ss]ignals //' |
		sort -u >pairs
	[ "$(cat pairs)" = "$pair" ] || fail "the documents name $(cat pairs), not $pair" ||
		return 1
	# Exits: the tool's own 0 and 1, a failure with one line on standard
	# error and none on standard output.
	grep -qF 'Status 0 when the image is written and closed; 1 otherwise, with one message on standard error' <<<"$readme" ||
		fail "README's statuses"
	grep -qF '0 when the image has been written and closed; 1 on any failure, with one message on standard error' <<<"$page" ||
		fail "page's statuses"
	ts in out 1
	[ "$status" -eq 1 ] || fail "a failure gives $status"
	[ "$(wc -l <stderr)" -eq 1 ] && [ ! -s stdout ] ||
		fail "a failure printed $(cat stdout) and told $(cat stderr)" || return 1
	printf 'x' >in
	ts in out 1
	[ "$status" -eq 0 ] || fail "a success gives $status"
}

# A reason a document gives for a failure is one the system has, and the
# run's own name for a file it leaves is the one the code makes.
@test "the reasons, the private names and the signals that remove the rule's, as the documents give them, are the system's and the code's" {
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
	# and both say what a reason is
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	readme_prose | grep -qF '`<reason>` is the system'\''s description of the error' &&
		flat "$src/tool/tailstamp.1" | grep -qF "reason is the system's description of the error" ||
		fail "the README and the manual page should say a reason is the system's description" || return 1
	if grep -vxF -f reasons given >unknown; then
		fail "reasons the system doesn't have: $(cat unknown)"
		return 1
	fi
	# the private name: the code's format, its numbers by what they are
	format=$(grep -ohE '"\.tailstamp-%[a-z]+-%[a-z]+"' "$src"/tool/*.cpp | tr -d '"')
	[ -n "$format" ] || fail "no private name in the code" || return 1
	want=$(sed -E 's/%l?d/pid/; s/%ll?u/inode/' <<<"$format")
	# (every form a document writes: each .tailstamp- it gives, whatever follows)
	flat_documents | grep -oE '\.tailstamp-[^.,;:()]*' | sed 's/ *$//' | tr -d ' <>' >names
	[ -s names ] || fail "no document gives the private name" || return 1
	while read -r name; do
		[ "$name" = "$want" ] || fail "a document gives $name, the code makes $want" || return 1
	done <names
	# and, where something holds that name, the number the cleanup puts
	# after it, by the separator the code writes there
	sep=$(sed -n "s/^.*w->aside\[w->base_len\] = '\(.\)';\$/\1/p" "$src/tool/cleanup.cpp")
	[ -n "$sep" ] || fail "no separator before the cleanup's number" || return 1
	# (the manual page's markup sets the separator and the n apart)
	flat_documents | grep -oE 'that name with [^ ]+( n)? (after|before) it' |
		sed -E 's/with ([^ ]+) n /with \1n /' | sort -u >suffixes
	[ -s suffixes ] || fail "no document gives the name's number" || return 1
	[ "$(cat suffixes)" = "that name with ${sep}n after it" ] ||
		fail "the documents give $(cat suffixes), the code puts ${sep}n after it" || return 1
	# and the rule's own name for the image it writes, as the stamp
	# script makes it: the call's id, then the script's process
	# shellcheck disable=SC2016 # the script's variables
	rule=$(grep -oE '^partial=\$folder/\.tailstamp\.\$id\.\$\$$' "$src/cmake/tailstamp-stamp.sh" |
		sed 's/^partial=\$folder\///; s/\$id/<id>/; s/\$\$/<pid>/')
	[ -n "$rule" ] || fail "no partial name in the stamp script" || return 1
	flat_documents | grep -oE '\.tailstamp\.[^ `,):]*' | sort -u >rule_names
	[ -s rule_names ] || fail "no document gives the rule's name" || return 1
	while read -r name; do
		[ "$name" = "$rule" ] || fail "a document gives $name, the script makes $rule" || return 1
	done <rule_names
	# and the signals that remove it, as the script's trap names them
	trapped=$(sed -n "s/^trap '[^']*' \([A-Z ]*\)\$/\1/p" "$src/cmake/tailstamp-stamp.sh" |
		tr ' ' '\n' | sed 's/^/SIG/' | sort | tr '\n' ' ')
	[ -n "$trapped" ] || fail "no trap in the stamp script" || return 1
	readme_prose | grep -oE 'A build stopped with [^.;]* leaves no such file' >stopped
	[ -s stopped ] || fail "the README gives no signals that leave no such file" || return 1
	said=$(grep -oE 'SIG[A-Z]+' stopped | sort | tr '\n' ' ')
	[ "$said" = "$trapped" ] || fail "the README gives $said, the script traps $trapped" || return 1
}

# The manual page's table of signals, each row brought about: the signals
# sent, in turn, to a run held where the row says they come, then what
# the run did and what stands at the output's name.
@test "each row of the manual page's table of signals is what a run does" {
	page_table Signal Comes "The run" "outfile after" >rows || return 1
	[ "$(wc -l <rows)" -ge 4 ] || fail "the table of signals: $(cat rows)" || return 1
	printf 'abcabc' >payload
	mkfifo in
	while IFS=$'\t' read -r signals comes run after; do
		row="$signals $comes"
		rm -f out && printf 'old' >out
		mapfile -t sent < <(grep -oE 'SIG[A-Z0-9]+|^[0-9]+$' <<<"$signals")
		# how the caller starts it: a signal blocked or ignored
		start=(-w how)
		case $signals in
		*", blocked") start+=(-b "$(kill -l "${sent[0]#SIG}")") ;;
		*", ignored") start+=(-i "$(kill -l "${sent[0]#SIG}")") ;;
		*,*) [ ${#sent[@]} -gt 1 ] || fail "$row: no start '$signals'" || return 1 ;;
		esac
		case $comes in
		"opening outfile")
			rm out && mkfifo out
			"$LAUNCH" "${start[@]}" "$TAILSTAMP" payload out 1 >stdout 2>stderr 3>&- &
			launcher=$!
			held_at "$launcher" openat || return 1
			;;
		"reading infile") start_on_fifo "${start[@]}" || return 1 ;;
		"closing outfile")
			"$LAUNCH" "${start[@]}" strace -o /dev/null -P "$PWD/out" \
				-e inject=close:delay_enter="$hold_us":when=1 \
				"$TAILSTAMP" payload out 1 >stdout 2>stderr 3>&- &
			launcher=$!
			held_at "$launcher" close || return 1
			;;
		"emptying outfile")
			"$LAUNCH" "${start[@]}" strace -o /dev/null -P "$PWD/out" \
				-e inject=?ftruncate,?ftruncate64:delay_enter="$hold_us":when=1 \
				"$TAILSTAMP" payload out 1 >stdout 2>stderr 3>&- &
			launcher=$!
			held_at "$launcher" ftruncate || return 1
			;;
		"the cleanup's removal")
			"$LAUNCH" "${start[@]}" strace -o /dev/null \
				-e inject=write:error=ENOSPC:when=1 \
				-e inject=unlink,unlinkat:delay_enter="$hold_us":when=1 \
				"$TAILSTAMP" payload out 1 >stdout 2>stderr 3>&- &
			launcher=$!
			held_at "$launcher" unlinkat unlink || return 1
			;;
		*) fail "$row: no way to bring about '$comes'" || return 1 ;;
		esac
		for sig in "${sent[@]}"; do
			# shellcheck disable=SC2031 # poll set it, in this test
			kill -s "${sig#SIG}" "$pid"
			# a blocked signal stays pending; any other is taken
			case $signals in
			*", blocked")
				# shellcheck disable=SC2016 # poll evaluates it
				poll 'pending "$pid" "${sig#SIG}"' || return 1
				;;
			*)
				# shellcheck disable=SC2016 # poll evaluates it
				poll '! pending "$pid" "${sig#SIG}"' || return 1
				;;
			esac
		done
		if [ "$run" = "goes on" ] && [ "$comes" = "reading infile" ]; then
			printf 'abc' >&5
		fi
		exec 5>&-
		wait "$launcher" || :
		case $run in
		"dies of it")
			number=${sig#SIG}
			[[ $number = [0-9]* ]] || number=$(kill -l "$number")
			want="signal $number"
			;;
		"goes on") want="exit 0" ;;
		*) fail "$row: no run that '$run'" || return 1 ;;
		esac
		[ "$(sed 's/ core$//' how)" = "$want" ] || fail "$row: ended by $(cat how), not $want" || return 1
		# a run a signal ends says nothing, and leaves nothing under the
		# tool's own name
		[ "$run" != "dies of it" ] || [ ! -s stderr ] || fail "$row: it said $(cat stderr)" || return 1
		[ -z "$(find . -maxdepth 1 -name '.tailstamp-*')" ] || fail "$row: left $(ls -A)" || return 1
		case $after in
		"as it was") [ -p out ] || [ "$(cat out 2>/dev/null)" = old ] ;;
		gone) [ ! -e out ] ;;
		empty) [ -f out ] && [ ! -s out ] ;;
		"the whole image") expect_image out payload 00000001 ;;
		*) fail "$row: no output '$after'" ;;
		esac || fail "$row: the output is not $after: $(ls -l out 2>&1)" || return 1
	done <rows
}

# The manual page's table of what the cleanup leaves, each row brought
# about: a failed write to the row's output, the cleanup held where the
# row says while another writer acts, then what stands at the output's
# name, the file's second name, and nothing left under the tool's own.
@test "each row of the manual page's table of the cleanup is what a run leaves" {
	page_table Output Meanwhile "outfile after" >rows || return 1
	[ "$(wc -l <rows)" -ge 4 ] || fail "the table of the cleanup: $(cat rows)" || return 1
	# what the file's second name shows, which the table's lead-in gives
	# for every row
	second=$(flat "$src/tool/tailstamp.1" | grep -oE "the file's second name shows [0-9]+ bytes in every row" |
		grep -oE '[0-9]+')
	[ -n "$second" ] || fail "the table's lead-in gives no size for the second name" || return 1
	printf 'abcabc' >payload
	while IFS=$'\t' read -r output meanwhile after; do
		row="$output, $meanwhile"
		rm -rf work moved other && mkdir work other || return 1
		printf 'keep' >other/out
		inject=(-e inject=write:error=ENOSPC:when=1) reader=
		case $output in
		"a file")
			printf 'old' >work/out && ln work/out work/link || return 1
			target=work/out
			;;
		"a FIFO")
			mkfifo work/out && target=work/out
			cat work/out >/dev/null &
			reader=$!
			;;
		/dev/*) target=$output inject=() ;;
		*) fail "$row: no output '$output'" || return 1 ;;
		esac
		# the command the run is started by
		run=(strace -o /dev/null)
		case $meanwhile in
		nothing) held=() ;;
		"its standard error's reader gone, from the start")
			held=()
			# a pipe whose reader is gone, and SIGPIPE at its default
			run=(python3 -c 'import os, signal, sys
r, w = os.pipe()
os.close(r)
os.dup2(w, 2)
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])' "${run[@]}")
			;;
		*", before the move aside") held=(renameat2) ;;
		*", before the removal") held=(unlinkat unlink) ;;
		*) fail "$row: no moment in '$meanwhile'" || return 1 ;;
		esac
		for call in "${held[@]}"; do
			inject+=(-e "inject=$call:delay_enter=$hold_us:when=1")
		done
		ASAN_OPTIONS=$(no_leak_check) "${run[@]}" "${inject[@]}" \
			"$TAILSTAMP" payload "$target" 1 >stdout 2>stderr &
		tracer=$!
		if [ ${#held[@]} -gt 0 ]; then
			held_at "$tracer" "${held[@]}" || return 1
		fi
		case ${meanwhile%, before *} in
		nothing | "its standard error's reader gone, from the start") ;;
		"another's file moved onto its name")
			printf 'theirs' >theirs && mv theirs work/out
			;;
		"its folder swapped for a symbolic link to another")
			mv work moved && ln -s other work
			;;
		*) fail "$row: no way to bring about '$meanwhile'" ;;
		esac || return 1
		status=0
		wait "$tracer" || status=$?
		if [ "${run[0]}" = python3 ]; then
			# the message meets the pipe and the run dies of SIGPIPE
			[ "$status" -eq $((128 + $(kill -l PIPE))) ] || fail "$row: status $status" || return 1
		else
			expect 1 'fwrite() failed: No space left on device\n' || fail "$row" || return 1
		fi
		case $after in
		gone) [ ! -e work/out ] && [ ! -L work/out ] ;;
		"that file, whole") [ "$(cat work/out)" = theirs ] ;;
		"the other folder's file, whole") [ "$(cat work/out)" = keep ] && [ ! -e moved/out ] ;;
		"the FIFO, as it was") [ -p work/out ] ;;
		"the device, as it was") [ "$(stat -c %F "$target")" = "character special file" ] ;;
		*) fail "$row: no output '$after'" ;;
		esac || fail "$row: the output is not $after: $(ls -l work/ 2>&1)" || return 1
		if [ "$output" = "a file" ]; then
			folder=work
			[ ! -d moved ] || folder=moved
			[ "$(stat -c %s "$folder/link")" = "$second" ] ||
				fail "$row: the second name holds $(stat -c %s "$folder/link") bytes" || return 1
			[ -z "$(find "$folder/" -maxdepth 1 -name '.tailstamp-*')" ] ||
				fail "$row: left under the tool's name: $(ls -A "$folder")" || return 1
		fi
		# a reader the run never opened for waits no longer
		[ -z "$reader" ] || { kill "$reader" 2>/dev/null || :; wait "$reader" || :; }
	done <rows
}

# Each transcript of the manual page, replayed (replay) in a folder of its
# own, with the tool under test on the PATH.
@test "each transcript in the manual page prints what it shows, command by command" {
	on_path || return 1
	count=$(page_transcripts shown) || return 1
	[ "$count" -ge 5 ] || fail "the manual page shows $count transcripts" || return 1
	for ((i = 1; i <= count; i++)); do
		mkdir "run$i" && cd "run$i" || return 1
		replay "../shown/$i" || fail "in the manual page's transcript $i: $(head -n 1 "../shown/$i")" || return 1
		cd "$BATS_TEST_TMPDIR" || return 1
	done
}

# The manual page's examples, the lines a user copies, each run: the
# kernel, a symbolic link to its file, stamped with that file's size in
# sh and, without the temporary file, in the shell its lead names, which
# the shell it says lacks process substitution refuses; the size read
# back; and, as the lead says, nothing stamped for a missing kernel or
# for one of 4 GiB.
@test "the manual page's examples stamp a kernel through its link, read the size back, and stop for a missing or too large one" {
	on_path || return 1
	page_examples ex >/dev/null || return 1
	stamp='' piped='' back=''
	for f in ex/*; do
		if grep -q '<(' "$f"; then
			piped=$f
		elif grep -q '^tailstamp ' "$f"; then
			stamp=$f
		elif grep -q '^tail -c ' "$f"; then
			back=$f
		else
			fail "an example of the manual page no check runs: $(cat "$f")" || return 1
		fi
	done
	[ -n "$stamp" ] && [ -n "$piped" ] && [ -n "$back" ] ||
		fail "the examples: $(cat ex/*)" || return 1
	read -r runs_in refused_in <<<"$(flat "$src/tool/tailstamp.1" |
		grep -oE 'The same without a temporary file, in [a-z]+ ?\(1\), as process substitution is not in [a-z]+ ?\(1\)' |
		sed -E 's/.* in ([a-z]+) ?\(1\), as .* in ([a-z]+) ?\(1\)$/\1 \2/')"
	[ -n "$refused_in" ] || fail "the page names no shell for the piped example" || return 1
	head -c 100000 /dev/urandom >vmlinux-1.0 && ln -s vmlinux-1.0 vmlinux
	sh -e "$stamp" 2>err || fail "$(cat "$stamp"): $(cat err)" || return 1
	gzip -9nc vmlinux-1.0 | cmp - vmlinux.gz || return 1
	expect_image image.bin vmlinux.gz 000186a0 || return 1
	[ "$(sh -e "$back" | tr -d ' ')" = 100000 ] || fail "read back: $(sh -e "$back")" || return 1
	mv image.bin image.sh && rm vmlinux.gz
	"$runs_in" -e "$piped" 2>err || fail "in $runs_in: $(cat "$piped"): $(cat err)" || return 1
	cmp image.bin image.sh || fail "in $runs_in, another image" || return 1
	rm image.bin
	! "$refused_in" -e "$piped" >err 2>&1 && grep -qi 'syntax error' err ||
		fail "$refused_in ran it: $(cat err)" || return 1
	# a missing kernel, and one of 4 GiB, a sparse file
	for kernel in missing huge; do
		rm -f vmlinux-1.0 image.bin vmlinux.gz
		[ "$kernel" = missing ] || truncate -s 4294967296 vmlinux-1.0
		for run in "sh -e $stamp" "$runs_in -e $piped"; do
			! $run >/dev/null 2>&1 || fail "$kernel kernel: $run stamped" || return 1
			[ ! -e image.bin ] || fail "$kernel kernel: $run left an image" || return 1
		done
	done
}

# A condition is written once, in the manual page's entry for its
# message, and the status table's row for that message gives it word for
# word: each row's first message against the entry it begins.  (The
# entry for "File left at", a further line, begins no row.)
@test "each row of the status table gives the condition of the manual page's entry for its message" {
	readme_conditions | sort >readme
	[ "$(wc -l <readme)" -ge 10 ] || fail "the status table: $(cat readme)" || return 1
	page_conditions | sort >page_all
	cut -f 1 readme | sort -u >firsts
	awk -F'\t' 'NR == FNR { first[$1] = 1; next } $1 in first' firsts page_all >page
	diff readme page || fail "the README's conditions (<) and the manual page's (>) differ" || return 1
}
