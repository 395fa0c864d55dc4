#!/usr/bin/env bats
# Every failure reached for real, with status 1, one message, the input
# intact and never a partial image left behind: failed seeks,
# examinations, reads, writes and closes injected with strace, a standard
# error whose reader has gone, a 64 KiB tmpfs through links, `/dev/full`,
# `ulimit -f`, paths that change while a failing write is held, a folder
# swapped while the removal is held, another's file moved onto the name
# during the removal, a move aside refused or passed over to a fresh name,
# each call of the cleanup failed and the file found where its messages
# say, a cleanup that can't empty the output.

# hold_us comes from helpers.bash.
# shellcheck disable=SC2154

load ../helpers

mnts=()

teardown() {
	local m
	for m in "${mnt:-}" "${mnts[@]}"; do
		if [ -n "$m" ] && mountpoint -q "$m"; then
			umount "$m"
		fi
	done
}

@test "injected seek, read, write and close errors" {
	head -c 100000 /dev/urandom >big
	printf 'abc' >small
	cp big big.orig
	cp small small.orig
	# A seek is lseek or, on a 32-bit host, _llseek.  Measuring seeks
	# three times: the position (seek 1), the end (seek 2), back (seek
	# 3).  Without a position the input is read from where it stands;
	# once it has moved it must go back.  A failed write or close leaves
	# no name showing anything: the output has a second name, which must
	# end at 0 bytes.  A look at the input that the library makes inside
	# a seek, past the tool's own at the stream (strace ties no file to
	# the relative path looked at before the open), fails harmlessly;
	# which of them a glibc makes, if any, is read from a trace of the
	# same run.
	traced -o clean -P "$PWD/big" -e trace=%%stat "$TAILSTAMP" big out 1 ||
		fail "clean run"
	looks=$(grep -c '^[a-z0-9_]*(' clean)
	[ "$looks" -ge 1 ] || fail "no look at big's stream: $(cat clean)"
	# A close that a stop interrupts (EINTR) is not made again: Linux has
	# let go of the descriptor whatever the close says.
	# input|path to fail|injection|status|stderr|output left
	while IFS='|' read -r in path inject want err left; do
		inject=${inject//SEEK/?lseek,?_llseek}
		printf 'old' >out
		ln -f out other
		status=0
		traced -o trace -P "$PWD/$path" -e inject="$inject" \
			"$TAILSTAMP" "$in" out 1 >stdout 2>stderr || status=$?
		grep -q 'INJECTED' trace || fail "$inject on $path: nothing injected"
		expect "$want" "${err:+$err\n}" || fail "$inject on $path"
		cmp "$in" "$in.orig" || fail "$inject on $path: input changed"
		case $left in
		image) expect_image out "$in" 00000001 ;;
		empty) expect_empty out ;;
		none)
			[ ! -e out ] || fail "output left"
			expect_empty other
			;;
		# our own duplicate's close failed: nothing left to empty through,
		# the name goes and the other keeps the whole image
		whole)
			[ ! -e out ] || fail "output left"
			expect_image other "$in" 00000001
			;;
		esac || fail "$inject on $path: output"
	done <<-ROWS
		big|big|SEEK:error=EIO:when=1|0||image
		big|big|SEEK:error=EIO:when=2|0||image
		$(for ((n = 2; n <= looks; n++)); do echo "big|big|$(call_of clean "$n"):error=EIO|0||image"; done)
		big|big|SEEK:error=EIO:when=3|1|fseek() failed: Input/output error|empty
		big|big|SEEK:error=ESPIPE:when=3|1|fseek() failed: Illegal seek|empty
		big|big|read:error=EIO|1|fread() failed: Input/output error|empty
		small|small|read:error=EIO|1|fread() failed: Input/output error|empty
		big|out|write:error=EIO|1|fwrite() failed: Input/output error|none
		small|out|write:error=ENOSPC|1|fwrite() failed: No space left on device|none
		big|out|close:error=EIO|1|fclose() failed: Input/output error|none
		small|out|close:error=EIO|1|fclose() failed: Input/output error|none
		big|out|close:error=EIO:when=2|1|close() failed: Input/output error|whole
		big|out|close:error=EINTR|1|fclose() failed: Interrupted system call|none
	ROWS
}

