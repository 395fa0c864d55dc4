#!/usr/bin/env bats
# A run interrupted once its output is open leaves no trace under any name
# and dies of the signal itself, so a shell or make sees it; one that
# lands once the output is closed leaves the whole image: every such
# signal while reading, some while writing, during and after a slow close,
# a second signal during the cleanup, a FUSE file system
# (`tests/programs/hang_fs.cpp`) that hangs a look, the emptying or the
# cleanup's move until a signal interrupts it, as the manual page's table
# of a held call gives its rows, or as a server that has hung, past every
# signal until the mount is forced off, as its table of a hung server
# does, a run waiting on a FIFO or a lease (`build/ci/tests/launch -r`
# holds one), a signal before the
# output is emptied, however the open goes, signals that end no run, and
# the caller's ignored and blocked signals, each death checked by its wait
# status (`tests/programs/launch.cpp`).

# Each test runs in a subshell of its own; start_on_fifo sets $pid and
# $launcher for the test that calls it.  own_signals, and the fatal that
# fatal_signals sets, come from helpers.bash.
# shellcheck disable=SC2030,SC2031,SC2154

load ../helpers

export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$own_signals"

# A hung file system's test lets it go and unmounts it, whatever it found:
# the test folder can't be removed while a look into it would hang.
teardown() {
	if [ -n "${hung:-}" ]; then
		rm -f "$BATS_TEST_TMPDIR/hold"
		# a run still in it holds it busy: let it go once that ends.  A
		# mount whose connection was ended fails every look at it, so
		# the mount table says whether it is there.
		! grep -qF " $hung " /proc/self/mounts || umount "$hung" || umount -l "$hung"
	fi
}

# expect_killed SIG [TARGET-SIG]: the run (reported in how) died of signal
# number SIG, silently, and neither name of the output shows anything.
# Under an emulator the tool's own death by its signal TARGET-SIG, as the
# target numbers it, is the emulator's death by the host's signal that
# carries it (SIG), or by the host's signal of its name: qemu 10 carries a
# guest's SIGABRT on a real-time signal but dies of SIGABRT for it.  It is
# also what qemu reports of its guest.  qemu-user tells of
# a guest that a core-dumping signal killed ("uncaught target signal N",
# linux-user/signal.c's dump_core_and_abort(), which says "core dumped"
# even where the core limit is 0), then kills itself by the host's signal
# to pass the status on; that last step has ended by SIGSEGV instead (the
# armel and mips64el suites, 2 runs in 10 on a busy machine, SIGILL and
# SIGFPE), after the guest had died as it should.  800 runs here under
# three times as many busy loops as processors never did so.  That report
# then stands for the tool's death; a death by another signal without it
# still fails.
expect_killed() {
	local how name=
	how=$(cat how) || return 1
	if emulated && [ -n "${2:-}" ] && [ "${fatal_name[$2]}" != RT ]; then
		name=$(kill -l "${fatal_name[$2]}" 2>/dev/null) || name=
	fi
	if [ "${how% core}" != "signal $1" ] && [ "${how% core}" != "signal $name" ]; then
		if ! emulated || [ -z "${2:-}" ] || [[ $how != "signal "* ]] ||
			! grep -q "^qemu: uncaught target signal $2 " stderr; then
			fail "SIG$1: ended by $how, stderr: $(cat stderr)"
			return 1
		fi
	fi
	status=0
	# An emulator tells of a guest that a signal killed, in its own words.
	! emulated || {
		grep -v '^qemu: uncaught target signal ' stderr >own || :
		mv own stderr
	}
	expect 0 '' || return 1
	[ ! -e out ] || {
		fail "SIG$1: output left, $(stat -c %s out) bytes"
		return 1
	}
	expect_empty other || {
		fail "SIG$1: the other name"
		return 1
	}
}

