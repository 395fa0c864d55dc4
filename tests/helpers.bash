# Shared by the command-line suites.  $TAILSTAMP is the binary under test,
# set by CTest so a stale copy is never run.

setup() {
	: "${TAILSTAMP:?TAILSTAMP must name the binary under test}"
	cd "$BATS_TEST_TMPDIR" || return 1
}

# True when the binary carries the sanitizer runtime, which needs more
# address space than ulimit -v leaves and can't run under valgrind.
sanitized() {
	ldd "${TAILSTAMP_ELF:-$TAILSTAMP}" 2>/dev/null | grep -q libasan
}

# emulated: true when the tool runs under an emulator: $TAILSTAMP is then
# a script that starts it there, not the binary $TAILSTAMP_ELF.
emulated() {
	[ "${TAILSTAMP_ELF:-$TAILSTAMP}" != "$TAILSTAMP" ]
}

# traced ARGS...: strace -o /dev/null ARGS (a later -o wins).  The leak
# checker stops the world with ptrace itself, so under strace a sanitized
# tool would abort at exit; nothing else of the sanitizers is turned off.
traced() {
	ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
		strace -o /dev/null "$@"
}

# fatal_signals: sets fatal to the number of every signal whose default
# action ends a process, as the tool's host behaves (real-time ones
# included), and fatal_name[N] to its name (RT for a real-time one),
# but SIGKILL, which nothing can catch, and SIGXFSZ, which the tool ignores
# so that a file-size limit is a failed write (faults.bats).
fatal_signals() {
	local sig name
	# Each signal that dumps core would write one, and an emulator's of
	# its guest takes long.
	(ulimit -c 0 && exec "${LIST_SIGNALS:-$LAUNCH}" -l) >listed || return 1
	# shellcheck disable=SC2034 # for the caller
	fatal=() fatal_name=()
	while read -r sig name; do
		case $name in KILL | XFSZ) continue ;; esac
		fatal+=("$sig")
		fatal_name[sig]=$name
	done <listed
	[ ${#fatal[@]} -gt 30 ] || fail "too few fatal signals: ${fatal[*]}"
}

# host_signals: sets host[N] to the host signal to send so that the tool
# sees its signal N (one fatal_signals found).  Natively that is N itself.
# Under an emulator it is what the emulator's own map gives, as the host's
# launcher finds it by sending each host signal to the target's catcher
# (launch -m, launch -c): not always the signal of the same name (qemu 10
# carries the guest's SIGABRT on a host real-time signal), the real-time
# ones by an offset of the emulator's own, and none for a signal it keeps
# from its guest (MIPS's last ones, and the real-time ones qemu keeps).
host_signals() {
	local sig h t
	# shellcheck disable=SC2034 # for the caller
	host=()
	if ! emulated; then
		for sig in "${fatal[@]}"; do
			host[sig]=$sig
		done
		return 0
	fi
	"$LAUNCH" -m "$LIST_SIGNALS" -c >reached || return 1
	while read -r h t; do
		# the first host signal that reaches a fatal one
		if [ -n "${fatal_name[t]:-}" ] && [ -z "${host[t]:-}" ]; then
			host[t]=$h
		fi
	done <reached
}

# The sanitizer's own SEGV, BUS and FPE handlers would report and abort
# before the tool's are in: with these options each signal meets the
# tool's handling alone.
# shellcheck disable=SC2034 # for the suites that load this file
own_signals="handle_segv=0:handle_sigbus=0:handle_sigfpe=0"

# elf_bits: 32 or 64, the width of the binary under test (its ELF class).
elf_bits() {
	case $(od -An -j4 -N1 -tu1 "${TAILSTAMP_ELF:-$TAILSTAMP}" | tr -d ' ') in
	1) echo 32 ;;
	2) echo 64 ;;
	*) return 1 ;;
	esac
}

fail() {
	printf '%s\n' "$*" >&2
	return 1
}

# ts ARGS...: runs the tool; sets $status, leaves stdout and stderr in files.
ts() {
	status=0
	"$TAILSTAMP" "$@" >stdout 2>stderr || status=$?
}

# poll COMMAND: true once COMMAND is, failing after ten seconds.
poll() {
	local i
	for ((i = 0; i < 1000; i++)); do
		eval "$1" && return 0
		sleep 0.01
	done
	fail "timed out waiting for: $1"
	return 1
}

hexof() {
	od -An -v -tx1 "$@" | tr -d ' \n'
}

# Each check returns its failure itself: bash turns set -e off inside a
# function called on the left of || or in an if, so a check that relied on
# it would pass there whatever it found.

# expect STATUS STDERR: the exit status and standard error byte for byte
# (STDERR is a printf format); standard output is always empty.
expect() {
	local want_status=$1
	# shellcheck disable=SC2059 # the expected text is given as a format
	printf "$2" >want_stderr || return 1
	[ "$status" -eq "$want_status" ] || {
		fail "status $status, want $want_status; stderr: $(cat stderr)"
		return 1
	}
	cmp -s want_stderr stderr || {
		fail "stderr $(hexof stderr), want $(hexof want_stderr): $(cat stderr)"
		return 1
	}
	[ ! -s stdout ] || {
		fail "stdout not empty: $(hexof stdout)"
		return 1
	}
}

