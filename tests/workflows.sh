#!/usr/bin/env bash
# workflows.sh PRESET...: runs the workflow presets named, as many side by
# side as the machine has processors, each logged to build/PRESET.log;
# prints each one's count of tests passed and the log of each that failed,
# and fails if any did.
set -u
cd "$(dirname "$0")/.." || exit 1
mkdir -p build
jobs=$(nproc)
failed=()
run() {
	cmake --workflow --preset "$1" >"build/$1.log" 2>&1
	echo $? >"build/$1.status"
}
for preset in "$@"; do
	rm -f "build/$preset.status"
	while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
		wait -n || :
	done
	run "$preset" &
done
wait
for preset in "$@"; do
	if [ "$(cat "build/$preset.status" 2>/dev/null)" = 0 ]; then
		# CTest's own count, "100% tests passed, 0 tests failed out of N"
		echo "workflows: $preset passed: $(grep -E '^[0-9]+% tests passed' "build/$preset.log" | tail -n 1)" >&2
	else
		failed+=("$preset")
	fi
done
for preset in "${failed[@]}"; do
	echo "workflows: $preset failed; its log:" >&2
	cat "build/$preset.log" >&2
done
[ ${#failed[@]} -eq 0 ]
