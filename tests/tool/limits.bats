#!/usr/bin/env bats
# Runs under a tight address space or descriptor limit (`ulimit -v` and
# `ulimit -n`). The sanitizer runtime needs more of both than these limits
# leave, so the sanitize preset leaves this suite out.

load ../helpers

@test "allocation failure: the message, status 1, an empty output" {
	sanitized && skip "the sanitizer runtime needs more address space"
	truncate -s 1G sparse
	head -c 64 /dev/urandom >small
	# how the input is given|address space in KiB
	while IFS='|' read -r how limit; do
		printf 'old' >out
		status=0
		case $how in
		file) (ulimit -v "$limit" && exec "$TAILSTAMP" sparse out 1) \
			>stdout 2>stderr || status=$? ;;
		pipe) head -c 67108864 /dev/zero |
			(ulimit -v "$limit" && exec "$TAILSTAMP" /dev/stdin out 1) \
			>stdout 2>stderr || status=$? ;;
		esac
		expect 1 'Failed to allocate data buffer\n' || fail "$how, $limit KiB"
		expect_empty out || fail "$how: output"
	done <<-'ROWS'
		file|200000
		pipe|40000
	ROWS
	# the same limit is plenty for a small input
	(ulimit -v 40000 && exec "$TAILSTAMP" small out 1)
	expect_image out small 00000001
}

@test "an input that measures right needs room for one image, not two" {
	sanitized && skip "the sanitizer runtime needs more address space"
	# Having read all it measured, the tool probes for one more byte
	# before it grows the buffer; growing it at once would need twice
	# the room, which this limit doesn't give.
	head -c 33554432 /dev/urandom >in
	status=0
	(ulimit -v 50000 && exec "$TAILSTAMP" in out 1) >stdout 2>stderr ||
		status=$?
	expect 0 ''
	expect_image out in 00000001
}

# with_descriptors N IN OUT: runs the tool with only 0-2 open and room for
# N in all: 5 leaves room for the input and the output and not for the
# guard's copy of the output's descriptor, 6 not for the output's folder.
with_descriptors() {
	(
		for fd in /proc/"$BASHPID"/fd/*; do
			fd=${fd##*/}
			[ "$fd" -le 2 ] || eval "exec $fd>&-"
		done
		ulimit -n "$1" && exec "$TAILSTAMP" "$2" "$3" 1
	)
}

@test "no descriptor left to guard the output: the message, status 1, the output untouched" {
	sanitized && skip "the sanitizer runtime needs descriptors of its own"
	printf 'abc' >in
	# descriptors|output|stderr
	while IFS='|' read -r n output err; do
		printf 'old' >out
		status=0
		with_descriptors "$n" in "$output" >stdout 2>stderr || status=$?
		expect 1 "$err" || fail "$n descriptors" || return 1
		[ "$(cat out)" = old ] || fail "$n descriptors: out is $(hexof out)" ||
			return 1
	done <<-'ROWS'
		5|out|dup() failed: Too many open files\n
		6|out|open() failed: Too many open files\n
	ROWS
	# A device needs no guard, so the same limit lets it through.
	status=0
	with_descriptors 5 in /dev/null >stdout 2>stderr || status=$?
	expect 0 ''
}
