# shellcheck shell=bash
# The signals a run meets: those whose default action ends it, as the
# tool's host numbers them.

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