# emulator_died_first SIG: true when, under an emulator, the emulator
# itself died of a signal other than SIG before its guest had SIG: no
# report of its guest's death on standard error, and the output as the
# tool left it before the signal, emptied at both names.  qemu-user 7.2,
# sent SIGILL mid-read on a loaded machine, has so died of SIGSEGV (2 runs
# in 300, armel and mips64el), its guest's handler never run; the other
# fatal signals, sent the same way, never did.  Natively never true: a
# native run is never sent a signal again.
emulator_died_first() {
	local how
	emulated || return 1
	how=$(cat how) || return 1
	how=${how% core}
	[[ $how = "signal "* && $how != "signal $1" ]] || return 1
	! grep -q '^qemu: uncaught target signal ' stderr || return 1
	[ -f out ] && [ ! -s out ] && [ -f other ] && [ ! -s other ]
}

# native_calls: skips under an emulator, where strace sees the calls the
# emulator makes for the tool, in its own order and by the host's names,
# and a test that counts or fails the tool's calls would count others.
native_calls() {
	if emulated; then
		skip "strace sees the emulator's calls, not the tool's"
	fi
}

@test "any fatal signal while reading a pipe: the emptied output goes" {
	ulimit -c 0
	fatal_signals
	host_signals
	mkfifo in
	sent=0
	for sig in "${fatal[@]}"; do
		# the next test tells of those that can't be sent
		h=${host[sig]:-}
		[ -n "$h" ] || continue
		sent=$((sent + 1))
		for send in first again; do
			printf 'old' >out
			ln -f out other
			start_on_fifo -w how || return 1
			kill -s "$h" "$pid"
			wait "$launcher"
			exec 5>&-
			emulator_died_first "$h" || break
			# said in the suite's output, as a TAP comment
			echo "# SIG$h: the emulator died first ($(cat how)); sent to a fresh run" >&3
			[ "$send" = first ] ||
				fail "SIG$h: the emulator died before its guest twice" || return 1
		done
		expect_killed "$h" "$sig" || fail "the tool's signal $sig" || return 1
	done
	# at least the standard ones, which every host names, but MIPS's EMT
	[ "$sent" -ge 20 ] || fail "only $sent signals sent"
}

