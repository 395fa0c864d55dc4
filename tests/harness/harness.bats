#!/usr/bin/env bats
# The test harness itself: a suite with a failed test fails even when
# another skipped, and no test can run for ever.

load ../helpers

@test "a suite fails when any test fails, skips only when the rest passed" {
	# fixture|exit status
	while IFS='|' read -r fixture want; do
		status=0
		"$BATS_TEST_DIRNAME/../run_suite.sh" bats \
			"$BATS_TEST_DIRNAME/fixtures/$fixture.bats" >out 2>&1 || status=$?
		[ "$status" -eq "$want" ] ||
			fail "$fixture: status $status, want $want: $(cat out)" || return 1
	done <<-'ROWS'
		skip_and_fail|1
		skip_and_pass|77
		pass|0
	ROWS
}

@test "every test has a time limit of its own" {
	ctest --test-dir "$BUILD_DIR" --show-only=json-v1 >tests.json
	cmake -DJSON=tests.json -P "$BATS_TEST_DIRNAME/../timeouts.cmake"
}
