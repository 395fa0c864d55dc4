#!/usr/bin/env bats
# Every system call of a run, failed in turn and interrupted in turn by a
# fatal signal (every_call.sh, one setup each, side by side).  Whatever
# happens, the input is unchanged, the run ends with 0 or 1 or by that very
# signal, and no name of the output shows a partial image.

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
}
