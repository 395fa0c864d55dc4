#ifndef RETRY_H
#define RETRY_H

#include <cerrno>
#include <csignal>

/*
 * Make CALL, and make it again while it fails (a negative result) with
 * EINTR, unless *STOP has been set meanwhile.  Return its last result,
 * with errno as it left it.  A stop and continue (Ctrl-Z, then fg)
 * interrupts a call that waits on a FUSE or network file system that
 * honours interrupts, and a stop ends no run; STOP is a fatal signal that
 * waits for the call, which is to end the run, not wait on.
 * Async-signal-safe.
 */
template <typename Call>
static inline auto
retried(Call call, const volatile sig_atomic_t *stop = nullptr)
{
	auto r = call();

	while (r < 0 && errno == EINTR && (stop == nullptr || *stop == 0))
		r = call();
	return r;
}

#endif
