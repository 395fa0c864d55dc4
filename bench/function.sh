#!/usr/bin/env bash
# What tailstamp_add_image() costs a build: 64 images of 20 kB built by the
# function's rules, against the same 64 images built by add_custom_command
# rules that run the tool directly, each build from clean with Ninja -j1
# and with Make -j1,
# the two turn about.  Twice each: stamped with a number (SIZE, and the tool
# given it), and with a file's size when the build runs (SIZE_OF, and a
# shell that asks stat for it).  Prints the median time per image of each
# and the median of the rounds' ratios, as a Markdown table.
#   bench/function.sh [quick]     quick: fewer rounds, for a smoke run
set -euo pipefail
case ${1:-} in
'' | quick) ;;
*)
	echo "usage: bench/function.sh [quick]" >&2
	exit 2
	;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
command -v ninja >/dev/null || {
	echo "bench: needs Ninja (apt-get install ninja-build)" >&2
	exit 1
}
images=64
payload=20480
rounds=21
[ "${1:-}" != quick ] || rounds=5

cmake --preset bench >/dev/null
# the whole build, for the install: the manual page too
cmake --build build/bench >/dev/null
work=$top/build/bench/function
rm -rf "$work"
mkdir -p "$work"
cmake --install build/bench --prefix "$work/prefix" >/dev/null

# KIND is how|what stamps: function or direct, size or size_of.
for kind in function-size direct-size function-size_of direct-size_of; do
	mkdir -p "$work/$kind"
	{
		echo 'cmake_minimum_required(VERSION 3.25)'
		echo "project(${kind//-/_} LANGUAGES NONE)"
		echo 'find_package(tailstamp 1.0 REQUIRED)'
	} >"$work/$kind/CMakeLists.txt"
	for ((i = 0; i < images; i++)); do
		head -c "$payload" /dev/urandom >"$work/$kind/p$i.gz"
		case $kind in
		function-size)
			echo "tailstamp_add_image(OUTPUT i$i.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/p$i.gz SIZE $payload)"
			;;
		function-size_of)
			echo "tailstamp_add_image(OUTPUT i$i.bin PAYLOAD \${CMAKE_CURRENT_SOURCE_DIR}/p$i.gz
  SIZE_OF \${CMAKE_CURRENT_SOURCE_DIR}/p$i.gz)"
			;;
		direct-size)
			echo "add_custom_command(OUTPUT i$i.bin
  COMMAND tailstamp::tailstamp \${CMAKE_CURRENT_SOURCE_DIR}/p$i.gz i$i.bin $payload
  DEPENDS p$i.gz VERBATIM)
add_custom_target(t$i ALL DEPENDS i$i.bin)"
			;;
		direct-size_of)
			# shellcheck disable=SC2016 # for the rule's shell
			echo "add_custom_command(OUTPUT i$i.bin
  COMMAND sh -c [[exec \"\$0\" \"\$1\" i$i.bin \"\$(stat -L -c %s \"\$1\")\"]]
          \$<TARGET_FILE:tailstamp::tailstamp> \${CMAKE_CURRENT_SOURCE_DIR}/p$i.gz
  DEPENDS p$i.gz VERBATIM)
add_custom_target(t$i ALL DEPENDS i$i.bin)"
			;;
		esac >>"$work/$kind/CMakeLists.txt"
	done
	PATH=$work/prefix/bin:$PATH cmake -S "$work/$kind" -B "$work/$kind/ninja" \
		-G Ninja >/dev/null
	PATH=$work/prefix/bin:$PATH cmake -S "$work/$kind" -B "$work/$kind/make" \
		-G 'Unix Makefiles' >/dev/null
done

# one_build KIND GENERATOR: the microseconds a clean build of KIND takes,
# GENERATOR ninja or make.
one_build() {
	local start end
	"$2" -C "$work/$1/$2" clean >/dev/null
	start=$(date +%s%N)
	"$2" -C "$work/$1/$2" -j1 >/dev/null
	end=$(date +%s%N)
	echo $(((end - start) / 1000))
}

median() {
	sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "| built by | stamped by | images | payload | rounds | function ms an image | direct ms an image | function/direct |"
echo "|---|---|---|---|---|---|---|---|"
for generator in ninja make; do
	for by in size size_of; do
		: >"$work/times"
		for ((r = 0; r < rounds; r++)); do
			if ((r % 2)); then
				d=$(one_build "direct-$by" $generator) f=$(one_build "function-$by" $generator)
			else
				f=$(one_build "function-$by" $generator) d=$(one_build "direct-$by" $generator)
			fi
			echo "$f $d" >>"$work/times"
		done
		f=$(awk -v n=$images '{ print $1 / n / 1000 }' "$work/times" | median)
		d=$(awk -v n=$images '{ print $2 / n / 1000 }' "$work/times" | median)
		ratio=$(awk '{ print $1 / $2 }' "$work/times" | median)
		printf '| %s | %s | %d | %d B | %d | %.3f | %.3f | %.3f |\n' "${generator^}" \
			"${by^^}" "$images" "$payload" "$rounds" "$f" "$d" "$ratio"
	done
done