# Run only under an emulator, where it is a test of its own, so that what
# can't be sent shows as skipped by name and the rest as passed.
# bats test_tags=unreached
@test "fatal signals that no host signal reaches under the emulator" {
	fatal_signals
	host_signals
	unreached=()
	for sig in "${fatal[@]}"; do
		[ -n "${host[sig]:-}" ] || unreached+=("$sig (${fatal_name[sig]})")
	done
	[ ${#unreached[@]} -eq 0 ] ||
		skip "no host signal reaches these of the tool's under the emulator, which keeps them: ${unreached[*]}"
}

@test "SIGQUIT still dumps core where cores are on" {
	[[ $(cat /proc/sys/kernel/core_pattern) != '|'* ]] ||
		skip "cores go to a program here, not a file"
	ulimit -c unlimited
	mkfifo in
	printf 'old' >out
	ln -f out other
	start_on_fifo -w how || return 1
	kill -s QUIT "$pid"
	wait "$launcher"
	exec 5>&-
	expect_killed "$(kill -l QUIT)" || return 1
	# qemu-user writes its guest's core itself, into the working folder
	# (linux-user/elfload.c), where it can for the target (not riscv64);
	# whether the emulator then dumps its own as well differs (7.2 does,
	# 10.0 doesn't), and where it wrote none its own stands for the tool's.
	if emulated; then
		[ "$(cat how)" = "signal $(kill -l QUIT) core" ] ||
			compgen -G 'qemu_tailstamp_*.core' >/dev/null ||
			fail "no core of the tool's: $(cat how), $(ls)"
		return
	fi
	# The sanitizer runtime turns core dumps off itself.
	core=" core"
	! sanitized || core=
	[ "$(cat how)" = "signal $(kill -l QUIT)$core" ] || fail "core: $(cat how)"
}

# bats test_tags=native
@test "a signal while writing: the partial image goes" {
	native_calls
	ulimit -c 0
	fatal_signals
	head -c 100000 /dev/urandom >big
	# the first and last of the list, the last before the real-time ones,
	# and SIGPIPE, which a standard error whose reader has gone raises
	host_signals
	# the last of the list that can reach the tool
	for sig in "${fatal[@]}"; do
		[ -z "${host[sig]:-}" ] || last=${host[sig]}
	done
	for sig in "${host[fatal[0]]}" "$(kill -l PIPE)" "$(kill -l SYS)" "$last"; do
		printf 'old' >out
		ln -f out other
		# The write lands, then its return is held back.
		"$LAUNCH" -w how strace -o /dev/null \
			-P "$PWD/out" -e inject=write:delay_exit="$hold_us":when=1 \
			"$TAILSTAMP" big out 1 >stdout 2>stderr 3>&- &
		launcher=$!
		# shellcheck disable=SC2016 # poll evaluates it, again and again
		poll '[ "$(stat -c %s out)" -gt 1000 ]' || return 1
		tracer=$(pgrep -P "$launcher")
		kill -s "$sig" "$(pgrep -P "$tracer")"
		wait "$launcher"
		expect_killed "$sig"
	done
}

# bats test_tags=native
@test "a signal after the successful close keeps the whole image" {
	native_calls
	head -c 100000 /dev/urandom >big
	printf 'old' >out
	ln -f out other
	# The last call but exit is the close of the guard's copy of the
	# output's descriptor, the second close of the output.
	"$LAUNCH" -w how strace -o /dev/null -P "$PWD/out" \
		-e inject=close:signal=TERM:when=2 \
		"$TAILSTAMP" big out 1 >stdout 2>stderr
	[ "$(cat how)" = "signal $(kill -l TERM)" ] || fail "ended by $(cat how)"
	expect_image out big 00000001
	expect_image other big 00000001
}

# bats test_tags=native
@test "a signal during a slow close: a close that succeeds keeps the whole image" {
	native_calls
	head -c 100000 /dev/urandom >big
	# how the output's close is slowed|what is left
	while IFS='|' read -r slow left; do
		printf 'old' >out
		ln -f out other
		"$LAUNCH" -w how strace -o /dev/null -P "$PWD/out" \
			-e inject=close:"$slow"="$hold_us":when=1 \
			"$TAILSTAMP" big out 1 >stdout 2>stderr 3>&- &
		launcher=$!
		held_at "$launcher" close || return 1
		kill -s TERM "$pid"
		wait "$launcher"
		[ "$(cat how)" = "signal $(kill -l TERM)" ] ||
			fail "$slow: ended by $(cat how)" || return 1
		case $left in
		image)
			expect_image out big 00000001 && expect_image other big 00000001
			;;
		none) expect_killed "$(kill -l TERM)" ;;
		esac || fail "$slow: output" || return 1
	done <<-'ROWS'
		delay_enter|image
		delay_exit|image
		error=EIO:delay_enter|none
	ROWS
}

@test "a signal the caller ignores stays ignored" {
	mkfifo in
	printf 'old' >out
	printf 'abc' >payload
	(trap '' HUP && exec "$TAILSTAMP" in out 1) >stdout 2>stderr 3>&- &
	pid=$!
	exec 5>in
	poll '[ ! -s out ]' || return 1
	kill -s HUP "$pid"
	printf 'abc' >&5
	exec 5>&-
	status=0
	wait "$pid" || status=$?
	expect 0 ''
	expect_image out payload 00000001
}

@test "a signal the caller blocks stays blocked for the whole run" {
	mkfifo in
	printf 'old' >out
	printf 'abcabc' >payload
	start_on_fifo -b "$(kill -l TERM)" -w how || return 1
	kill -s TERM "$pid"
	printf 'abc' >&5
	exec 5>&-
	wait "$launcher"
	[ "$(cat how)" = "exit 0" ] || fail "ended by $(cat how)"
	status=0
	expect 0 ''
	expect_image out payload 00000001
}

@test "a run waiting to open a FIFO output with no reader dies of SIGTERM at once" {
	printf 'abc' >in
	mkfifo fifo
	dies_of_term_opening fifo
}

# bats test_tags=native
@test "a second signal while the first is handled ends the run at once, by the second" {
	native_calls
	head -c 100000 /dev/urandom >big
	printf 'old' >out
	ln -f out other
	# SIGHUP as the image is written; SIGTERM as the handler empties it,
	# the second emptying after the one that follows the open: the run
	# dies of SIGTERM there, the output emptied and still at its name.
	"$LAUNCH" -w how strace -o /dev/null -P "$PWD/out" \
		-e inject=write:signal=HUP:when=1 \
		-e inject=?ftruncate,?ftruncate64:signal=TERM:when=2 \
		"$TAILSTAMP" big out 1 >stdout 2>stderr
	[ "$(cat how)" = "signal $(kill -l TERM)" ] || fail "ended by $(cat how)"
	status=0
	expect 0 ''
	expect_empty out && expect_empty other
}

