#!/usr/bin/env bash
# every_call.sh SETUP MOUNT: for one setup, in the current folder, traces a
# clean run, then runs once more for every system call from main's first
# on: failed with each of a few errors, and interrupted by a fatal signal
# as it is entered.  MOUNT is a 64 KiB tmpfs for the full setup.  Prints
# what went wrong and exits 1 at the first run that breaks a promise.
# Plain bash rather than bats: bats traces every command, and this makes
# over a thousand runs.
set -u
: "${TAILSTAMP:?TAILSTAMP must name the binary under test}"
setup=$1 mnt=$2
errors=(EIO ENOSPC EINTR ENOMEM)
signals=(HUP INT QUIT TERM USR1 USR2 ALRM VTALRM PROF XCPU IO PWR)
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
sanitized=$(ldd "$TAILSTAMP" | grep libasan)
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

# run LOG [STRACE-ARGS...]: one run of the tool under strace.
run() {
	local log=$1
	shift
	if [ "$setup" = pipe ]; then
		# shellcheck disable=SC2002 # the input must be a pipe
		cat in 2>/dev/null |
			strace -o "$log" "$@" "$TAILSTAMP" /dev/stdin "$output" 5 \
				>stdout 2>stderr
	else
		strace -o "$log" "$@" "$TAILSTAMP" in "$output" 5 \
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
		if [[ " ${old[*]} " = *" $1 "* ]]; then
			c=
			IFS= read -r -d '' c <"$n"
			[ "$c" = old ]
		else
			[ ! -e "$n" ]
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
# input, and sets $how to that end.
ended() {
	local lines err
	mapfile -t lines <log
	how=${lines[-1]}
	cmp -s in in.orig || die "input changed"
	[ ! -s stdout ] || die "wrote to standard output"
	err=
	IFS= read -r -d '' err <stderr
	case $how in
	"+++ exited with 0 +++")
		[ -z "$err" ] || die "status 0 with a message: $err"
		all_hold image image
		;;
	"+++ exited with 1 +++")
		# one line, ended by its line feed
		[[ $err = *$'\n' && ${err%$'\n'} != *$'\n'* ]] ||
			die "status 1 without one line of message: '$err'"
		;;
	"+++ killed by SIG$1 +++") ;;
	*) die "ended as '$how', stderr: $err" ;;
	esac
}

outputs
run clean
# The calls from main's first on (the loader's are no part of a run), each
# with its number among the calls of its name since the start, as when=
# counts them, and the moments that decide what a signal leaves: the
# signals held for the output's open, the open, the successful close.
awk -v out="openat(AT_FDCWD, \"$output\"," '
	/^fcntl(64)?\(0, F_GETFD\)/ { on = 1 }
	!/^[a-z_0-9]+\(/ { next }
	{ name = substr($0, 1, index($0, "(") - 1); n[name]++ }
	!on { next }
	/^rt_sigprocmask\(SIG_BLOCK, \[HUP/ && !block { block = NR }
	index($0, out) == 1 && !opened { opened = NR; fd = $NF }
	opened && $0 ~ "^close\\(" fd "\\) += 0" { closed = NR }
	/^write\(2,/ { name = "message" }
	{ print NR, name, n[name] }
	END { print block + 0, opened + 0, closed + 0 > "moments" }' clean >calls
read -r block opened closed <moments
if [ ! -s calls ] || [ "$opened" -eq 0 ] || [ "$block" -eq 0 ]; then
	die "no output opened in the trace: $(cat clean)"
fi
# a failed run never closes its output well
[ "$(tail -n 1 clean)" = '+++ exited with 0 +++' ] || closed=0

k=0
runs=0
while read -r line name nth; do
	# A signal that lands before the output's open is held leaves the old
	# contents; one from then until the output's successful close leaves
	# the path gone and its other names empty; one after leaves the whole
	# image.  Each call gets the next signal of the table.
	sig=${signals[k++ % ${#signals[@]}]}
	what="$setup: SIG$sig at $name call $nth (trace line $line)"
	outputs
	run log -e inject="${name/message/write}:signal=$sig:when=$nth" 2>/dev/null
	ended "$sig"
	runs=$((runs + 1))
	if [ "$how" = "+++ killed by SIG$sig +++" ]; then
		if [ "$line" -lt "$block" ]; then
			all_hold old old
		elif [ "$closed" -eq 0 ] || [ "$line" -le "$closed" ]; then
			all_hold gone empty
		else
			all_hold image image
		fi
	fi
	# exit_group can't fail; brk fails by returning the old break, never
	# an error, and glibc would take an injected one for memory it got;
	# a message whose own write fails has nowhere to go.  In a sanitized
	# build the memory calls are the sanitizer's own allocator, which
	# aborts by design when the kernel refuses it.
	case $name in exit_group | brk | message) continue ;; esac
	if [ -n "$sanitized" ]; then
		case $name in mmap | munmap | madvise | mprotect) continue ;; esac
	fi
	for err in "${errors[@]}"; do
		what="$setup: $err at $name call $nth (trace line $line)"
		outputs
		run log -e inject="$name:error=$err:when=$nth" 2>/dev/null
		ended ""
		runs=$((runs + 1))
		[ "$how" = "+++ exited with 1 +++" ] || continue
		# Until the output is open its old contents stand; after, no
		# name shows anything.
		if [ "$line" -le "$opened" ]; then
			all_hold old old
		else
			for i in "${!names[@]}"; do
				holds "$i" gone || holds "$i" empty ||
					die "${names[i]} holds $(stat -c %s "${names[i]}") bytes"
			done
		fi
	done
done <calls
echo "$setup: $runs runs over $(wc -l <calls) calls"
