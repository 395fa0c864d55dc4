#!/usr/bin/env bats
# A run interrupted once its output is open leaves no trace under any name
# and dies of the signal itself, so a shell or make sees 128+n.

load helpers

# poll COMMAND: true once COMMAND is, failing after ten seconds.
poll() {
	local i
	for ((i = 0; i < 1000; i++)); do
		eval "$1" && return 0
		sleep 0.01
	done
	fail "timed out waiting for: $1"
	return 1
}

# expect_killed SIG: the run died of SIG, silently, and neither name of
# the output shows anything.
expect_killed() {
	expect $((128 + $(kill -l "$1"))) '' || return 1
	[ ! -e out ] || {
		fail "SIG$1: output left, $(stat -c %s out) bytes"
		return 1
	}
	expect_empty other || {
		fail "SIG$1: the other name"
		return 1
	}
}

@test "a signal while reading a pipe: the emptied output goes" {
	mkfifo in
	for sig in HUP INT TERM; do
		printf 'old' >out
		ln -f out other
		# A background job starts with SIGINT ignored; an interactive
		# caller's tool would not.
		env --default-signal "$TAILSTAMP" in out 1 >stdout 2>stderr 3>&- &
		pid=$!
		exec 5>in
		printf 'abc' >&5
		poll '[ ! -s out ]' || return 1
		kill -s "$sig" "$pid"
		status=0
		wait "$pid" || status=$?
		exec 5>&-
		expect_killed "$sig"
	done
}

@test "a signal while writing: the partial image goes" {
	command -v strace >/dev/null || skip "strace is not installed"
	head -c 100000 /dev/urandom >big
	for sig in HUP INT TERM; do
		printf 'old' >out
		ln -f out other
		# The first write lands, then its return is held back a second.
		env --default-signal strace -o /dev/null -P "$PWD/out" \
			-e inject=write:delay_exit=1000000:when=1 \
			"$TAILSTAMP" big out 1 >stdout 2>stderr 3>&- &
		tracer=$!
		# shellcheck disable=SC2016 # poll evaluates it, again and again
		poll '[ "$(stat -c %s out)" -gt 1000 ]' || return 1
		kill -s "$sig" "$(pgrep -P "$tracer")"
		status=0
		wait "$tracer" || status=$?
		expect_killed "$sig"
	done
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
