#!/usr/bin/env bats
# Every system call of a run, from `main`'s first, failed with `EIO`,
# `ENOSPC`, `EINTR` and `ENOMEM`, failed once more with standard error
# broken, and interrupted in turn by each signal whose default action ends
# a process (as `build/ci/tests/launch -l` finds them on the host), over
# six setups side by side (`every_call.sh`, one setup each): about 2,700
# runs. Whatever happens, the input is unchanged, the run ends with 0 or 1
# or by that very signal, and no name of the output shows a partial image.

load ../helpers

teardown() {
	if [ -n "${mnt:-}" ] && mountpoint -q "$mnt"; then
		umount "$mnt"
	fi
}

@test "every system call failed or interrupted in turn" {
	ulimit -c 0
	mnt=$PWD/mnt
	mkdir "$mnt"
	mount -t tmpfs -o size=64k tmpfs "$mnt" || skip "can't mount a tmpfs here"
	setups=(small big pipe large symlink full)
	pids=()
	for s in "${setups[@]}"; do
		mkdir "$s"
		(cd "$s" && exec bash "$BATS_TEST_DIRNAME/every_call.sh" "$s" "$mnt") \
			>"$s.log" 2>&1 &
		pids+=($!)
	done
	failed=0
	# Each setup's count of runs goes to the report as a TAP comment.
	for i in "${!setups[@]}"; do
		wait "${pids[i]}" || failed=1
		sed 's/^/# /' "${setups[i]}.log" >&3
	done
	[ "$failed" -eq 0 ]
	# as many runs as this suite's opening comment says, within a factor
	# of two: a glibc, a host or a sanitizer makes calls of its own
	runs=$(awk '$3 == "runs" && $4 == "over" { n += $2 } END { print n }' "${setups[@]/%/.log}")
	said=$(opening_comment "$BATS_TEST_FILENAME" | grep -oE 'about [0-9,]+ runs' | tr -dc '0-9')
	[ -n "$runs" ] && [ -n "$said" ] || fail "runs $runs, said $said" || return 1
	[ "$runs" -le $((2 * said)) ] && [ "$said" -le $((2 * runs)) ] ||
		fail "$runs runs, where the suite says about $said" || return 1
}
