#ifndef GUARD_H
#define GUARD_H

#include <csignal>

#include "cleanup.h"

/*
 * The signal guard.  Every signal whose default action ends the process
 * ends the run, by that signal, after the cleanup of the file written once
 * it is armed.  A guarded step (the output's emptying, its close, the
 * cleanup of a failed write or close) runs to its end first: a signal
 * that comes meanwhile waits for guard_leave().
 */

/* The signals the guard catches: those whose default ends the process. */
sigset_t fatal_set(void);

/*
 * Put the handlers in for SET (but for signals the caller ignores), arm
 * the cleanup of W where W has a file to clean up, and enter a guarded
 * step, as one step for the signals, with SET held.
 */
void guard_install(const sigset_t *set, struct written *w);

/* Enter a guarded step. */
void guard_enter(void);

/* Leave the guarded step; a signal that came meanwhile ends the run. */
void guard_leave(void);

/* Whether the cleanup is armed. */
bool guard_armed(void);

/* Disarm the cleanup: there is nothing more to clean up. */
void guard_disarm(void);

/* Set once a signal waits for the step: a call it interrupts is not made
 * again. */
const volatile sig_atomic_t *guard_pending(void);

/*
 * Keep LEFT, what a finished cleanup left, for a signal to tell before it
 * ends the run, until LEFT is all told.
 */
void guard_hold_leftover(struct leftover *left);

#endif
