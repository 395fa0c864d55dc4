#!/usr/bin/env bats
# The command line, the opens, the layout of ordinary images and the
# number's conversion.

load ../helpers

usage='Tailstamp\nUsage: [infile] [outfile] [uncompressed size]\n'

@test "too few arguments: usage text, status 1, nothing created" {
	printf 'abc' >in
	for args in "" "in" "in out"; do
		# shellcheck disable=SC2086
		ts $args
		expect 1 "$usage" || fail "args: '$args'"
		[ ! -e out ] || fail "args '$args' created out"
	done
}

@test "arguments after the third are ignored" {
	printf 'abc' >in
	ts in out 7 extra -x --help
	expect 0 ''
	expect_image out in 00000007
}

@test "layout: payload, pad to 16 never empty, trailer" {
	# length  size  field
	while read -r len size field; do
		head -c "$len" /dev/urandom >in
		ts in out "$size"
		expect 0 '' || fail "length $len"
		expect_image out in "$field"
	done <<-'ROWS'
		0    0     00000000
		1    1     00000001
		15   300   0000012c
		16   16    00000010
		17   65536 00010000
		31   255   000000ff
		32   1     00000001
		100  300   0000012c
		4096 4096  00001000
		3145728 7  00000007
	ROWS
}

@test "the worked example: 100 bytes, size 300" {
	head -c 100 /dev/urandom >in
	ts in out 300
	expect 0 ''
	[ "$(stat -c %s out)" -eq 128 ]
	cmp -n 100 in out
	[ "$(tail -c 28 out | hexof)" = "$(printf '%048d' 0)0000012c" ]
}

@test "an empty input with size 0 is 32 zero bytes" {
	: >in
	ts in out 0
	expect 0 ''
	[ "$(hexof out)" = "$(printf '%064d' 0)" ]
}

@test "a payload of zeros is zeros but for the field" {
	head -c 40 /dev/zero >in
	ts in out 258
	expect 0 ''
	[ "$(hexof out)" = "$(printf '%120d' 0 | tr ' ' 0)00000102" ]
}

@test "number conversion is lenient, base 10, low 32 bits kept" {
	printf 'abc' >in
	# argument|field
	while IFS='|' read -r arg field; do
		ts in out "$arg"
		expect 0 '' || fail "argument '$arg'"
		expect_image out in "$field"
	done <<-'ROWS'
		abc|00000000
		|00000000
		   42abc|0000002a
		+42|0000002a
		0x10|00000000
		010|0000000a
		-1|ffffffff
		-2|fffffffe
		2147483647|7fffffff
		2147483648|80000000
		3000000000|b2d05e00
		4294967295|ffffffff
		4294967296|00000000
		4294967297|00000001
		9223372036854775807|ffffffff
		9223372036854775808|ffffffff
		99999999999999999999999|ffffffff
		-9223372036854775808|00000000
		-9223372036854775809|00000000
		-99999999999999999999999|00000000
		12 34|0000000c
		- 5|00000000
	ROWS
}

@test "a missing input: one report, status 1, the output untouched" {
	printf 'keep' >out
	ts missing out 1
	expect 1 'fopen() failed: No such file or directory\n'
	[ "$(cat out)" = keep ]
}

@test "an output in a missing directory: one report, status 1" {
	printf 'abc' >in
	ts in nodir/out 1
	expect 1 'fopen() failed: No such file or directory\n'
	[ ! -e nodir ]
	[ "$(cat in)" = abc ]
}

@test "an existing output is replaced, not appended to" {
	head -c 5000 /dev/urandom >out
	printf 'abc' >in
	ts in out 3
	expect 0 ''
	expect_image out in 00000003
}

@test "the output may be a device" {
	printf 'abc' >in
	ts in /dev/null 3
	expect 0 ''
}
