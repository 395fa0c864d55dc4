#!/usr/bin/env bats
# A payload past 4 GiB: no length or offset may wrap at 32 bits.

load helpers

@test "a sparse payload over 4 GiB gives the exact length and trailer" {
	len=$((4 * 1024 * 1024 * 1024 + 5))
	avail_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
	disk_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
	[ "$avail_kib" -gt $((6 * 1024 * 1024)) ] || skip "needs 6 GiB of free memory"
	[ "$disk_kib" -gt $((6 * 1024 * 1024)) ] || skip "needs 6 GiB of free disk"

	# Marks at both ends show each byte landed at its offset.
	printf 'HEAD' >in
	truncate -s $((len - 5)) in
	printf 'TAIL!' >>in
	ts in out 4294967301
	expect 0 ''
	[ "$(stat -c %s out)" -eq $(((len / 16 + 2) * 16)) ]
	[ "$(head -c 4 out)" = HEAD ]
	want="$(printf 'TAIL!' | hexof)$(printf '%046d' 0)00000005"
	[ "$(tail -c 32 out | hexof)" = "$want" ] || fail "tail: $(tail -c 32 out | hexof)"
	cmp -n "$len" in out
}
