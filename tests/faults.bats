#!/usr/bin/env bats
# Every failure reached for real: status 1, one message, the input intact,
# and never a truncated image left behind.

load helpers

teardown() {
	if [ -n "${mnt:-}" ] && mountpoint -q "$mnt"; then
		umount "$mnt"
	fi
}

@test "injected read, write and close errors" {
	command -v strace >/dev/null || skip "strace is not installed"
	head -c 100000 /dev/urandom >big
	printf 'abc' >small
	cp big big.orig
	cp small small.orig
	# input|path to fail|syscall|stderr|output left
	while IFS='|' read -r in path call err left; do
		printf 'old' >out
		status=0
		strace -o /dev/null -P "$PWD/$path" -e inject="$call":error=EIO \
			"$TAILSTAMP" "$in" out 1 >stdout 2>stderr || status=$?
		expect 1 "$err\n" || fail "$call on $path"
		cmp "$in" "$in.orig" || fail "$call on $path: input changed"
		case $left in
		none) [ ! -e out ] || fail "$call on $path: output left" ;;
		empty) [ -f out ] && [ ! -s out ] || fail "$call on $path: output" ;;
		esac
	done <<-'ROWS'
		big|big|read|fread() failed: Input/output error|empty
		small|small|read|fread() failed: Input/output error|empty
		big|out|write|fwrite() failed: Input/output error|none
		small|out|write|fclose() failed: Input/output error|none
		big|out|close|fclose() failed: Input/output error|none
		small|out|close|fclose() failed: Input/output error|none
	ROWS
}

@test "a full filesystem: status 1, one message, no partial image" {
	mnt=$PWD/mnt
	mkdir "$mnt"
	mount -t tmpfs -o size=64k tmpfs "$mnt" 2>/dev/null ||
		skip "can't mount a tmpfs here"
	head -c 100000 /dev/urandom >big
	printf 'abc' >small
	# too big for the filesystem: the write itself fails
	ts big "$mnt/out" 1
	expect 1 'fwrite() failed: No space left on device\n'
	[ ! -e "$mnt/out" ]
	# room for nothing: a tiny image fails only when it is flushed at close
	cat /dev/zero >"$mnt/filler" 2>/dev/null || true
	ts small "$mnt/out" 1
	expect 1 'fclose() failed: No space left on device\n'
	[ ! -e "$mnt/out" ]
	[ "$(cat small)" = abc ]
}

@test "/dev/full: a large image fails at the write, a tiny one at close" {
	head -c 1048576 /dev/urandom >big
	printf 'abc' >small
	ts big /dev/full 1
	expect 1 'fwrite() failed: No space left on device\n'
	ts small /dev/full 1
	expect 1 'fclose() failed: No space left on device\n'
	[ -c /dev/full ]
}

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
		[ -f out ] && [ ! -s out ] || fail "$how: output not empty"
	done <<-'ROWS'
		file|200000
		pipe|40000
	ROWS
	# the same limit is plenty for a small input
	(ulimit -v 40000 && exec "$TAILSTAMP" small out 1)
	expect_image out small 00000001
}
