#!/usr/bin/env bats
# No memory errors and nothing lost under valgrind, on the paths a run
# takes most.

load ../helpers

memcheck() {
	valgrind -q --error-exitcode=99 --leak-check=full \
		--errors-for-leak-kinds=definite --show-leak-kinds=definite "$@"
}

@test "memcheck: a file run and a pipe run are clean" {
	sanitized && skip "valgrind can't run a sanitized binary"
	head -c 300000 /dev/urandom >in
	memcheck "$TAILSTAMP" in out 5 2>stderr || fail "file run: $(cat stderr)"
	expect_image out in 00000005
	head -c 300000 in | memcheck "$TAILSTAMP" /dev/stdin out 6 2>stderr ||
		fail "pipe run: $(cat stderr)"
	expect_image out in 00000006
}