# bats test_tags=native
@test "a signal the caller ignores, arriving as its handler goes in, stays ignored" {
	native_calls
	printf 'abc' >in
	# which sigaction call installs the handler for SIGHUP
	traced -o trace -e trace=rt_sigaction "$TAILSTAMP" in /dev/null 1
	nth=$(grep -n '^rt_sigaction(SIGHUP, {sa_handler=0x' trace | cut -d: -f1)
	[ -n "$nth" ] || fail "no handler installed for SIGHUP: $(cat trace)"
	# That call returns late (hold_us); SIGHUP sent meanwhile finds the
	# handler in, and must wait until SIGHUP is put back to ignored.  A
	# device output, for which nothing was held before its open.
	(trap '' HUP && traced -e inject=rt_sigaction:delay_exit="$hold_us":when="$nth" \
		"$TAILSTAMP" in /dev/null 1) >stdout 2>stderr &
	runner=$!
	held_at "$runner" rt_sigaction || return 1
	kill -s HUP "$pid"
	status=0
	wait "$runner" || status=$?
	expect 0 ''
}

@test "signals that end no run, sent during a read: the run completes with the whole image" {
	mkfifo in
	printf 'abcabc' >payload
	# the signals sent in turn, each taken by the run before the next is
	# sent, as a SIGCONT would discard a stop still pending.  (A stop
	# sent to an orphaned process group, as a suite's may be, is dropped
	# as it is taken; one the run caught would still reach its handler.)
	while read -r sigs; do
		printf 'old' >out
		start_on_fifo -w how || return 1
		for sig in $sigs; do
			kill -s "$sig" "$pid"
			# shellcheck disable=SC2016 # poll evaluates it
			poll '! pending "$pid" "$sig"' || return 1
		done
		printf 'abc' >&5
		exec 5>&-
		wait "$launcher"
		[ "$(cat how)" = "exit 0" ] || fail "$sigs: ended by $(cat how)" ||
			return 1
		expect_image out payload 00000001 || fail "$sigs" || return 1
	done <<-'ROWS'
		WINCH
		URG
		CHLD
		CONT
		TSTP CONT
	ROWS
}

@test "SIGINT while the output's open waits on a lease: the run ends at once, the old file untouched" {
	printf 'abc' >in
	printf 'old' >out
	"$LAUNCH" -r out >leased 2>lease_err &
	holder=$!
	# shellcheck disable=SC2016 # poll evaluates it, again and again
	poll '[ -s leased ] || ! kill -0 "$holder" 2>/dev/null' || return 1
	[ -s leased ] || skip "no read lease here: $(cat lease_err)"
	"$LAUNCH" -w how "$TAILSTAMP" in out 5 >stdout 2>stderr &
	launcher=$!
	held_at "$launcher" openat || return 1
	kill -s INT "$pid"
	# within poll's ten seconds, far inside the lease-break time (45 s)
	ended=0
	poll '[ -s how ]' || ended=1
	kill "$holder"
	wait "$launcher"
	[ "$ended" -eq 0 ] || fail "still waiting on the lease after SIGINT"
	[ "$(cat how)" = "signal $(kill -l INT)" ] || fail "ended by $(cat how)"
	[ "$(cat out)" = old ] || fail "out is $(hexof out)"
}