@test "a call a stop interrupts is made again, and the run completes" {
	head -c 100000 /dev/urandom >big
	printf 'abc' >small
	# A stop and continue on a FUSE or network file system that honours
	# interrupts fails the call it meets with EINTR, once: each call of
	# the run that may wait, by the path or the descriptor it is made on,
	# whichever names the host's glibc gives it (a stat of any kind; a
	# seek, lseek or _llseek; ftruncate or, on a 32-bit host,
	# ftruncate64).  Each row is run with the output new and old.
	# input|path to interrupt (none: the output's folder)|the call, and
	# which of its kind on that path
	while IFS='|' read -r in path call; do
		call=${call//SEEK/?lseek,?_llseek}
		for old in new old; do
			rm -f out
			[ "$old" = new ] || printf 'old' >out
			status=0
			traced -o trace -P "$PWD${path:+/$path}" -e inject="$call:error=EINTR" \
				"$TAILSTAMP" "$PWD/$in" "$PWD/out" 1 >stdout 2>stderr || status=$?
			grep -q 'EINTR.*(INJECTED)' trace ||
				fail "$call on $path: nothing interrupted" || return 1
			expect 0 '' || fail "$call on $path, output $old" || return 1
			expect_image out "$in" 00000001 || fail "$call on $path, output $old" ||
				return 1
		done
	done <<-'ROWS'
		big|big|%%stat:when=1
		big|big|%%stat:when=2
		big|out|%%stat:when=1
		big|big|openat:when=1
		big|out|openat:when=1
		big||openat:when=1
		big|big|SEEK:when=1
		big|big|SEEK:when=2
		big|big|SEEK:when=3
		big|out|?ftruncate,?ftruncate64:when=1
		big|big|read:when=1
		small|small|read:when=1
		big|big|read:when=2
		big|out|write:when=1
		small|out|write:when=1
	ROWS
}

@test "a failed examination is reported, never taken for an answer" {
	head -c 100000 /dev/urandom >big
	cp big big.orig
	# Each name is examined in turn, once by its path (for the same-file
	# check) and once as a stream (what was opened): the first and second
	# look of any stat kind at it, found in a trace of the same run,
	# whichever calls a glibc makes for them.  "Names no file" is an
	# answer: the output is about to be created.  The output is not yet
	# emptied when its stream is examined.
	# path to fail|which look|injection|status|stderr|output left
	while IFS='|' read -r path look inject want err left; do
		printf 'old' >out
		# named in full, as strace matches a path given as such
		traced -o looks -P "$PWD/$path" -e trace=%%stat \
			"$TAILSTAMP" "$PWD/big" "$PWD/out" 1 >/dev/null 2>&1
		call=$(call_of looks "$look") ||
			fail "$path: no look $look: $(cat looks)" || return 1
		inject="$call:$inject"
		printf 'old' >out
		ln -f out other
		status=0
		traced -o trace -P "$PWD/$path" -e inject="$inject" \
			"$TAILSTAMP" "$PWD/big" "$PWD/out" 1 >stdout 2>stderr ||
			status=$?
		grep -q 'INJECTED' trace || fail "$inject on $path: nothing injected"
		expect "$want" "${err:+$err\n}" || fail "$inject on $path"
		cmp big big.orig || fail "$inject on $path: input changed"
		case $left in
		old) [ "$(cat out)" = old ] && [ "$(cat other)" = old ] ;;
		image) expect_image out big 00000001 ;;
		esac || fail "$inject on $path: output"
	done <<-'ROWS'
		big|1|error=EIO|1|stat() failed: Input/output error|old
		big|2|error=EOVERFLOW|1|fstat() failed: Value too large for defined data type|old
		out|1|error=EIO|1|stat() failed: Input/output error|old
		out|1|error=ENOENT|0||image
		out|2|error=EOVERFLOW|1|fstat() failed: Value too large for defined data type|old
		out|2|error=ENOMEM|1|fstat() failed: Cannot allocate memory|old
	ROWS
}

