#!/usr/bin/env bats
# Payloads past 2 GiB and 4 GiB, where no length or offset may wrap at 32
# bits, on a 64-bit host or a 32-bit one: sparse payloads near 2 GiB and
# over 4 GiB, pipes past 1 GiB, and on a 32-bit host the pipe's cap,
# reached in the legacy address layout (`setarch -L`).

load ../helpers

# room GIB: skips unless GIB GiB of memory and of disk are free.
room() {
	local avail_kib disk_kib
	avail_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
	disk_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
	[ "$avail_kib" -gt $(($1 * 1024 * 1024)) ] || skip "needs $1 GiB of free memory"
	[ "$disk_kib" -gt $(($1 * 1024 * 1024)) ] || skip "needs $1 GiB of free disk"
}

# sparse LEN: a file `in` of LEN bytes, marked at both ends so each byte
# is seen to land at its offset, holes between.
sparse() {
	printf 'HEAD' >in
	truncate -s $(($1 - 5)) in
	printf 'TAIL!' >>in
}

# expect_large LEN FIELD: out is the image of the sparse input of LEN.
expect_large() {
	local want
	[ "$(stat -c %s out)" -eq $((($1 / 16 + 2) * 16)) ] ||
		fail "length $(stat -c %s out) for $1" || return 1
	[ "$(head -c 4 out)" = HEAD ] || fail "head" || return 1
	want="$(printf 'TAIL!' | hexof)$(printf '%0*d' $(((($1 / 16 + 2) * 16 - $1) * 2 - 8)) 0)$2"
	[ "$(tail -c $((($1 / 16 + 2) * 16 - $1 + 5)) out | hexof)" = "$want" ] ||
		fail "tail: $(tail -c 32 out | hexof)" || return 1
	cmp -n "$1" in out
}

@test "a sparse payload over 4 GiB gives the exact length and trailer" {
	len=$((4 * 1024 * 1024 * 1024 + 5))
	if [ "$(elf_bits)" -eq 32 ]; then
		# More than a 32-bit host can address: refused whole, never cut
		# down to its low 32 bits.
		sparse "$len"
		ts in out 4294967301
		expect 1 'Failed to allocate data buffer\n'
		expect_empty out
		return
	fi
	room 6
	sparse "$len"
	ts in out 4294967301
	expect 0 ''
	expect_large "$len" 00000005
}

@test "a sparse payload near 2 GiB opens, measures and is stamped" {
	room 3
	# The largest payload whose image fits in one block that a 32-bit
	# glibc will allocate (2 GiB - 1); its image also takes more than the
	# kernel's largest single write, 2 GiB - 4 KiB.
	len=$((2147483648 - 33))
	sparse "$len"
	ts in out 3000000000
	expect 0 ''
	expect_large "$len" b2d05e00
	# Past 2 GiB the file opens and measures on either host; a 32-bit
	# host then has no block that large to give.
	len=$((2147483648 + 5))
	sparse "$len"
	ts in out 2147483648
	if [ "$(elf_bits)" -eq 32 ]; then
		expect 1 'Failed to allocate data buffer\n'
		expect_empty out
	else
		expect 0 ''
		expect_large "$len" 80000000
	fi
}

@test "a pipe reaches near the largest payload a file does" {
	room 3
	# Past 1 GiB the doubling would pass the largest block a 32-bit host
	# holds; the room grows only as far as that block, and by shorter
	# steps where the address space has no stretch free for the whole.
	# Only in the legacy address layout does a 32-bit host have a stretch
	# free for the largest block, so only there is its cap reached: the
	# longest payload that fits, and one byte more.
	arch=$(uname -m)
	[ "$(elf_bits)" -eq 64 ] || arch=i686
	# address layout|payload length|status
	while IFS='|' read -r layout len want; do
		layout_opt=()
		[ "$layout" = default ] || layout_opt=(setarch "$arch" -L)
		status=0
		head -c "$len" /dev/zero | "${layout_opt[@]}" "$TAILSTAMP" /dev/stdin out 9 \
			>stdout 2>stderr || status=$?
		if [ "$want" -eq 0 ]; then
			expect 0 '' || fail "$layout layout, $len bytes" || return 1
			[ "$(stat -c %s out)" -eq $(((len / 16 + 2) * 16)) ] ||
				fail "$layout layout, $len bytes: image of $(stat -c %s out)" || return 1
			[ "$(tail -c 32 out | hexof)" = "$(printf '%056d' 0)00000009" ] ||
				fail "$layout layout, $len bytes: tail $(tail -c 32 out | hexof)" || return 1
		else
			expect 1 'Failed to allocate data buffer\n' ||
				fail "$layout layout, $len bytes" || return 1
			expect_empty out || return 1
		fi
	done <<-ROWS
		default|1200000000|0
		default|2080000000|0
		default|2147483616|$(($(elf_bits) == 32))
		legacy|2147483615|0
		legacy|2147483616|$(($(elf_bits) == 32))
	ROWS
}