# bats test_tags=native
@test "a signal before the output is emptied ends the run by it, the output as it was" {
	native_calls
	printf 'abc' >in
	# A signal at the open, as a slow open on a network or FUSE file
	# system meets it, or at a step after it up to the emptying: the look
	# at what the open reached (the second look of any stat kind at the
	# output's path or descriptor, the first being the look before the
	# opens, found in a trace of the same run, whichever calls a glibc
	# makes for them), the descriptor kept for the cleanup.
	printf 'old' >out
	traced -o looks -P "$PWD/out" -e trace=%%stat "$TAILSTAMP" in "$PWD/out" 5 ||
		fail "clean run"
	fstat=$(call_of looks 2) || fail "no second look at out: $(cat looks)"
	# injections, one a word
	while read -r injections; do
		printf 'old' >out
		args=()
		for i in $injections; do args+=(-e "inject=${i/FSTAT/$fstat}"); done
		# named in full, as strace matches a path given as such
		"$LAUNCH" -w how strace -o trace -P "$PWD/out" "${args[@]}" \
			"$TAILSTAMP" in "$PWD/out" 5 >stdout 2>stderr
		# strace marks the errors it injects; a signal shows in how
		errors=$(grep -o 'error=' <<<"$injections" | wc -l)
		[ "$(grep -c INJECTED trace)" -eq "$errors" ] &&
			grep -q '^--- SIGTERM {si_signo=SIGTERM, si_code=SI_KERNEL}' trace ||
			fail "$injections: not injected: $(cat trace)" || return 1
		[ "$(cat how)" = "signal $(kill -l TERM)" ] ||
			fail "$injections: ended by $(cat how): $(cat stderr)" || return 1
		[ "$(cat out)" = old ] || fail "$injections: out is $(hexof out)" ||
			return 1
	done <<-'ROWS'
		openat:signal=TERM
		openat:error=EACCES:signal=TERM
		FSTAT:signal=TERM
		dup:signal=TERM
	ROWS
	# A new output the open created is left, empty.
	rm out
	"$LAUNCH" -w how strace -o /dev/null -P "$PWD/out" \
		-e inject=openat:signal=TERM "$TAILSTAMP" in "$PWD/out" 5 \
		>stdout 2>stderr
	[ "$(cat how)" = "signal $(kill -l TERM)" ] || fail "new: ended by $(cat how)"
	expect_empty out
}

# bats test_tags=native
@test "a signal as the output is armed and emptied lands once it is guarded: the output goes" {
	native_calls
	printf 'abc' >in
	printf 'old' >out
	ln -f out other
	# at the emptying's entry, the one held stretch
	"$LAUNCH" -w how strace -o trace -P "$PWD/out" \
		-e inject=?ftruncate,?ftruncate64:signal=TERM:when=1 \
		"$TAILSTAMP" in "$PWD/out" 1 >stdout 2>stderr
	grep -q '^--- SIGTERM {si_signo=SIGTERM, si_code=SI_KERNEL}' trace ||
		fail "nothing injected at the emptying: $(cat trace)"
	expect_killed "$(kill -l TERM)"
}

# mount_hanging OPERATION [hung]: the hanging file system on mnt, hanging
# OPERATION once hold exists, as a server that has hung with "hung"; $hung
# is its mount point.
mount_hanging() {
	[ -x "${HANG_FS:-}" ] || fail "HANG_FS must name the hanging file system" || return 1
	mkdir mnt
	hung=$PWD/mnt
	"$HANG_FS" "$PWD/hold" "$PWD/mark" "$hung" "$1" ${2:+"$2"} >fs.log 2>&1 3>&- &
	fs=$!
	# shellcheck disable=SC2016 # poll evaluates it, again and again
	poll 'mountpoint -q "$hung" || ! kill -0 "$fs" 2>/dev/null' || return 1
	mountpoint -q "$hung" || skip "FUSE can't mount here: $(cat fs.log)"
	[ "$(cat mnt/out)" = old ] || fail "the file system holds $(cat mnt/out)"
}

# held_run: the tool run from in to mnt/out until the file system holds
# its call, mark made; $launcher and $pid are the launcher's and the
# tool's.
held_run() {
	rm -f mark
	touch hold
	"$LAUNCH" -w how "$TAILSTAMP" in mnt/out 1 >stdout 2>stderr 3>&- &
	launcher=$!
	# shellcheck disable=SC2016 # poll evaluates it, again and again
	poll 'pid=$(pgrep -P "$launcher")' || return 1
	poll '[ -e mark ]'
}