@test "a failure told to a standard error whose reader has gone leaves no partial image" {
	head -c 100000 /dev/urandom >big
	# With SIGPIPE at its default the run dies of it; where the caller
	# ignores it, status 1.  Either way the output goes first.  The leak
	# checker can't work under strace (traced).
	# how the run fails|launch options|how it ends
	while IFS='|' read -r how opts want; do
		printf 'old' >out
		ln -f out other
		case $how in
		limit)
			# shellcheck disable=SC2086 # the options are words
			(ulimit -f 4 && exec "$LAUNCH" $opts -E -w how "$TAILSTAMP" big out 5)
			;;
		close)
			# shellcheck disable=SC2086
			ASAN_OPTIONS=$(no_leak_check) "$LAUNCH" $opts -E -w how \
				strace -o /dev/null -P "$PWD/out" \
				-e inject=close:error=EIO:when=1 "$TAILSTAMP" big out 5
			;;
		esac >stdout 2>stderr
		[ "$(cat how)" = "$want" ] ||
			fail "$how, $opts: ended by $(cat how), want $want" || return 1
		[ ! -e out ] || fail "$how, $opts: output left, $(stat -c %s out) bytes" ||
			return 1
		expect_empty other || fail "$how, $opts: the other name" || return 1
	done <<-ROWS
		limit||signal $(kill -l PIPE)
		limit|-i $(kill -l PIPE)|exit 1
		close||signal $(kill -l PIPE)
		close|-i $(kill -l PIPE)|exit 1
	ROWS
}

@test "the image reaches the output in one write" {
	# past the input's read buffer and the old output buffer alike
	for len in 3 100000 3145728; do
		head -c "$len" /dev/urandom >in
		traced -o trace -e trace=write "$TAILSTAMP" in out 7
		expect_image out in 00000007 || return 1
		grep -c '^write(' trace >count
		[ "$(cat count)" -eq 1 ] || fail "$len: $(cat trace)" || return 1
		grep -q " = $(stat -c %s out)\$" trace || fail "$len: $(cat trace)" ||
			return 1
	done
}

mount_small() {
	mnt=$PWD/mnt
	mkdir "$mnt" || return 1
	mount -t tmpfs -o size=64k tmpfs "$mnt" 2>/dev/null
}

@test "a full filesystem: status 1, one message, no partial image" {
	mount_small || skip "can't mount a tmpfs here"
	head -c 100000 /dev/urandom >big
	printf 'abc' >small
	# too big for the filesystem: the write itself fails
	ts big "$mnt/out" 1
	expect 1 'fwrite() failed: No space left on device\n'
	[ ! -e "$mnt/out" ]
	# room for nothing: even a tiny image fails at its one write
	cat /dev/zero >"$mnt/filler" 2>/dev/null || true
	ts small "$mnt/out" 1
	expect 1 'fwrite() failed: No space left on device\n'
	[ ! -e "$mnt/out" ]
	[ "$(cat small)" = abc ]
}

