#!/usr/bin/env bash
# every_call.sh SETUP MOUNT: for one setup, in the current folder, traces a
# clean run, then runs once more for every system call from main's first
# on: failed with each of a few errors, and interrupted by a fatal signal
# as it is entered.  A run failed with the first error runs once more with
# its standard error a pipe whose reader has gone, so that the message's
# own write fails with EPIPE and raises SIGPIPE.  MOUNT is a 64 KiB tmpfs
# for the full setup.  Prints what went wrong and exits 1 at the first run
# that breaks a promise.  Plain bash rather than bats: bats traces every
# command, and this makes thousands of runs.
set -u
: "${TAILSTAMP:?TAILSTAMP must name the binary under test}"
: "${LAUNCH:?LAUNCH must name the test launcher}"
setup=$1 mnt=$2
errors=(EIO ENOSPC EINTR ENOMEM)
# shellcheck source=SCRIPTDIR/../helpers.bash
. "${BASH_SOURCE[0]%/*}/../helpers.bash"
fatal_signals || exit 1
signals=("${fatal[@]}")
# shellcheck disable=SC2154 # own_signals, from the helpers
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:$own_signals"
# The cleanup's own failures it tells after the run's, as its code notes
# them ("unlinkat() failed" and the like).
grep -o 'note(left, "[a-z_0-9]*() failed")' "${BASH_SOURCE[0]%/*}/../../tool/cleanup.cpp" |
	sed 's/^note(left, "//; s/")$//' >noted
[ -s noted ] || { echo "no cleanup failures found in tool/cleanup.cpp" >&2; exit 1; }
# and the line after them that names where a file is left
left_prefix=$(sed -n 's/.*left_prefix\[\] = "\([^"]*\)";.*/\1/p' "${BASH_SOURCE[0]%/*}/../../tool/cleanup.cpp")
[ -n "$left_prefix" ] || { echo "no left_prefix in tool/cleanup.cpp" >&2; exit 1; }
# asked once: the answer serves every run
asan=
! sanitized || asan=1
what="$setup: clean run"

die() {
	printf '%s: %s\n' "$what" "$*" >&2
	exit 1
}

# The payload in `in`, and the image it must give (field 5) in `want`.
case $setup in
small | symlink) printf 'abc' >in ;;
big | pipe | full) head -c 100000 /dev/urandom >in ;;
large) head -c 3145728 /dev/urandom >in ;;
*) die "no such setup" ;;
esac
cp in in.orig
cp in want
head -c $((16 - $(stat -c %s in) % 16 + 12)) /dev/zero >>want
printf '\0\0\0\5' >>want

# outputs: the output's names, afresh, with their old contents.  $output is
# the argument, $names it (or the symlink) and each other name; a name
# with old contents has its index in $old.
outputs() {
	# The mount is shared with the other setups' runs: only this one's
	# output is removed there.
	rm -rf out other link target
	[ "$setup" != full ] || rm -f "$mnt/out"
	old=()
	case $setup in
	small) output=out names=(out) ;;
	big | pipe)
		printf 'old' >out
		ln out other
		output=out names=(out other) old=(0 1)
		;;
	large)
		printf 'old' >out
		output=out names=(out) old=(0)
		;;
	symlink)
		printf 'old' >target
		ln -s target link
		output=link names=(link target) old=(0 1)
		;;
	full) output=$mnt/out names=("$mnt/out") ;;
	esac
}

# run LOG [STRACE-ARGS...]: one run of the tool under strace; with $broken
# set, its standard error is a pipe whose reader has gone.
run() {
	local log=$1 pre=()
	shift
	# a strace that refuses its arguments must not leave the last run's
	# log to be read as this one's
	rm -f "$log"
	[ -z "$broken" ] || pre=("$LAUNCH" -E)
	if [ "$setup" = pipe ]; then
		# shellcheck disable=SC2002 # the input must be a pipe
		cat in 2>/dev/null |
			"${pre[@]}" strace -o "$log" "$@" "$TAILSTAMP" /dev/stdin \
				"$output" 5 >stdout 2>stderr
	else
		"${pre[@]}" strace -o "$log" "$@" "$TAILSTAMP" in "$output" 5 \
			>stdout 2>stderr
	fi
}

# holds INDEX WHAT: that name is gone, empty, the old contents or the image.
holds() {
	local n=${names[$1]} c
	case $2 in
	gone) [ ! -e "$n" ] && [ ! -L "$n" ] ;;
	empty) [ -f "$n" ] && [ ! -s "$n" ] ;;
	old)
		# a name the run created may be left, holding nothing
		if [[ " ${old[*]} " = *" $1 "* ]]; then
			c=
			IFS= read -r -d '' c <"$n"
			[ "$c" = old ]
		else
			holds "$1" gone || holds "$1" empty
		fi
		;;
	image) cmp -s "$n" want ;;
	esac
}