# The emulator catches every signal for its guest, so for the kernel none
# ends it: a hung file system's wait is left to run its course there.
# bats test_tags=native
@test "a file system that hangs after the output's open: a signal ends the run at once, the old output whole" {
	native_calls
	printf 'abc' >in
	mount_hanging getattr || return 1
	# From now, a look at the open output waits until hold goes.
	touch hold
	"$LAUNCH" -w how "$TAILSTAMP" in mnt/out 1 >stdout 2>stderr 3>&- &
	launcher=$!
	poll '[ -e mark ]' || return 1
	kill -s TERM "$(pgrep -P "$launcher")"
	# The file system still holds the look: only the signal can end it.
	# shellcheck disable=SC2016
	poll '! kill -0 "$launcher" 2>/dev/null' ||
		fail "the run waits for the file system" || return 1
	[ -e hold ] || fail "the file system let go first"
	wait "$launcher"
	[ "$(cat how)" = "signal $(kill -l TERM)" ] || fail "ended by $(cat how)"
	rm hold
	[ "$(cat mnt/out)" = old ] || fail "out is $(cat mnt/out)"
	umount "$hung"
	wait "$fs"
}

# ends_while_held SIG...: sends the run each SIG in turn, each once the
# one before has been taken in (the handler in for none), and the run
# ends while the file system still holds its call: no signal is held off.
ends_while_held() {
	local sig
	for sig in "$@"; do
		kill -s "$sig" "$pid" 2>/dev/null || break
		# shellcheck disable=SC2016 # poll evaluates it, again and again
		poll '! kill -0 "$launcher" 2>/dev/null || ! pending "$pid" "$sig"' || return 1
		# shellcheck disable=SC2016
		[ "$sig" = "${*: -1}" ] || poll '! kill -0 "$launcher" 2>/dev/null ||
			[ "$(sed -n "s/^SigCgt:[[:space:]]*//p" "/proc/$pid/status")" = 0000000000000000 ]' ||
			return 1
	done
	# shellcheck disable=SC2016
	poll '! kill -0 "$launcher" 2>/dev/null' ||
		fail "the run waits for the file system" || return 1
	[ -e hold ] || fail "the file system let go first" || return 1
	wait "$launcher"
}

# held_call HELD: the hanging file system's operation for a table row's
# held call.
held_call() {
	case $1 in
	"examining outfile") echo getattr ;;
	"emptying outfile") echo truncate ;;
	"the cleanup's move") echo rename ;;
	*) fail "no call '$1'" ;;
	esac
}

# row_signals SIGNALS: a table row's signals as kill takes them, a word
# each ("none" none).
row_signals() {
	sed 's/SIG//g; s/,//g; s/^none$//' <<<"$1"
}

# row_dies SIGNALS RUN: the signal a run sent SIGNALS (as row_signals
# gives them) dies of, as a row's RUN says: "dies of it", the one sent;
# "dies of SIGx", x, one of those sent; nothing where it "goes on".
row_dies() {
	case $2 in
	"dies of it")
		[[ -n $1 && $1 != *" "* ]] || fail "dies of which of '$1'" || return 1
		echo "$1"
		;;
	"dies of SIG"*)
		[[ " $1 " = *" ${2#dies of SIG} "* ]] || fail "dies of ${2#dies of SIG}, not sent" || return 1
		echo "${2#dies of SIG}"
		;;
	"goes on") ;;
	*) fail "no run that '$2'" ;;
	esac
}

# hanging_rows: the rows of the manual page's table of a file system
# that holds a call, a line each: the file system's operation for the
# call held, the input (a pipe, as a FIFO, for the cleanup's row), the
# signals sent in turn, the one the run dies of (the one sent, or the one
# the row names; none where it goes on)
# and what the output then holds, apart by |.
hanging_rows() {
	local table held signals run after input op dies holds
	table=$(page_table Held Signals "The run" "outfile after") || return 1
	while IFS=$'\t' read -r held signals run after; do
		op=$(held_call "$held") || return 1
		input='file'
		[ "$op" != rename ] || input=fifo
		signals=$(row_signals "$signals")
		dies=$(row_dies "$signals" "$run") || fail "$held" || return 1
		case $after in
		"as it was") holds=old ;;
		empty) holds= ;;
		"the whole image") holds=image ;;
		*) fail "no output '$after'" || return 1 ;;
		esac
		echo "$op|$input|$signals|$dies|$holds"
	done <<<"$table"
}