@test "a full filesystem through links: every name shows 0 bytes, only the file written goes" {
	mount_small || skip "can't mount a tmpfs here"
	head -c 100000 /dev/urandom >big
	# The first 64 KiB land before the disk fills, so each file written
	# held a partial image.  Standard output goes to $mnt/img.
	# what is set up|output argument|what must hold afterwards
	while IFS='|' read -r setup arg after; do
		rm -rf "${mnt:?}"/* link dirlink fd1
		eval "$setup"
		eval "arg=$arg"
		status=0
		"$TAILSTAMP" big "$arg" 5 >"$mnt/img" 2>stderr || status=$?
		: >stdout
		expect 1 'fwrite() failed: No space left on device\n' ||
			fail "output $arg after: $setup"
		eval "$after" || fail "output $arg after '$setup': $after;" \
			"$(ls -la "$mnt" link dirlink fd1 2>&1)"
	done <<-'ROWS'
		:|$mnt/out|[ ! -e "$mnt/out" ]
		ln -s "$mnt/out" link|link|[ -L link ] && [ -f "$mnt/out" ] && [ ! -s "$mnt/out" ]
		ln -s mnt dirlink|dirlink/out|[ -L dirlink ] && [ ! -e "$mnt/out" ]
		printf old >"$mnt/x"; ln "$mnt/x" "$mnt/y"|$mnt/x|[ ! -e "$mnt/x" ] && [ -f "$mnt/y" ] && [ ! -s "$mnt/y" ]
		:|/proc/self/fd/1|[ -f "$mnt/img" ] && [ ! -s "$mnt/img" ]
		ln -s /proc/self/fd/1 fd1|fd1|[ -L fd1 ] && [ -f "$mnt/img" ] && [ ! -s "$mnt/img" ]
	ROWS
}

@test "a file-size limit is a failed write, not a kill" {
	head -c 100000 /dev/urandom >big
	printf 'abc' >small
	# At 97 KiB the one write lands in part, then the rest is refused.
	# input|limit in 1 KiB blocks|stderr
	while IFS='|' read -r in limit err; do
		printf 'old' >out
		ln -f out other
		status=0
		(ulimit -f "$limit" && exec "$TAILSTAMP" "$in" out 1) \
			>stdout 2>stderr || status=$?
		expect 1 "$err\n" || fail "$in, limit $limit"
		[ ! -e out ] || fail "$in, limit $limit: output left"
		expect_empty other || fail "$in, limit $limit: other name"
	done <<-'ROWS'
		big|64|fwrite() failed: File too large
		big|97|fwrite() failed: File too large
	ROWS
	# a limit the image fits under changes nothing
	(ulimit -f 64 && exec "$TAILSTAMP" small out 1)
	expect_image out small 00000001
}

@test "a FIFO output: a failed write is reported, a reader going away is SIGPIPE" {
	head -c 200000 /dev/urandom >big
	mkfifo fifo
	cat fifo >/dev/null &
	status=0
	traced -P "$PWD/fifo" -e inject=write:error=EIO \
		"$TAILSTAMP" big fifo 1 >stdout 2>stderr || status=$?
	wait
	expect 1 'fwrite() failed: Input/output error\n'
	# the conventional silent death by SIGPIPE, whatever the harness does
	# with that signal
	head -c 1 fifo >/dev/null &
	"$LAUNCH" -w how "$TAILSTAMP" big fifo 1 >stdout 2>stderr
	wait
	[ "$(cat how)" = "signal $(kill -l PIPE)" ] || fail "ended by $(cat how)"
	status=0
	expect 0 ''
}

# fail_while_changing OUTPUT OPENED CHANGE: runs the tool from big to
# OUTPUT with its write held, then failed; once the command
# OPENED says the output is open, CHANGE changes what its path names.  The
# run must report the failed write.
fail_while_changing() {
	local tracer
	traced -e inject=write:error=EIO:delay_enter="$hold_us":when=1 \
		"$TAILSTAMP" big "$1" 1 >stdout 2>stderr &
	tracer=$!
	poll "$2" || return 1
	eval "$3" || return 1
	status=0
	wait "$tracer" || status=$?
	expect 1 'fwrite() failed: Input/output error\n'
}

@test "a path that changes while a failing write is held is left alone" {
	head -c 100000 /dev/urandom >big
	# The output renamed away and a new file put in its place: the new
	# file is someone else's.
	printf 'old' >out
	fail_while_changing out '[ ! -s out ]' 'mv out moved && printf new >out'
	[ "$(cat out)" = new ] || fail "the new file at the path was touched"
	expect_empty moved
	# Renamed away with nothing in its place: the cleanup finds no name,
	# and the write's own reason is still the one reported.
	printf 'old' >out
	fail_while_changing out '[ ! -s out ]' 'mv out moved'
	[ ! -e out ] && expect_empty moved

	# A symlinked folder switched to another mount, where a file has the
	# same inode number: the same number on another device is another file.
	mkdir a b
	mount -t tmpfs -o size=64k tmpfs a 2>/dev/null || skip "can't mount a tmpfs here"
	mnts=(a b)
	mount -t tmpfs -o size=64k tmpfs b
	printf 'old' >a/f
	printf 'keep' >b/f
	[ "$(stat -c %i a/f)" = "$(stat -c %i b/f)" ] ||
		skip "tmpfs numbered the two files apart"
	ln -s a dir
	fail_while_changing dir/f '[ ! -s a/f ]' 'ln -sfn b dir'
	[ "$(cat b/f)" = keep ] || fail "the other mount's file was touched"
}

@test "a folder swapped for a symlink while the removal is held: the other folder's file stays" {
	head -c 100000 /dev/urandom >big
	mkdir work other
	printf 'old' >work/out
	printf 'keep' >other/out
	# The write fails, and the removal that follows is held
	# while work is renamed away and a symlink to other put in its
	# place, as anyone who may write the folder above could.
	ASAN_OPTIONS=$(no_leak_check) \
		strace -o /dev/null -e inject=write:error=EIO:when=1 \
		-e inject=unlink,unlinkat:delay_enter="$hold_us" \
		"$TAILSTAMP" big work/out 1 >stdout 2>stderr &
	tracer=$!
	held_at "$tracer" unlinkat unlink || return 1
	mv work moved
	ln -s other work
	status=0
	wait "$tracer" || status=$?
	expect 1 'fwrite() failed: Input/output error\n'
	[ "$(cat other/out)" = keep ] || fail "the other folder's file: $(hexof other/out)"
	[ ! -e moved/out ] || fail "the file written is left in its folder"
}

@test "another's file moved onto the output's name during the removal is left whole" {
	head -c 100000 /dev/urandom >big
	# The write fails; a step of the removal (the last injection) is held
	# while another writer's file is moved onto the name, before
	# the name is moved aside or after.  Where the file system refuses to move
	# without replacing (NFS), the run falls back to a plain move aside
	# and a link back.  Where the move aside fails (a full folder), the
	# name is left as it is.
	# injections, one a word|what the cleanup says after the failure
	while IFS='|' read -r injections said; do
		printf 'old' >out
		printf 'theirs' >theirs
		ln -f out other
		args=()
		for i in $injections; do args+=(-e "inject=$i"); done
		held=${injections##* }
		held=${held%%:*}
		ASAN_OPTIONS=$(no_leak_check) strace -o /dev/null \
			-e inject=write:error=ENOSPC:when=1 "${args[@]}" \
			"$TAILSTAMP" big out 1 >stdout 2>stderr &
		tracer=$!
		held_at "$tracer" "$held" || return 1
		mv theirs out
		status=0
		wait "$tracer" || status=$?
		expect 1 "fwrite() failed: No space left on device\n$said" ||
			fail "$injections" || return 1
		[ "$(cat out)" = theirs ] || fail "$injections: out is $(hexof out)" ||
			return 1
		expect_empty other || fail "$injections: the file written" || return 1
		[ "$(find . -maxdepth 1 -name '.tailstamp-*')" = "" ] ||
			fail "$injections: left aside: $(ls -A)" || return 1
	done <<-ROWS
		renameat2:delay_enter=$hold_us:when=1
		unlinkat:delay_enter=$hold_us
		renameat2:error=EINVAL:when=1 renameat:delay_enter=$hold_us
		renameat2:error=EINVAL renameat:delay_enter=$hold_us
		renameat2:error=ENOSPC:delay_enter=$hold_us|renameat2() failed: No space left on device\n
	ROWS
}

@test "a cleanup that can't empty the output says so" {
	head -c 100000 /dev/urandom >big
	# 64 KiB of the image land before the limit; then the cleanup's
	# emptying (the second), its move aside and its removal are refused,
	# as an append-only file refuses them, leaving that part at the name.
	# The removal is never tried: no name is removed unless moved aside.
	# how the run fails|how it ends|stderr
	while IFS='|' read -r how want err; do
		printf 'old' >out
		status=0
		(ulimit -f 64 && ASAN_OPTIONS=$(no_leak_check) exec "$LAUNCH" -w how \
			strace -o /dev/null -e inject="$how" \
			-e inject=?ftruncate,?ftruncate64:error=EPERM:when=2 \
			-e inject=renameat2:error=EPERM -e inject=unlinkat:error=EPERM \
			"$TAILSTAMP" big out 1) >stdout 2>stderr
		[ "$(cat how)" = "$want" ] || fail "$how: ended by $(cat how)" ||
			return 1
		status=0
		expect 0 "$err" || fail "$how" || return 1
		[ -s out ] || fail "$how: the output is empty" || return 1
	done <<-ROWS
		write:delay_exit=1|exit 1|fwrite() failed: File too large\nftruncate() failed: Operation not permitted\nrenameat2() failed: Operation not permitted\n
		write:signal=TERM:when=1|signal $(kill -l TERM)|ftruncate() failed: Operation not permitted\nrenameat2() failed: Operation not permitted\n
	ROWS
}

# full_write HOW STDERR STRACE-ARGS...: ${dir}out (dir empty for this
# folder), and other linked to it, with old contents, then a run of big
# whose image's write fails as on a full disk, with STRACE-ARGS for what
# else its cleanup meets: it ended as HOW (launch -w's words), saying
# STDERR, where @aside stands for the one file at the tool's own name in
# that folder.
full_write() {
	local how=$1 err=$2 found
	shift 2
	printf 'old' >"${dir:-}out"
	ln -f "${dir:-}out" other
	ASAN_OPTIONS=$(no_leak_check) "$LAUNCH" -w how \
		strace -o /dev/null -e inject=write:error=ENOSPC:when=1 "$@" \
		"$TAILSTAMP" big "${dir:-}out" 1 >stdout 2>stderr
	[ "$(cat how)" = "$how" ] || fail "$*: ended by $(cat how): $(cat stderr)" || return 1
	found=$(cd "./${dir:-}" && find . -maxdepth 1 -name '.tailstamp-*' | sed 's|^\./||')
	[[ $err != *@aside* ]] || [ "$(wc -l <<<"$found")" -eq 1 ] ||
		fail "$*: not one file aside: $found" || return 1
	err=${err//@aside/${dir:-}$found}
	status=0
	expect 0 "$err" || fail "$*"
}

@test "a cleanup whose move aside fails leaves the emptied output at its name and says so; nothing is left aside" {
	head -c 100000 /dev/urandom >big
	full='fwrite() failed: No space left on device\n'
	# The image's write fails as on a full disk; then, in the cleanup:
	# what else fails or comes|how the run ends|stderr|what out holds
	while IFS='|' read -r more want err left; do
		read -ra args <<<"$more"
		full_write "$want" "$err" "${args[@]}" || return 1
		case $left in
		none) [ ! -e out ] || fail "$more: out is left" || return 1 ;;
		empty) expect_empty out || fail "$more" || return 1 ;;
		esac
		expect_empty other || fail "$more: the other name" || return 1
		aside=(.tailstamp-*)
		[ ! -e "${aside[0]}" ] || fail "$more: left ${aside[*]}" || return 1
	done <<-ROWS
		|exit 1|$full|none
		-e inject=renameat2:error=ENOSPC|exit 1|${full}renameat2() failed: No space left on device\n|empty
		-e inject=renameat2:error=EEXIST:when=1..3|exit 1|$full|none
		-e inject=renameat2:error=EEXIST|exit 1|${full}renameat2() failed: File exists\n|empty
		-e inject=renameat2:error=EPERM|exit 1|${full}renameat2() failed: Operation not permitted\n|empty
		-e inject=renameat2:error=EINVAL -e inject=renameat:error=ENOSPC|exit 1|${full}renameat() failed: No space left on device\n|empty
		-e inject=unlinkat:error=EIO|exit 1|${full}unlinkat() failed: Input/output error\n|empty
		-e inject=?ftruncate,?ftruncate64:error=300:when=2|exit 1|${full}ftruncate() failed: Unknown error 300\n|none
		-e inject=renameat2:signal=TERM|signal $(kill -l TERM)||none
		-e inject=unlinkat:signal=TERM|signal $(kill -l TERM)||none
		-e inject=renameat2:signal=TERM:error=EINTR|signal $(kill -l TERM)|renameat2() failed: Interrupted system call\n|empty
	ROWS
	# and from a signal's cleanup, in the same words
	printf 'old' >out
	ASAN_OPTIONS=$(no_leak_check) "$LAUNCH" -w how strace -o /dev/null \
		-e inject=write:signal=TERM:when=1 -e inject=?ftruncate,?ftruncate64:error=300:when=2 \
		-e inject=renameat2:error=EPERM \
		"$TAILSTAMP" big out 1 >stdout 2>stderr
	[ "$(cat how)" = "signal $(kill -l TERM)" ] || fail "ended by $(cat how)"
	status=0
	expect 0 'ftruncate() failed: Unknown error 300\nrenameat2() failed: Operation not permitted\n'
}

# cleanup_looks: look_out and look_aside, the cleanup's look at the
# output's name and at its own, as injections name them, from a run of big
# to out whose image's write fails as on a full disk.
cleanup_looks() {
	printf 'old' >out
	if ASAN_OPTIONS=$(no_leak_check) \
		strace -o looks -e trace=%%stat,write \
		-e inject=write:error=ENOSPC:when=1 "$TAILSTAMP" big out 1 2>/dev/null; then
		fail "the write did not fail"
		return 1
	fi
	if ! look_out=$(cleanup_look looks out) ||
		! look_aside=$(cleanup_look looks .tailstamp-); then
		fail "no cleanup looks: $(cat looks)"
		return 1
	fi
}

@test "a cleanup call that fails and leaves a file named says so, and the file is where it says" {
	head -c 100000 /dev/urandom >big
	full='fwrite() failed: No space left on device\n'
	cleanup_looks || return 1
	# where the manual page says the file is left, and how it gives the
	# path, as the rows below hold it with out here and in sub/
	said=$(sed -n '/^\.BI "File left at " path$/,/^\.TP$/p' "$BATS_TEST_DIRNAME/../../tool/tailstamp.1" |
		sed 's/^\.IR \([^ ]*\) \(.*\)$/\1\2/; s/^\.[A-Z]* //' | tr '\n' ' ')
	[[ $said = *"the tool's own name in the folder of outfile, given as the folder was named in outfile (so none for a name with no slash)"* ]] ||
		fail "the manual page says: $said" || return 1
	# The image's write fails as on a full disk; then, in the cleanup:
	# what else fails|stderr|where the emptied file is (out, aside)|the
	# output's folder, as named
	while IFS='|' read -r more err left dir; do
		rm -rf .tailstamp-* sub
		[ -z "$dir" ] || mkdir "$dir"
		read -ra args <<<"$more"
		full_write "exit 1" "$full$err" "${args[@]}" || return 1
		expect_empty other || fail "$more: the other name" || return 1
		aside=("${dir}".tailstamp-*)
		case $left in
		out)
			expect_empty "${dir}out" || fail "$more" || return 1
			[ ! -e "${aside[0]}" ] || fail "$more: left ${aside[*]}" || return 1
			;;
		aside)
			[ ! -e "${dir}out" ] || fail "$more: out is left" || return 1
			[ ${#aside[@]} -eq 1 ] && expect_empty "${aside[0]}" ||
				fail "$more: not at the tool's name: $(ls -a "./$dir")" || return 1
			;;
		esac
	done <<-ROWS
		-e inject=$look_out:error=EIO|fstatat() failed: Input/output error\n|out|
		-e inject=$look_aside:error=EIO|fstatat() failed: Input/output error\n|out|
		-e inject=unlinkat:error=EROFS -e inject=renameat2:error=EROFS:when=2|unlinkat() failed: Read-only file system\nrenameat2() failed: Read-only file system\nFile left at @aside\n|aside|
		-e inject=unlinkat:error=EROFS -e inject=renameat2:error=EROFS:when=2|unlinkat() failed: Read-only file system\nrenameat2() failed: Read-only file system\nFile left at @aside\n|aside|sub/
		-e inject=$look_aside:error=EIO -e inject=renameat2:error=EEXIST:when=2|fstatat() failed: Input/output error\nrenameat2() failed: File exists\nFile left at @aside\n|aside|
		-e inject=$look_aside:error=EIO -e inject=renameat2:error=EINVAL -e inject=linkat:error=EROFS|fstatat() failed: Input/output error\nlinkat() failed: Read-only file system\nFile left at @aside\n|aside|
	ROWS
}

@test "a cleanup call a stop interrupts is made again, and the cleanup completes" {
	head -c 100000 /dev/urandom >big
	full='fwrite() failed: No space left on device\n'
	cleanup_looks || return 1
	# The image's write fails as on a full disk; then, in the cleanup, a
	# stop interrupts one call once (EINTR, the last injection), after what
	# else fails to reach it: the emptying (the run's second), the looks at
	# the names, the move aside, the plain move where rename flags are
	# refused, the move back and the link back, the removal.
	# injections|what the cleanup says after the failure|where the emptied
	# file is: nowhere, or back at out
	while IFS='|' read -r more err left; do
		read -ra args <<<"$more"
		full_write "exit 1" "$full$err" "${args[@]}" || return 1
		expect_empty other || fail "$more: the other name" || return 1
		case $left in
		none) [ ! -e out ] || fail "$more: out is left" || return 1 ;;
		out) expect_empty out || fail "$more" || return 1 ;;
		esac
		aside=(.tailstamp-*)
		[ ! -e "${aside[0]}" ] || fail "$more: left ${aside[*]}" || return 1
	done <<-ROWS
		-e inject=?ftruncate,?ftruncate64:error=EINTR:when=2||none
		-e inject=$look_out:error=EINTR||none
		-e inject=renameat2:error=EINTR:when=1||none
		-e inject=renameat2:error=EINVAL -e inject=renameat:error=EINTR:when=1||none
		-e inject=$look_aside:error=EINTR||none
		-e inject=unlinkat:error=EINTR:when=1||none
		-e inject=$look_aside:error=EIO -e inject=renameat2:error=EINTR:when=2|fstatat() failed: Input/output error\n|out
		-e inject=$look_aside:error=EIO -e inject=renameat2:error=EINVAL -e inject=linkat:error=EINTR:when=1|fstatat() failed: Input/output error\n|out
		-e inject=unlinkat:error=EROFS -e inject=renameat2:error=EINTR:when=2|unlinkat() failed: Read-only file system\n|out
	ROWS
	# and in the cleanup of a signal that came while the output was being
	# emptied, and waited for that
	printf 'old' >out
	ln -f out other
	ASAN_OPTIONS=$(no_leak_check) "$LAUNCH" -w how \
		strace -o /dev/null -e inject=?ftruncate,?ftruncate64:signal=TERM:when=1 \
		-e inject=renameat2:error=EINTR:when=1 "$TAILSTAMP" big out 1 >stdout 2>stderr
	[ "$(cat how)" = "signal $(kill -l TERM)" ] || fail "ended by $(cat how)"
	status=0
	expect 0 ''
	[ ! -e out ] || fail "out is left"
	expect_empty other
	aside=(.tailstamp-*)
	[ ! -e "${aside[0]}" ] || fail "left ${aside[*]}"
}

@test "/dev/full: a large image and a tiny one both fail at the write" {
	head -c 1048576 /dev/urandom >big
	printf 'abc' >small
	ts big /dev/full 1
	expect 1 'fwrite() failed: No space left on device\n'
	ts small /dev/full 1
	expect 1 'fwrite() failed: No space left on device\n'
}

# A message is written whole however its write is interrupted: a stop's
# EINTR at it makes it again, and a signal at the failure's message (which
# it then ends the run before) still lets out what the cleanup left.
# Every write on standard error and on the output counts, in order: the
# image's write is the first.
@test "a message a stop or a signal meets at its write is written whole" {
	head -c 100000 /dev/urandom >big
	# what runs|the injections|the status|standard error
	while IFS='|' read -r args inject want err; do
		rm -f out
		status=0
		# shellcheck disable=SC2086 # the injections, a word each
		(ulimit -f 50 && ASAN_OPTIONS=$(no_leak_check) \
			exec strace -o trace -P "$PWD/stderr" -P "$PWD/out" $inject \
			"$TAILSTAMP" $args >stdout 2>stderr) || status=$?
		grep -q 'INJECTED' trace || fail "$args, $inject: nothing injected" || return 1
		expect "$want" "$err" || fail "$args, $inject" || return 1
		[ ! -e out ] || fail "$args, $inject: the output is left" || return 1
	done <<-'ROWS'
		|-e inject=write:error=EINTR:when=1|1|Tailstamp\nUsage: [infile] [outfile] [uncompressed size]\n
		missing out 5|-e inject=write:error=EINTR:when=1|1|fopen() failed: No such file or directory\n
		big big 5|-e inject=write:error=EINTR:when=1|1|Input and output are the same file\n
		big out 5|-e inject=write:error=EINTR:when=2 -e inject=?ftruncate,?ftruncate64:error=EIO:when=2|1|fwrite() failed: File too large\nftruncate() failed: Input/output error\n
		big out 5|-e inject=write:error=EINTR:when=3 -e inject=?ftruncate,?ftruncate64:error=EIO:when=2|1|fwrite() failed: File too large\nftruncate() failed: Input/output error\n
		big out 5|-e inject=write:signal=SIGTERM:when=2 -e inject=?ftruncate,?ftruncate64:error=EIO:when=2|143|ftruncate() failed: Input/output error\n
		big out 5|-e inject=write:signal=SIGTERM:when=3 -e inject=?ftruncate,?ftruncate64:error=EIO:when=2|143|fwrite() failed: File too large\nftruncate() failed: Input/output error\n
	ROWS
}
