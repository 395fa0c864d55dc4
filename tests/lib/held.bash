# shellcheck shell=bash
# Holding the tool at a moment: a call strace delays or fails, seen
# held before a test acts.

# How long, in microseconds, strace holds the tool at a call while a test
# acts on it: seeing it held takes this machine about a tenth of a second,
# so a machine ten times slower, or as loaded, still sees it in time.
# shellcheck disable=SC2034 # for the suites that load this file
hold_us=5000000

# call_of TRACE N: the Nth call in the strace log TRACE as an injection
# names it: its name, and its number among the calls of that name, as
# strace counts when= for each call of a set apart ("fstat:when=1").  Fails
# when there are fewer than N.
call_of() {
	awk -v n="$2" '/^[a-z_0-9]+\(/ {
		name = substr($0, 1, index($0, "(") - 1)
		count[name]++
		if (++calls == n) { print name ":when=" count[name]; found = 1; exit }
	} END { exit !found }' "$1"
}

# cleanup_look TRACE ENTRY: the call_of the first look, by any stat kind,
# at ENTRY (a name, or the start of one) in the output's folder by the
# folder's descriptor, as the cleanup looks, in TRACE (strace -e
# trace=%%stat,write): not a look by path, which the tool makes before.
cleanup_look() {
	local n
	n=$(E=$2 awk '/^[a-z_0-9]+\(/ { calls++ }
		/^[a-z_0-9]+\([0-9]+, "/ && index($0, "\"" ENVIRON["E"]) { print calls; exit }' "$1") &&
		[ -n "$n" ] && call_of "$1" "$n"
}

# held_in PID CALL: true while PID is held in CALL (close, ftruncate, which
# a 32-bit host makes as ftruncate64, openat, read, rt_sigaction,
# renameat, renameat2, unlink or unlinkat), as
# when it waits or strace delays it: seen there twice, a tenth of a second
# apart, which a call that runs at its own speed would not be.  A call that
# strace fails in place of running it shows as -1.
held_in() {
	local nr i bits
	# An emulator makes the host's calls for the tool.
	bits=$(elf_bits) || return 1
	! emulated || bits=64
	case $bits-$2 in
	64-close) nr=3 ;;
	32-close) nr=6 ;;
	64-ftruncate) nr=77 ;;
	32-ftruncate) nr=194 ;;
	64-openat) nr=257 ;;
	32-openat) nr=295 ;;
	64-read) nr=0 ;;
	32-read) nr=3 ;;
	64-rt_sigaction) nr=13 ;;
	32-rt_sigaction) nr=174 ;;
	64-renameat) nr=264 ;;
	32-renameat) nr=302 ;;
	64-renameat2) nr=316 ;;
	32-renameat2) nr=353 ;;
	64-unlink) nr=87 ;;
	32-unlink) nr=10 ;;
	64-unlinkat) nr=263 ;;
	32-unlinkat) nr=301 ;;
	*) return 1 ;;
	esac
	for i in 1 2; do
		case $(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null) in
		"$nr" | -1) ;;
		*) return 1 ;;
		esac
		[ "$i" -eq 2 ] || sleep 0.1
	done
}

# dies_of_term_opening FIFO: the tool, writing in to FIFO, which has no
# reader, waits in the open and dies of SIGTERM at once when sent it
# (SIGKILL after ten seconds, should SIGTERM be held).
dies_of_term_opening() {
	local launcher pid
	"$LAUNCH" -w how timeout -s KILL 10 "$TAILSTAMP" in "$1" 1 \
		>stdout 2>stderr 3>&- &
	launcher=$!
	# shellcheck disable=SC2016 # poll evaluates it, again and again
	poll 'pid=$(pgrep -P "$(pgrep -P "$launcher")")' || return 1
	# shellcheck disable=SC2016
	poll 'held_in "$pid" openat' || return 1
	kill -s TERM "$pid"
	wait "$launcher"
	[ "$(cat how)" = "signal $(kill -l TERM)" ] || {
		fail "ended by $(cat how), not SIGTERM"
		return 1
	}
}

# tool_below PARENT: the process of the binary under test that PARENT
# started, through launchers, timeouts, tracers and builds, found by what
# it runs: $held_exe when set (an installed copy), else the tool, or under
# an emulator the emulator (a sanitized tool's own short-lived helper runs
# something else); fails while there is none.
tool_below() {
	local exe p
	local -a queue=("$1")
	if [ -n "${held_exe:-}" ]; then
		exe=$(readlink -f "$held_exe") || return 1
	elif emulated; then
		exe=$(readlink -f "$(command -v "$EMULATOR")") || return 1
	else
		exe=$(readlink -f "${TAILSTAMP_ELF:-$TAILSTAMP}") || return 1
	fi
	while [ ${#queue[@]} -gt 0 ]; do
		p=${queue[0]}
		queue=("${queue[@]:1}")
		if [ "$p" != "$1" ] && [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$exe" ]; then
			echo "$p"
			return 0
		fi
		mapfile -t -O ${#queue[@]} queue < <(pgrep -P "$p")
	done
	return 1
}

# held_at PARENT CALL...: sets pid to the tool PARENT started (tool_below)
# once it is held in one of the CALLs (held_in), looked for afresh each
# time; fails after poll's ten seconds.
held_at() {
	local parent=$1
	held_calls=("${@:2}")
	# shellcheck disable=SC2016 # poll evaluates it, again and again
	poll 'pid=$(tool_below "$parent") && held_in_one "$pid"'
}

# held_in_one PID: held_in PID for one of held_at's calls.
held_in_one() {
	local call
	for call in "${held_calls[@]}"; do
		held_in "$1" "$call" && return 0
	done
	return 1
}

# pending PID SIG: true while signal SIG is pending for PID, to the thread
# or the process.
pending() {
	local bit line mask lines
	# read whole first: a return from inside a loop that reads the file
	# could leave the caller's own input on it
	mapfile -t lines 2>/dev/null <"/proc/$1/status" || return 1
	bit=$((1 << ($(kill -l "$2") - 1)))
	for line in "${lines[@]}"; do
		case $line in SigPnd:* | ShdPnd:*) ;; *) continue ;; esac
		mask=${line##*[[:space:]]}
		# a process that ends as it is read may give a line cut short
		[[ $mask =~ ^[0-9a-f]+$ ]] || continue
		[ $((16#$mask & bit)) -eq 0 ] || return 0
	done
	return 1
}

# unwakeable PID: true while PID sleeps where no signal wakes it, SIGKILL
# neither (the kernel's state D).
unwakeable() {
	grep -q '^State:[[:space:]]*D' "/proc/$1/status" 2>/dev/null
}

# start_on_fifo [LAUNCH-OPTIONS...]: the tool reading the FIFO in, with
# the first bytes sent and the output open; its pid in $pid.
start_on_fifo() {
	"$LAUNCH" "$@" "$TAILSTAMP" in out 1 >stdout 2>stderr 3>&- &
	launcher=$!
	exec 5>in
	printf 'abc' >&5
	poll '[ ! -s out ]' || return 1
	# shellcheck disable=SC2016 # poll evaluates it, again and again
	poll 'pid=$(pgrep -P "$launcher")' || return 1
}
