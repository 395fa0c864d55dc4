#!/usr/bin/env bats
# Inputs that measure wrong or must be refused: an output named as the
# input's own descriptor, a loop device over either file, an ordinary
# user's unreachable files (run as `nobody` with `setpriv`), closed
# standard descriptors and standard streams named while closed.

load ../helpers

teardown() {
	[ -z "${loop:-}" ] || losetup -d "$loop"
	rm -rf "/dev/shm/tailstamp-test.$$" "${shared:-}" "${closed:-}"
	for m in a b; do
		if mountpoint -q "$BATS_TEST_TMPDIR/$m"; then
			umount "$BATS_TEST_TMPDIR/$m"
		fi
	done
}

@test "a directory input is refused before the output is opened" {
	shm="/dev/shm/tailstamp-test.$$"
	mkdir -p dir "$shm/dir"
	# ext4 measures a directory huge, tmpfs measures it small.
	for d in dir "$shm/dir"; do
		printf 'keep' >out
		ts "$d" out 1
		expect 1 'fopen() failed: Is a directory\n' || fail "input $d"
		[ "$(cat out)" = keep ] || fail "input $d: output changed"
		ts "$d" new 1
		[ ! -e new ] || fail "input $d: output created"
	done
}

@test "a directory output is refused" {
	printf 'abc' >in
	mkdir dir
	ts in dir 1
	expect 1 'fopen() failed: Is a directory\n'
}

@test "an input that is also the output is refused and left intact" {
	head -c 100 /dev/urandom >in
	cp in orig
	ln in hard
	ln -s in soft
	ln -s "$PWD/in" abs
	mkdir sub
	# output as named on the command line
	for out in in ./in "$PWD/in" sub/../in hard soft abs; do
		ts in "$out" 1
		expect 1 'Input and output are the same file\n' || fail "output $out"
		cmp in orig || fail "output $out: input changed"
	done
	# and the other way round: the input through a link
	ts soft in 1
	expect 1 'Input and output are the same file\n'
	cmp in orig
	# A FIFO read and written by the same run could never end, and its
	# open would wait for a writer: refused before either is opened.
	mkfifo fifo
	ln -s fifo fifolink
	for out in fifo fifolink; do
		status=0
		timeout 10 "$TAILSTAMP" fifo "$out" 1 >stdout 2>stderr || status=$?
		expect 1 'Input and output are the same file\n' || fail "output $out"
	done
}

@test "an output named as the input's own descriptor is refused, the input untouched" {
	printf 'important input data\n' >in
	cp in orig
	printf 'other' >other
	# The tool's input takes the lowest free descriptor: 3, or 4 when
	# the caller hands in 3.  Until the input is open the name reaches
	# nothing, or something else.
	# input|output|what the caller opens
	while IFS='|' read -r input output opened; do
		status=0
		if [ "$input" = pipe ]; then
			eval "printf abc | timeout 10 \"\$TAILSTAMP\" /dev/stdin \"\$output\" 5 $opened" \
				>stdout 2>stderr || status=$?
		else
			eval "timeout 10 \"\$TAILSTAMP\" in \"\$output\" 5 $opened" \
				>stdout 2>stderr || status=$?
		fi
		expect 1 'Input and output are the same file\n' ||
			fail "$input to $output with $opened" || return 1
		cmp in orig || fail "$input to $output with $opened: input changed" ||
			return 1
	done <<-'ROWS'
		file|/dev/fd/3|3>&-
		file|/proc/self/fd/3|3>&-
		file|/dev/fd/4|3<other 4>&-
		pipe|/dev/fd/3|3>&-
		pipe|/proc/self/fd/3|3>&-
	ROWS
	[ "$(cat other)" = other ]
	# the caller's own descriptor 3, named as the output, is written
	"$TAILSTAMP" in /dev/fd/3 7 3>out.img
	expect_image out.img in 00000007
	cmp in orig
}

