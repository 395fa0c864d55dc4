#!/usr/bin/env bash
# run_suite.sh BATS [OPTION...] SUITE: runs one bats suite, or the tests of
# it that the options choose, for CTest.  A failed test fails the suite,
# whatever else skipped; only a suite whose every test that ran passed,
# and in which one skipped, ends with the code CTest's SKIP_RETURN_CODE
# names, so that CTest shows it as skipped.  CTest's own skip pattern
# can't do this: it marks a suite skipped on a match even when another of
# its tests failed.
set -u
tap=$(mktemp) || exit 1
trap 'rm -f "$tap"' EXIT
"$1" --tap "${@:2}" | tee "$tap"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || exit "$status"
# bats reports a skipped test as "ok N name # skip (reason)"
if grep -qE '^ok [0-9]+ .* # skip' "$tap"; then
	exit 77
fi
exit 0
