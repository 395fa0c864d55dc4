#include "guard.h"

#include <cstdio>

#include "cleanup.h"

/*
 * The guard's state, written before the handlers are in and read by them.
 * armed: the cleanup of target is due.  deferring: a guarded step is under
 * way, and a signal only records itself in deferred, to end the run once
 * the step is done.
 */
static volatile sig_atomic_t armed;
static volatile sig_atomic_t deferring;
static volatile sig_atomic_t deferred;
static struct written *target;
static struct leftover *volatile held;
/* What the caller blocked stays blocked: the mask is only ever restored. */
static sigset_t caller_mask;
/* The signals the handler was put in for: not those the caller ignores. */
static sigset_t caught;

/*
 * Every signal whose default action ends the process, over the host's
 * whole range, real-time signals included, so that none is missed on a
 * host with more.  Spared: those whose default is to stop, continue or be
 * ignored (signal(7)), which end no run; SIGKILL and SIGSTOP, which can't
 * be caught; SIGXFSZ, ignored so that a file-size limit is a failed write.
 * sigaddset() refuses the numbers libc keeps for its threads.  SIGPIPE is
 * in: a standard error whose reader has gone raises it.
 */
sigset_t
fatal_set(void)
{
	static const int spared[] = {SIGCHLD, SIGCONT, SIGURG,  SIGWINCH,
	                             SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU,
	                             SIGKILL, SIGXFSZ};
	sigset_t set;

	sigemptyset(&set);
	for (int sig = 1; sig <= SIGRTMAX; sig++)
		sigaddset(&set, sig);
	for (int sig : spared)
		sigdelset(&set, sig);
	return set;
}

/*
 * From the first signal on, every signal the handler was in for takes its
 * default action again, so that a second one ends the run at once, even
 * in a wait only such a signal breaks (a caught or blocked one breaks
 * nothing there).
 */
static void
default_caught(void)
{
	struct sigaction dfl = {};

	dfl.sa_handler = SIG_DFL;
	for (int sig = 1; sig <= SIGRTMAX; sig++)
		if (sigismember(&caught, sig) == 1)
			sigaction(sig, &dfl, nullptr);
}

/*
 * Tell what a cleanup left as the run is about to die of a signal: SIGPIPE
 * from a standard error whose reader has gone is ignored meanwhile, so the
 * run still dies of that signal.
 */
static void
tell_before_dying(struct leftover *left)
{
	struct sigaction ign = {};

	ign.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ign, nullptr);
	tell_leftover(target, left);
}

/*
 * Clean up, then die of SIG by its default action, so the caller sees it
 * (and SIGQUIT still dumps core).  Until the output is emptied there is
 * nothing to clean up, and the signal only ends the run; after a cleanup,
 * what it left is told.  Called with the signals at their defaults and
 * unblocked, so a second one ends the run at once.
 */
static void
die_of(int sig)
{
	struct sigaction dfl = {};
	struct leftover left;

	if (armed) {
		remove_written(target, &left);
		tell_before_dying(&left);
	} else if (held != nullptr) {
		tell_before_dying(held);
	}
	/* sig may be SIGPIPE, ignored just above */
	dfl.sa_handler = SIG_DFL;
	sigaction(sig, &dfl, nullptr);
	raise(sig);
}

static void
on_fatal_signal(int sig)
{
	default_caught();
	if (deferring) {
		deferred = sig;
		return;
	}
	sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
	die_of(sig);
}

/*
 * Called with SET held, so that a signal the caller ignores (nohup) can
 * be put back as it was before any such signal could reach the handler.
 * A file-size limit becomes a failed write (EFBIG) rather than a kill that
 * leaves a truncated image.
 */
static void
catch_fatal_signals(const sigset_t *set)
{
	struct sigaction act = {}, old, ign = {};

	ign.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ign, nullptr);
	act.sa_handler = on_fatal_signal;
	act.sa_mask = *set;
	sigemptyset(&caught);
	for (int sig = 1; sig <= SIGRTMAX; sig++) {
		if (sigismember(set, sig) != 1 ||
		    sigaction(sig, &act, &old) != 0)
			continue;
		if (old.sa_handler == SIG_IGN)
			sigaction(sig, &old, nullptr);
		else
			sigaddset(&caught, sig);
	}
}

void
guard_install(const sigset_t *set, struct written *w)
{
	sigprocmask(SIG_BLOCK, set, &caller_mask);
	catch_fatal_signals(set);
	target = w;
	armed = w->fd >= 0;
	deferring = 1;
	sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
}

void
guard_enter(void)
{
	deferring = 1;
}

/*
 * No handler records a signal once deferring is off, so deferred can be
 * taken and cleared: the cleanup a signal then makes again makes a call a
 * stop interrupts.
 */
void
guard_leave(void)
{
	int sig;

	deferring = 0;
	sig = deferred;
	deferred = 0;
	if (sig != 0)
		die_of(sig);
}

bool
guard_armed(void)
{
	return armed != 0;
}

void
guard_disarm(void)
{
	armed = 0;
}

const volatile sig_atomic_t *
guard_pending(void)
{
	return &deferred;
}

void
guard_hold_leftover(struct leftover *left)
{
	held = left;
}