@test "a loop device over the input or the output is refused, both untouched" {
	head -c 4096 /dev/urandom >in
	cp in orig
	loop=$(losetup -f --show -o 512 in 2>err) ||
		skip "no loop device here: $(cat err)"
	printf 'old' >out
	# input|output
	while IFS='|' read -r input output; do
		ts "$input" "$output" 1
		expect 1 'Input and output are the same file\n' ||
			fail "$input to $output" || return 1
		cmp in orig || fail "$input to $output: in changed" || return 1
	done <<-ROWS
		in|$loop
		$loop|in
	ROWS
	# a loop device over another file is an output like any device
	losetup -d "$loop"
	head -c 8192 /dev/zero >disk
	loop=$(losetup -f --show disk)
	ts in "$loop" 7
	expect 0 ''
	head -c 4128 "$loop" >image
	expect_image image in 00000007
}

# refused_over_loops FILE: unless failed already says why not, runs each
# input|output row read, over loop devices set up on FILE (copied to orig
# first): each must be refused as the same file, FILE left as it was.
# failed then says the first row that isn't.
refused_over_loops() {
	local input output
	while [ -z "$failed" ] && IFS='|' read -r input output; do
		ts "$input" "$output" 9
		expect 1 'Input and output are the same file\n' ||
			{ failed="$input to $output: $(cat stderr)" && break; }
		sync
		cmp "$1" orig || failed="$input to $output: $1 changed"
	done
}