# A server that answers interrupts gives its wait up for a signal the run
# doesn't block: the emptying's wait ends at the first, with nothing
# emptied; the cleanup's at the second, as from the first on every signal
# takes its default action.
# bats test_tags=native
@test "a file system that hangs in the emptying or the cleanup: the signals end the run, none held off" {
	native_calls
	# the table's rows in which the run dies
	hanging_rows >rows || return 1
	grep -v '||image$' rows >dying
	[ "$(wc -l <dying)" -ge 2 ] || fail "the rows: $(cat rows)" || return 1
	while IFS='|' read -r op input signals dies holds; do
		mount_hanging "$op" || return 1
		rm -f in mark
		if [ "$input" = fifo ]; then mkfifo in; else printf 'abc' >in; fi
		touch hold
		"$LAUNCH" -w how "$TAILSTAMP" in mnt/out 1 >stdout 2>stderr 3>&- &
		launcher=$!
		[ "$input" != fifo ] || exec 5>in
		# shellcheck disable=SC2016 # poll evaluates it, again and again
		poll 'pid=$(pgrep -P "$launcher")' || return 1
		# the cleanup's wait comes of the first signal, sent mid-read
		if [ "$input" = fifo ]; then
			printf 'abc' >&5
			poll '[ ! -s mnt/out ]' || return 1
			kill -s "${signals%% *}" "$pid"
			signals=${signals#* }
		fi
		poll '[ -e mark ]' || return 1
		# shellcheck disable=SC2086 # one signal a word
		ends_while_held $signals || fail "$op" || return 1
		[ "$(cat how)" = "signal $(kill -l "$dies")" ] ||
			fail "$op: ended by $(cat how)" || return 1
		rm hold
		[ "$(cat mnt/out)" = "$holds" ] || fail "$op: out is $(cat mnt/out)" ||
			return 1
		[ "$input" != fifo ] || exec 5>&-
		umount "$hung"
		wait "$fs"
		rmdir mnt
		hung=
	done <dying
}

# A stop interrupts a server's wait as any signal does: a server that
# answers interrupts fails the call with EINTR, which the run then makes
# again, once continued.  (A SIGTSTP sent to an orphaned process group, as
# a suite's may be, interrupts the call and is then dropped unstopped.)
# bats test_tags=native
@test "a run paused and continued while a file system holds its call: the call is made again, the image whole" {
	native_calls
	printf 'abc' >in
	# the table's rows in which the run goes on
	hanging_rows >rows || return 1
	grep '||image$' rows >going || fail "the rows: $(cat rows)" || return 1
	while IFS='|' read -r op input signals _ _; do
		[ "$input" = file ] || fail "$op: from a $input" || return 1
		mount_hanging "$op" || return 1
		held_run || return 1
		rm mark
		for sig in $signals; do
			kill -s "$sig" "$pid"
			# shellcheck disable=SC2016
			poll '! pending "$pid" "$sig"' || return 1
		done
		poll '[ -e mark ]' || fail "$op: the call was not made again" ||
			return 1
		rm hold
		wait "$launcher"
		[ "$(cat how)" = "exit 0" ] ||
			fail "$op, $signals: ended by $(cat how): $(cat stderr)" || return 1
		expect_image mnt/out in 00000001 || fail "$op, $signals" || return 1
		umount "$hung"
		wait "$fs"
		rmdir mnt
		hung=
	done <going
}

# A server that has hung answers neither the call nor its interrupt, and
# the kernel waits for its answer past every signal, SIGKILL too: only a
# forced unmount, which ends the server's connection, lets the call go.
# bats test_tags=native
@test "a file system whose server has hung: no signal ends the run until the mount is forced off, then it ends as the manual page's table says" {
	native_calls
	printf 'abc' >in
	table=$(page_table Hung Signals "The run, after umount -f") || return 1
	said=$(sed -n '/^where the last says$/{n;s/^\.BR "\(.*\)" \.$/\1/p;}' "$BATS_TEST_DIRNAME/../../tool/tailstamp.1")
	[ -n "$said" ] || fail "the page says nothing of the table's last row" || return 1
	while IFS=$'\t' read -r held signals run; do
		op=$(held_call "$held") || return 1
		[ "$op" != rename ] || fail "$held: no server hangs a move here" || return 1
		signals=$(row_signals "$signals")
		if [[ $run = "status "* ]]; then
			want="exit ${run#status }"
		else
			dies=$(row_dies "$signals" "$run") && [ -n "$dies" ] || fail "$held: $run" || return 1
			want="signal $(kill -l "$dies")"
		fi
		mount_hanging "$op" hung || return 1
		held_run || return 1
		for sig in $signals; do
			kill -s "$sig" "$pid"
		done
		# past the signals, in a wait that none of them ends
		# shellcheck disable=SC2016
		[ -z "$signals" ] || poll '! kill -0 "$launcher" 2>/dev/null || unwakeable "$pid"' || return 1
		kill -0 "$launcher" 2>/dev/null || fail "$held, $signals: the run ended by $(cat how)" || return 1
		# busy, as the run is in it, so left mounted, but its connection ended
		umount -f "$hung" 2>/dev/null || :
		# shellcheck disable=SC2016
		poll '! kill -0 "$launcher" 2>/dev/null' || fail "$held: the forced unmount let no call go" || return 1
		wait "$launcher"
		[ "$(cat how)" = "$want" ] || fail "$held, $signals: ended by $(cat how), not $want" || return 1
		if [[ $run = "status "* ]]; then
			[ "$(cat stderr)" = "$said" ] || fail "$held: it said $(cat stderr)" || return 1
		else
			[ ! -s stderr ] || fail "$held, $signals: it said $(cat stderr)" || return 1
		fi
		rm hold
		umount "$hung" || umount -l "$hung"
		wait "$fs"
		rmdir mnt
		hung=
	done <<<"$table"
}

# bats test_tags=native
@test "a FIFO put in the output's place just before its open: SIGTERM still ends the run" {
	native_calls
	printf 'abc' >in
	printf 'old' >out
	# The open is held at its start, while out becomes a FIFO
	# with no reader; the run then waits for one, and must not wait with
	# the signals held.  SIGKILL after ten seconds, should SIGTERM be held.
	"$LAUNCH" -w how timeout -s KILL 10 strace -o /dev/null -P "$PWD/out" \
		-e inject=openat:delay_enter="$hold_us":when=1 \
		"$TAILSTAMP" in "$PWD/out" 1 >stdout 2>stderr 3>&- &
	launcher=$!
	held_at "$launcher" openat || return 1
	rm out
	mkfifo out
	kill -s TERM "$pid"
	wait "$launcher"
	[ "$(cat how)" = "signal $(kill -l TERM)" ] || fail "ended by $(cat how)"
	[ -p out ]
}

# Under an emulator the count is the emulator's (it keeps signals from its
# guest), and the README gives one for each qemu the test command meets.
@test "the README's hosts table counts the fatal signals this host's tool catches" {
	[ -n "${DEB_ARCH:-}" ] || fail "no DEB_ARCH: the build found no dpkg-architecture"
	fatal_signals
	cell=$(awk -F'|' -v arch="$DEB_ARCH" '
		/^\| architecture \|/ {
			for (i = 2; i < NF; i++) { h = $i; gsub(/ /, "", h); if (h == "fatalsignals") col = i }
			next
		}
		col { a = $2; gsub(/ /, "", a); if (a == arch) { c = $col; sub(/^ +/, "", c); sub(/ +$/, "", c); print c; exit } }' \
		"$BATS_TEST_DIRNAME/../../README.md")
	count=$cell
	if emulated; then
		version=$("$EMULATOR" --version | sed -n '1s/^.* version \([0-9]*\.[0-9]*\).*$/\1/p')
		[ -n "$version" ] || fail "no version from $EMULATOR --version" || return 1
		count=$(printf '%s\n' "$cell" | tr ',' '\n' |
			sed -n "s/^ *\([0-9]*\) under qemu $version\$/\1/p")
	fi
	[ "$count" = "${#fatal[@]}" ] ||
		fail "the README counts '$cell' for $DEB_ARCH${version:+ (qemu $version)}; the tool catches ${#fatal[@]}"
}