# all_hold FIRST REST: the output argument holds FIRST and every other name
# REST; a symlink named as the output is never removed, only emptied.
all_hold() {
	local i want=$1
	if [ "$output" = link ]; then
		[ -L link ] || die "the symlink is gone"
		[ "$want" != gone ] || want=$2
	fi
	for i in "${!names[@]}"; do
		holds "$i" "$want" || die "${names[i]} is not $want: $(ls -la "${names[i]}" 2>&1)"
		want=$2
	done
}

# ended SIG: checks the run's end as strace saw it, its streams and the
# input, and sets $how to "exit N" or "signal N".  A message can't be seen
# when standard error is broken.
ended() {
	local lines err name last
	mapfile -t lines <log
	how=${lines[-1]}
	case $how in
	"+++ exited with "*) how="exit ${how//[^0-9]/}" ;;
	"+++ killed by SIG"*)
		name=${how#+++ killed by SIG}
		name=${name%% *}
		# strace names real-time signals by the kernel's numbering
		case $name in
		RT_*) how="signal $((32 + ${name#RT_}))" ;;
		*) how="signal $(kill -l "$name")" ;;
		esac
		;;
	esac
	told=
	cmp -s in in.orig || die "input changed"
	[ ! -s stdout ] || die "wrote to standard output"
	err=
	IFS= read -r -d '' err <stderr
	case $how in
	"exit 0")
		[ -z "$err" ] || die "status 0 with a message: $err"
		all_hold image image
		;;
	"exit 1")
		# one line, ended by its line feed, then one where the cleanup
		# could not empty the output, which may then show part of the
		# image, and one for each call of the cleanup that failed and
		# left a file named (those it notes)
		while [[ $err = *$'\n'*$'\n' ]]; do
			last=${err%$'\n'}
			last=${last##*$'\n'}
			case $last in
			'ftruncate() failed: '*) told=1 ;;
			"$left_prefix".tailstamp-*) ;;
			*)
				grep -qxF "${last%%: *}" noted || break
				;;
			esac
			err=${err%"$last"$'\n'}
		done
		[ -n "$broken" ] ||
			[[ $err = *$'\n' && ${err%$'\n'} != *$'\n'* ]] ||
			die "status 1 without one line of message: '$err'"
		;;
	"signal $1") ;;
	*) die "ended as '${lines[-1]}', stderr: $err" ;;
	esac
}

# after_signal: what the names must hold once a run died of the signal
# that landed as the call on trace line $line returned.
after_signal() {
	if [ "$line" -lt "$block" ]; then
		all_hold old old
	elif [ "$closed" -eq 0 ] || [ "$line" -lt "$closing" ]; then
		all_hold gone empty
	else
		all_hold image image
	fi
}

# after_signal_in TRACE CALL NTH: after_signal, with the moments and the
# line of the NTH call named CALL taken from the run's own TRACE.  A
# sanitizer's allocator may map memory more or fewer times from one run to
# the next, so the call a signal came at can stand at another moment than
# the clean run's call of that number did.
after_signal_in() {
	# a setup whose run fails never closes its output well, as the clean
	# run showed
	local was_closed=$closed line block emptied closing closed
	trace_calls "$1" run.calls run.moments
	read -r block _ emptied closing _ _ <run.moments
	line=$(awk -v call="$2" -v nth="$3" '
		($2 == call || ($2 == "message" && call == "write")) && $3 == nth { print $1; exit }' run.calls)
	[ -n "$line" ] || die "no $2 call $3 in the run's trace"
	# never emptied: the signal came before; never closed well: before that
	if [ "$emptied" -eq 0 ]; then
		block=$((line + 1))
	fi
	closed=0
	[ "$was_closed" -eq 0 ] || closed=$closing
	after_signal
}

# after_error: what the names must hold once a run ended with status 1.
# Until the output is emptied its old contents stand; after, no name
# shows anything, unless the run said it couldn't empty them, or but for
# the last close.
after_error() {
	local i
	[ -z "$told" ] || return 0
	# The duplicate's close failed after the stream's had closed well: the
	# file can't be emptied any more, its name goes, others keep the image.
	if [ "$line" -eq "$dupclosed" ]; then
		all_hold gone image
		return
	fi
	if [ "$line" -le "$emptied" ]; then
		for i in "${!names[@]}"; do
			holds "$i" old ||
				die "${names[i]} is not as it was: $(ls -la "${names[i]}" 2>&1)"
		done
	else
		for i in "${!names[@]}"; do
			holds "$i" gone || holds "$i" empty ||
				die "${names[i]} holds $(stat -c %s "${names[i]}") bytes"
		done
	fi
}

# broken_run [STRACE-ARGS...]: a run whose message goes to a standard error
# whose reader has gone, so that its write fails with EPIPE and raises
# SIGPIPE: the run dies of that, or where the signals are held for the
# open, ends with status 1; either way nothing partial is left.
broken_run() {
	broken=1
	outputs
	run log "$@" 2>/dev/null
	ended "$(kill -l PIPE)"
	broken=
	runs=$((runs + 1))
	case $how in
	"exit 1" | "signal $(kill -l PIPE)") after_error ;;
	*) die "ended by $how" ;;
	esac
}