# let_loops_go: detaches the loop devices in loops, the last set up first.
let_loops_go() {
	local i
	for ((i = ${#loops[@]} - 1; i >= 0; i--)); do
		losetup -d "${loops[i]}"
	done
}

@test "loop devices stacked over the input, or two over one file, are refused, the file untouched" {
	head -c 1048576 /dev/urandom >in
	cp in orig
	l1=$(losetup -f --show in 2>err) || skip "no loop device here: $(cat err)"
	loops=("$l1")
	# a loop device over the first, and another over the file itself,
	# each at another offset
	l2=$(losetup -f --show -o 4096 "$l1") && loops+=("$l2") &&
		l3=$(losetup -f --show -o 8192 in) && loops+=("$l3") ||
		fail "losetup: ${loops[*]}"
	# The devices are let go whatever the rows find.
	failed=
	# input|output
	refused_over_loops in <<-ROWS
		in|$l2
		$l2|in
		$l1|$l3
		$l3|$l2
	ROWS
	let_loops_go
	[ -z "$failed" ] || fail "$failed"
}

@test "a loop stack set up through a mount gone since is still refused, the file untouched" {
	mkdir -p real/deep b
	head -c 1048576 /dev/urandom >real/deep/in
	cp real/deep/in orig
	# The lower device is set up through a bind mount, which then goes:
	# the path the kernel gives for its file leads nowhere here, though
	# the file is still real/deep/in.
	mount --bind real b
	l1=$(losetup -f --show b/deep/in 2>err) || {
		umount b
		skip "no loop device here: $(cat err)"
	}
	loops=("$l1")
	umount -l b
	l2=$(losetup -f --show -o 4096 "$l1") && loops+=("$l2") ||
		fail "losetup: ${loops[*]}"
	# The devices are let go whatever the rows find.
	failed=
	if ! backing=$(cat "/sys/block/${l1#/dev/}/loop/backing_file"); then
		failed="sysfs names no file for $l1"
	elif [ -e "$backing" ]; then
		failed="the lower device's file is still found, as $backing"
	fi
	# input|output
	refused_over_loops real/deep/in <<-ROWS
		real/deep/in|$l2
		$l2|real/deep/in
		real/deep/in|$l1
	ROWS
	let_loops_go
	[ -z "$failed" ] || fail "$failed"
}

@test "an ordinary user's unreachable input or output: fopen() failed: Permission denied" {
	# A folder of the test's own that anybody may enter, with the tool
	# copied in, so that only the files below decide: the build may lie
	# where nobody else may enter (a checkout under /root, or in a
	# mktemp -d folder).  Under an emulator the copy is started by a
	# run script of its own, naming the copy.
	shared=$(mktemp -d)
	chmod 755 "$shared"
	elf=${TAILSTAMP_ELF:-$TAILSTAMP}
	if emulated; then
		cp "$elf" "$shared/tailstamp.elf"
		grep -qF "'$elf'" "$TAILSTAMP" ||
			fail "the run script doesn't name $elf: $(cat "$TAILSTAMP")"
		sed "s|'$elf'|'$shared/tailstamp.elf'|" "$TAILSTAMP" >"$shared/tailstamp"
		chmod 755 "$shared/tailstamp"
	else
		cp "$elf" "$shared/tailstamp"
	fi
	cd "$shared" || return 1
	mkdir closed open
	chmod 700 closed
	printf 'abc' >in
	printf 'secret' >closed/in
	printf 'secret' >unreadable
	chmod 000 unreadable
	printf 'old' >read-only
	printf 'old' >closed/out
	chmod 444 read-only
	# input|output
	while IFS='|' read -r input output; do
		status=0
		setpriv --reuid=nobody --regid=nogroup --clear-groups \
			./tailstamp "$input" "$output" 1 >stdout 2>stderr || status=$?
		expect 1 'fopen() failed: Permission denied\n' ||
			fail "$input to $output" || return 1
		[ ! -e open/new ] || fail "$input to $output: output created" ||
			return 1
	done <<-'ROWS'
		closed/in|open/new
		unreadable|open/new
		in|read-only
		in|closed/out
		in|open/new
	ROWS
	[ "$(cat read-only)" = old ] && [ "$(cat closed/out)" = old ]
}

@test "the ordinary user's test passes with the build where only root may enter" {
	closed=$(mktemp -d)
	[ "$(stat -c %a "$closed")" = 700 ] || fail "mktemp -d gave $(stat -c %a "$closed")"
	elf=${TAILSTAMP_ELF:-$TAILSTAMP}
	cp "$elf" "$closed/tailstamp"
	run=$closed/tailstamp
	if emulated; then
		sed "s|'$elf'|'$closed/tailstamp'|" "$TAILSTAMP" >"$closed/run"
		chmod 755 "$closed/run"
		run=$closed/run
	fi
	TAILSTAMP=$run TAILSTAMP_ELF=$closed/tailstamp \
		bats -f "^an ordinary user's unreachable" "$BATS_TEST_FILENAME" >log 2>&1 ||
		fail "from $closed: $(cat log)"
	grep -qx 'ok 1 .*' log || fail "not run: $(cat log)"
}

@test "closed standard descriptors: no file takes their place" {
	printf 'abc' >in
	# /proc/self/mem can't be read from its start, so the run fails and
	# its message, with standard error closed, must not land in the
	# output that would otherwise be descriptor 2.
	# descriptors closed
	while read -r closed; do
		for fd in $closed; do redirs+=" $fd>&-"; done
		printf 'old' >out
		status=0
		eval "\"\$TAILSTAMP\" /proc/self/mem out 1 $redirs" 2>stderr ||
			status=$?
		[ "$status" -eq 1 ] || fail "closed $closed: status $status"
		expect_empty out || fail "closed $closed: the message went into out"
		eval "\"\$TAILSTAMP\" in out 1 $redirs" ||
			fail "closed $closed: status $?"
		expect_image out in 00000001 || fail "closed $closed"
		redirs=
	done <<-'ROWS'
		0
		2
		0 2
		0 1 2
	ROWS
}

@test "a standard stream named while closed fails to open, the other file untouched" {
	printf 'abc' >in
	# closed descriptors|input|output|standard error
	while IFS='|' read -r closed input output err; do
		redirs=
		for fd in $closed; do redirs+=" $fd>&-"; done
		printf 'old' >out
		status=0
		eval "\"\$TAILSTAMP\" \"\$input\" \"\$output\" 1 $redirs" \
			>stdout 2>stderr || status=$?
		# with standard error closed, the message has nowhere to go
		expect 1 "$err" || fail "closed $closed: $input to $output" || return 1
		[ "$(cat in)" = abc ] || fail "closed $closed: in is $(hexof in)" ||
			return 1
		[ "$(cat out)" = old ] || fail "closed $closed: out is $(hexof out)" ||
			return 1
	done <<-'ROWS'
		1|in|/dev/stdout|fopen() failed: No such device or address\n
		1|in|/proc/self/fd/1|fopen() failed: No such device or address\n
		0|/dev/stdin|out|fopen() failed: No such device or address\n
		0|/proc/self/fd/0|out|fopen() failed: No such device or address\n
		0|in|/dev/stdin|fopen() failed: No such device or address\n
		2|in|/dev/stderr|
		2|in|/proc/self/fd/2|
		0 2|in|/dev/stderr|
		0 1 2|in|/dev/stdout|
	ROWS
}

@test "no socket to hold a closed standard descriptor: the message, status 1, nothing opened" {
	printf 'abc' >in
	printf 'old' >out
	status=0
	traced -o trace -e inject=socket:error=EMFILE "$TAILSTAMP" in out 1 \
		<&- >stdout 2>stderr || status=$?
	grep -q INJECTED trace || fail "no socket call: $(cat trace)"
	expect 1 'socket() failed: Too many open files\n'
	[ "$(cat out)" = old ]
}

@test "not the same file: a device named twice, equal inodes on two filesystems" {
	ts /dev/null /dev/null 0
	expect 0 ''
	mkdir a b
	mount -t tmpfs -o size=64k tmpfs a 2>/dev/null || skip "can't mount a tmpfs here"
	mount -t tmpfs -o size=64k tmpfs b
	printf 'abc' >a/f
	printf 'old' >b/f
	[ "$(stat -c %i a/f)" = "$(stat -c %i b/f)" ] ||
		skip "tmpfs numbered the two files apart"
	ts a/f b/f 3
	expect 0 ''
	expect_image b/f a/f 00000003
	[ "$(cat a/f)" = abc ]
}

@test "inputs that can't be measured: the payload is all they yield" {
	head -c 200000 /dev/urandom >big
	head -c 3145728 /dev/urandom >huge
	# How the input is given|what writes the payload
	while IFS='|' read -r how producer; do
		eval "$producer" >payload
		case $how in
		stdin)
			status=0
			eval "$producer" | "$TAILSTAMP" /dev/stdin out 77 \
				>stdout 2>stderr || status=$?
			;;
		fifo)
			rm -f fifo && mkfifo fifo
			eval "$producer" >fifo &
			ts fifo out 77
			wait
			;;
		substitution)
			ts <(eval "$producer") out 77
			;;
		esac
		expect 0 '' || fail "$how: $producer"
		expect_image out payload 0000004d || fail "$how: $producer"
	done <<-'ROWS'
		stdin|:
		stdin|printf x
		stdin|head -c 65535 big
		stdin|head -c 65536 big
		stdin|head -c 65537 big
		stdin|cat big
		stdin|printf '\377abc'
		stdin|head -c 65536 big; printf '\377'; head -c 9 big
		stdin|head -c 131072 big; printf '\377\377'
		stdin|cat huge
		fifo|:
		fifo|head -c 16 big
		fifo|cat big
		substitution|head -c 31 big
		substitution|cat big
	ROWS
}

@test "files that measure wrong: the payload is what they yield" {
	# /proc measures 0 and has content; /sys measures 4096 and yields less.
	for f in /proc/version /proc/self/maps /sys/devices/system/cpu/online; do
		cat "$f" >payload || return 1
		ts "$f" out 9
		expect 0 '' || fail "input $f"
		# /proc/self/maps differs per process: check the shape only.
		if [ "$f" = /proc/self/maps ]; then
			len=$(($(stat -c %s out) - 32))
			[ "$len" -gt 0 ] && [ $((len % 16)) -eq 0 ] || fail "$f: $len"
			grep -q tailstamp out || fail "$f: not the tool's own maps"
		else
			expect_image out payload 00000009 || fail "input $f"
		fi
	done
}