# expect_empty FILE: FILE exists and holds 0 bytes.
expect_empty() {
	[ -f "$1" ] || {
		fail "$1 is missing"
		return 1
	}
	[ ! -s "$1" ] || {
		fail "$1 holds $(stat -c %s "$1") bytes"
		return 1
	}
}

# expect_image FILE PAYLOAD-FILE FIELD: FILE is PAYLOAD, zeros to the next
# 16-byte boundary (at least one), 12 zeros, then FIELD (8 hex digits).
expect_image() {
	local len want
	len=$(stat -c %s "$2") || return 1
	want=$(hexof "$2") || return 1
	want+=$(printf '%0*d' $(((len / 16 + 2) * 16 * 2 - len * 2 - 8)) 0)
	want+=$3
	[ "$(hexof "$1")" = "$want" ] || {
		fail "image of $2 (field $3):" "got:  $(hexof "$1")" "want: $want"
		return 1
	}
}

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

# readme_figure PATTERN: the figure the README's prose gives where PATTERN
# matches, its lines joined: an extended regex in which N stands for the
# figure, a whole or decimal number.
readme_figure() {
	local top=${BASH_SOURCE[0]%/*}/.. figure
	figure=$(tr '\n' ' ' <"$top/README.md" | tr -s ' ' |
		grep -oE "${1//N/[0-9]+(\\.[0-9]+)?}" | head -n 1 |
		grep -oE '[0-9]+(\.[0-9]+)?' | head -n 1)
	[ -n "$figure" ] || {
		echo "the README gives no figure where it says: $1" >&2
		return 1
	}
	echo "$figure"
}

# near SAID MEASURED WHAT: true when a figure the documents give (SAID) is
# within a factor of four of this run's (MEASURED), either way, as another
# machine like this one, busy or not, measures it; says both otherwise.
near() {
	awk -v s="$1" -v m="$2" 'BEGIN { exit !(s <= 4 * m && m <= 4 * s) }' || {
		echo "the README gives $1 for $3; this run measured $2" >&2
		return 1
	}
}

# held_in PID CALL: true while PID is held in CALL (close, openat, read,
# rt_sigaction, renameat, renameat2, unlink or unlinkat), as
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

# readme KIND NAME [DOCUMENT]: the fenced block that follows the marker
# <!-- KIND: NAME --> in the README (or DOCUMENT, from the project's
# folder), as it stands there (less the indent of a block in a list);
# fails if there is none.  .ci/run takes the test command from the README
# with it too.
readme() {
	awk -v mark="<!-- $1: $2 -->" '
		{ line = $0; sub(/^ +/, "", line) }
		line == mark { found = 1; next }
		found && line ~ /^```/ {
			if (inside) exit
			inside = 1
			indent = length($0) - length(line)
			next
		}
		inside { print substr($0, indent + 1) }
		END { if (!inside) exit 1 }' "${BASH_SOURCE[0]%/*}/../${3:-README.md}"
}

# stamps_quick_start COMMAND...: runs COMMAND (a tool, with any words that
# go before its operands) on the README quick start's payload and number,
# and checks the image is the one the quick start shows.
stamps_quick_start() {
	local line number
	line=$(readme example quick-start) || return 1
	grep -o "printf '[^']*'" <<<"$line" >payload.sh || return 1
	sh -e payload.sh >example.bin || return 1
	number=$(sed -n 's/.* example\.bin example\.img \([0-9]*\) .*/\1/p' <<<"$line")
	[ -n "$number" ] || fail "no number in the quick start: $line" || return 1
	rm -f example.img
	"$@" example.bin example.img "$number" || return 1
	od -An -tx1 example.img >got || return 1
	readme output quick-start >want || return 1
	cmp -s got want || {
		fail "$* wrote $(cat got)"
		return 1
	}
}

# on_path: puts the binary under test on the PATH as tailstamp, as an
# installed one would be, for the README's examples.
on_path() {
	mkdir -p bin && ln -sf "$TAILSTAMP" bin/tailstamp || return 1
	PATH=$PWD/bin:$PATH
}

# project_files: the project's own files, one path a line relative to its
# folder, as git tracks them: the checkout may also hold a user's
# examples, builds or anything else, none of which is the project's.
project_files() {
	local top=${BASH_SOURCE[0]%/*}/..
	git -C "$top" rev-parse --git-dir >/dev/null 2>&1 ||
		fail "$top is not a git checkout: the tests take the project's files from git" ||
		return 1
	# a tracked file deleted in the work tree is not there to copy
	git -C "$top" ls-files -z | (cd "$top" && while IFS= read -r -d '' f; do
		[ -e "$f" ] && printf '%s\n' "$f"
	done)
}

# project_copy DEST: a copy of the project's files in DEST, as a fresh
# clone has them, changes not yet committed included.
project_copy() {
	local top=${BASH_SOURCE[0]%/*}/.. list
	mkdir -p "$1" || return 1
	list=$(mktemp) || return 1
	project_files >"$list" || return 1
	(cd "$top" && tar --verbatim-files-from -T "$list" -cf -) |
		tar -xf - -C "$1" || return 1
	rm -f "$list"
}
