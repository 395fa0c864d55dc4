# shellcheck shell=bash
# Running the tool under test and checking what a run gave.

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
	ASAN_OPTIONS=$(no_leak_check) strace -o /dev/null "$@"
}

# no_leak_check: the sanitizer's options as the caller has them, its leak
# check off, for a run that a fault or a signal ends before it frees what
# it holds.
no_leak_check() {
	echo "${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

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