# trace_calls TRACE CALLS MOMENTS: the calls of TRACE from main's first
# on, to CALLS a line each: its line, its name and its number among the
# calls of its name since the start, as when= counts them; and to MOMENTS
# the lines of the moments below, 0 for one that never came.  The
# loader's calls are no part of a run (failing them fails the exec), so
# the list starts at the tool's first call, its look at descriptor 0: a
# marker inside the tool, as no call before it is the tool's own.  The
# moments that decide what a signal leaves are the output's emptying and
# its successful close as anyone can see them, and one that no one
# outside can: the signals held last before the emptying (a signal that
# lands while they are held waits for the emptying's guard; one before is
# let through with nothing emptied).  A signal that lands during the close
# waits for it: the close itself is where the image is kept.  A signal
# injected as a call is entered lands as that call returns.
trace_calls() {
	awk -v out="openat(AT_FDCWD, \"$output\"," -v moments="$3" '
		/^fcntl(64)?\(0, F_GETFD\)/ { on = 1 }
		!/^[a-z_0-9]+\(/ { next }
		{ name = substr($0, 1, index($0, "(") - 1); n[name]++ }
		!on { next }
		# the tool holds its fatal set, which never has SIGKILL; glibc holds
		# every signal for steps of its own (2.41 around sigaction(SIGABRT))
		/^rt_sigprocmask\(SIG_BLOCK, / && !/^rt_sigprocmask\(SIG_BLOCK, ~\[\]/ { held = NR }
		index($0, out) == 1 && !opened { opened = NR; fd = $NF }
		opened && !emptied && $0 ~ "^ftruncate(64)?\\(" fd ", 0\\)" { emptied = NR; block = held }
		opened && $0 ~ "^close\\(" fd "\\) += 0" { closed = NR; closing = NR }
		# the tool'"'"'s own duplicate of the output, closed after the stream
		opened && dupfd == "" && $0 ~ "^dup\\(" fd "\\)" { dupfd = $NF }
		dupfd != "" && $0 ~ "^close\\(" dupfd "\\)" { dupclosed = NR }
		# the message is a write, counted among the writes as when= counts
		/^write\(2,/ { print NR, "message", n[name]; next }
		{ print NR, name, n[name] }
		END { print block + 0, opened + 0, emptied + 0, closing + 0, closed + 0, dupclosed + 0 > moments }' "$1" >"$2"
}

broken=
told=
outputs
run clean
trace_calls clean calls moments
read -r block opened emptied closing closed dupclosed <moments
if [ ! -s calls ] || [ "$opened" -eq 0 ] || [ "$block" -eq 0 ] ||
	[ "$emptied" -eq 0 ]; then
	die "no output opened in the trace: $(cat clean)"
fi
# a failed run never closes its output well
[ "$(tail -n 1 clean)" = '+++ exited with 0 +++' ] || closed=0

k=0
runs=0
while read -r line name nth; do
	# Each call gets the next signal of the list.
	sig=${signals[k++ % ${#signals[@]}]}
	what="$setup: signal $sig at $name call $nth (trace line $line)"
	outputs
	run log -e inject="${name/message/write}:signal=$sig:when=$nth" 2>/dev/null
	ended "$sig"
	runs=$((runs + 1))
	if [ "$how" = "signal $sig" ]; then
		if [ -n "$asan" ]; then
			after_signal_in log "${name/message/write}" "$nth"
		else
			after_signal
		fi
	fi
	# exit_group can't fail; brk fails by returning the old break, never
	# an error, and glibc would take an injected one for memory it got.
	# In a sanitized build the memory calls are the sanitizer's own
	# allocator, which aborts by design when the kernel refuses it.
	case $name in exit_group | brk) continue ;; esac
	if [ -n "$asan" ]; then
		case $name in mmap | munmap | madvise | mprotect) continue ;; esac
	fi
	# A run that fails anyway (the full setup) writes its message: that
	# write fails as it would to a reader that has gone.
	if [ "$name" = message ]; then
		what="$setup: EPIPE at the message's write $nth (trace line $line)"
		broken_run -e inject="write:error=EPIPE:signal=PIPE:when=$nth"
		continue
	fi
	for err in "${errors[@]}"; do
		what="$setup: $err at $name call $nth (trace line $line)"
		outputs
		run log -e inject="$name:error=$err:when=$nth" 2>/dev/null
		ended ""
		runs=$((runs + 1))
		[ "$how" = "exit 1" ] || continue
		after_error
		[ "$err" = "${errors[0]}" ] || continue
		what="$what, standard error broken"
		broken_run -e inject="$name:error=$err:when=$nth"
	done
done <calls
echo "$setup: $runs runs over $(wc -l <calls) calls"
