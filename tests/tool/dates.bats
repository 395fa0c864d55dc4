#!/usr/bin/env bats
# Files dated 2040, past a 32-bit `time_t`: a 32-bit host must examine
# them as a 64-bit one does, and never take a failed examination for an
# answer.

load ../helpers

# dated PATH...: each dated 2040-01-01, modified and accessed.
dated() {
	touch -h -d 2040-01-01 "$@"
}

@test "dated 2040: the same file is still refused and kept" {
	printf 'precious data' >f
	dated f
	ts f f 5
	expect 1 'Input and output are the same file\n'
	[ "$(cat f)" = 'precious data' ] || fail "f is now $(hexof f)"
	# a FIFO named twice is refused, not waited on for ever
	mkfifo p
	dated p
	status=0
	timeout 10 "$TAILSTAMP" p p 5 >stdout 2>stderr || status=$?
	expect 1 'Input and output are the same file\n'
}

@test "dated 2040: a directory input is refused, the output untouched" {
	mkdir d
	dated d
	printf 'old' >o
	ts d o 5
	expect 1 'fopen() failed: Is a directory\n'
	[ "$(cat o)" = old ]
}

@test "dated 2040: an input and an existing output are stamped" {
	printf 'abc' >in
	printf 'old' >o
	dated in
	touch -a -d 2040-01-01 o
	ts in o 5
	expect 0 ''
	expect_image o in 00000005
}

@test "dated 2040: a FIFO output with no reader still dies of SIGTERM" {
	printf 'abc' >in
	mkfifo p
	dated p
	dies_of_term_opening p
}
