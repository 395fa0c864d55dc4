#!/usr/bin/env bash
# Builds the release binary and times it against cp, the shell recipe and a
# Python script, on tmpfs and on disk, then prints median times, median
# ratios to cp and peak memory as Markdown tables.
#   bench/run.sh [quick]     quick: fewer rounds, for a smoke run
set -euo pipefail
# A mistyped word would otherwise give the full run, minutes long.
case ${1:-} in
'' | quick) ;;
*)
	echo "usage: bench/run.sh [quick]" >&2
	exit 2
	;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

command -v /usr/bin/time >/dev/null || { echo "bench: needs GNU time (apt-get install time)" >&2; exit 1; }
# Debian's own interpreter unless PYTHON names another: a version manager's
# shim first on the PATH would add its own start-up to every run.
py=${PYTHON:-/usr/bin/python3}
[ -x "$py" ] || { echo "bench: needs $py (apt-get install python3, or set PYTHON)" >&2; exit 1; }
# A build of its own, without the tests, so that none of their tools is
# needed here.
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
ts=$top/build/bench/tailstamp
pairs=$top/build/bench/bench_pairs

# size label|bytes|rounds
sizes=("0 B|0|301" "1 MiB|1048576|201" "64 MiB|67108864|21" "1 GiB|1073741824|7")
pipe_size=268435456
pipe_rounds=7
if [ "${1:-}" = quick ]; then
	sizes=("0 B|0|21" "1 MiB|1048576|11" "64 MiB|67108864|3")
	pipe_size=16777216
	pipe_rounds=3
fi

shm=/dev/shm/tailstamp-bench.$$
disk=$top/build/bench-disk.$$
trap 'rm -rf "$shm" "$disk"' EXIT
mkdir -p "$shm" "$disk"

tools() { # DIR INPUT: NAME=COMMAND for each tool, cp first
	printf '%s\n' "cp=cp $2 $1/out.cp" "tailstamp=$ts $2 $1/out.ts 300" \
		"shell=sh $top/bench/recipe.sh $2 $1/out.sh 300" \
		"python=$py $top/bench/stamp.py $2 $1/out.py 300"
}

peak_kib() { # COMMAND...: the largest resident set of one run
	/usr/bin/time -f '%M' -o "$shm/rss" "$@" >/dev/null
	cat "$shm/rss"
}

times="| where | size | cp ms | tailstamp ms | tailstamp/cp | shell ms | shell/cp | python ms | python/cp |
|---|---|---|---|---|---|---|---|---|"
memory="| where | size | tailstamp MiB | its limit MiB | cp MiB | shell MiB | python MiB |
|---|---|---|---|---|---|---|"

row() { # WHERE LABEL PAIRS-OUTPUT
	local t=() r=()
	while read -r _ ms ratio; do
		t+=("$ms")
		r+=("$ratio")
	done <<<"$3"
	times+=$'\n'"| $1 | $2 | ${t[0]} | ${t[1]} | ${r[1]} | ${t[2]} | ${r[2]} | ${t[3]} | ${r[3]} |"
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

memory_row() { # WHERE LABEL LIMIT-KIB [PIPE-INPUT]: one run of each of $cmds
	local mem=() c
	for c in "${cmds[@]}"; do
		# shellcheck disable=SC2086 # the command is split into words on purpose
		if [ -n "${4:-}" ]; then
			# shellcheck disable=SC2002 # stdin must be a real pipe, not the file
			mem+=("$(mib "$(cat "$4" | peak_kib ${c#*=})")")
		else
			mem+=("$(mib "$(peak_kib ${c#*=})")")
		fi
	done
	memory+=$'\n'"| $1 | $2 | ${mem[1]} | $(mib "$3") | ${mem[0]} | ${mem[2]} | ${mem[3]} |"
}

for where in tmpfs disk; do
	dir=$shm
	[ "$where" = disk ] && dir=$disk
	for s in "${sizes[@]}"; do
		IFS='|' read -r label bytes rounds <<<"$s"
		head -c "$bytes" /dev/urandom >"$dir/in"
		mapfile -t cmds < <(tools "$dir" "$dir/in")
		sync
		echo "bench: $where $label, $rounds rounds" >&2
		row "$where" "$label" "$("$pairs" "$rounds" "${cmds[@]}")"
		memory_row "$where" "$label" $(( (bytes / 16 + 2) * 16 / 1024 + 8192 ))
		rm -f "$dir"/out.* "$dir/in"
	done
done

# A pipe: each run reads cat's output through /dev/stdin.
head -c "$pipe_size" /dev/urandom >"$shm/in"
label="pipe $((pipe_size / 1048576)) MiB"
mapfile -t cmds < <(tools "$shm" /dev/stdin)
echo "bench: tmpfs $label, $pipe_rounds rounds" >&2
row tmpfs "$label" "$("$pairs" "$pipe_rounds" -i "$shm/in" "${cmds[@]}")"
memory_row tmpfs "$label" $(( 2 * pipe_size / 1024 + 8192 )) "$shm/in"

printf 'Python: %s (%s)\n' "$py" "$("$py" --version 2>&1)"
printf 'Machine: %s, %s CPUs, %s, kernel %s; transparent huge pages: %s\n\n' \
	"$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')" \
	"$(nproc)" "$(awk '/MemTotal/ { printf "%.0f GiB RAM", $2 / 1048576 }' /proc/meminfo)" \
	"$(uname -r)" "$(cat /sys/kernel/mm/transparent_hugepage/enabled)"
printf 'Median wall time over rounds run in turn; ratios are medians of per-round ratios.\n\n%s\n\nPeak resident memory (GNU time):\n\n%s\n' "$times" "$memory"
