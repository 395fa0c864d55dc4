#!/bin/sh
# What a user would write instead of the tool: the payload, the zero pad
# and trailer, then the size's four bytes, big-endian.
#   recipe.sh infile outfile size
set -e
in=$1
if [ ! -f "$in" ]; then
	# A pipe can't be measured: keep a copy to measure.
	cat "$in" >"$2.payload"
	in=$2.payload
fi
n=$(stat -L -c %s "$in")
v=$3
{
	cat "$in"
	head -c $((16 - n % 16 + 12)) /dev/zero
	printf '%b' "$(printf '\\0%03o\\0%03o\\0%03o\\0%03o' $((v >> 24 & 255)) \
		$((v >> 16 & 255)) $((v >> 8 & 255)) $((v & 255)))"
} >"$2"
rm -f "$2.payload"
