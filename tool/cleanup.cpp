#include "cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "stream.h"

/*
 * What the handler needs, written only while the fatal signals are held
 * and read only once armed is set.  fd is our own duplicate, so the file
 * can still be emptied after fclose() has let go of the stream's.
 */
static volatile sig_atomic_t armed;
static int fd = -1;
static dev_t written_dev;
static ino_t written_ino;
static const char *written_path;
/* What the caller blocked stays blocked: the mask is only ever restored. */
static sigset_t caller_mask;

/*
 * Every signal whose default action ends the process, over the host's
 * whole range, real-time signals included, so that none is missed on a
 * host with more.  Spared: those whose default is to stop, continue or be
 * ignored (signal(7)), which end no run; SIGKILL and SIGSTOP, which can't
 * be caught; SIGXFSZ, ignored so that a file-size limit is a failed write.
 * sigaddset() refuses the numbers libc keeps for its threads.  SIGPIPE is
 * in: a standard error whose reader has gone raises it.
 */
static sigset_t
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
 * Emptying through the descriptor reaches every name of the file: a hard
 * link, a symlink's target, /dev/stdout.  Only then does the path go, and
 * only when it is that very file and not a link to it: unlinking a symlink
 * or a /proc magic link would destroy something we never wrote.  Every
 * call here is async-signal-safe.
 */
static void
remove_written(void)
{
	struct stat st;

	/*
	 * A failure leaves nothing else to try, and the name is still worth
	 * removing.  glibc marks the result warn_unused_result, which a plain
	 * (void) cast doesn't silence.
	 */
	const int emptied = ftruncate(fd, 0);
	(void)emptied;
	if (lstat(written_path, &st) == 0 && S_ISREG(st.st_mode) &&
	    st.st_dev == written_dev && st.st_ino == written_ino)
		(void)unlink(written_path);
}

/*
 * Clean up, then die of the same signal by its default action, so the
 * caller sees it (and SIGQUIT still dumps core): it is raised while this
 * handler blocks it and lands as the handler returns.
 */
static void
on_fatal_signal(int sig)
{
	struct sigaction dfl = {};

	if (armed)
		remove_written();
	dfl.sa_handler = SIG_DFL;
	sigaction(sig, &dfl, nullptr);
	raise(sig);
}

/*
 * Held from before a regular output is opened, so no signal can slip in
 * between the open that empties the file and the guard that would remove
 * it.  Opening a FIFO or a device may wait for a peer and must stay
 * interruptible; it holds no image to clean up.  A file-size limit
 * becomes a failed write (EFBIG) rather than a kill that leaves a
 * truncated image.
 */
bool
hold_signals(const char *path)
{
	sigset_t set = fatal_set();
	struct sigaction ign = {};
	struct stat st;
	int found;

	if ((found = examine(path, &st)) == not_examined) {
		perror("stat() failed");
		return false;
	}
	/* A path that names no file yet is about to be a regular file. */
	const bool regular = found == 0 || S_ISREG(st.st_mode);

	ign.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ign, nullptr);
	/* With no set to add, the call only reads the caller's mask. */
	sigprocmask(SIG_BLOCK, regular ? &set : nullptr, &caller_mask);
	return true;
}

/*
 * Devices and FIFOs hold no image to remove.  The handler goes in with the
 * signals held, so one the caller ignores (nohup) can be put back as it
 * was before any such signal could reach the handler.
 */
bool
guard_output(FILE *stream, const char *path)
{
	sigset_t set = fatal_set();
	struct sigaction act = {}, old;
	struct stat st;

	/* Not knowing what was opened, there is no telling how to clean up. */
	if (fstat(fileno(stream), &st) != 0) {
		perror("fstat() failed");
		return false;
	}
	if (S_ISREG(st.st_mode)) {
		if ((fd = dup(fileno(stream))) < 0) {
			perror("dup() failed");
			return false;
		}
		written_dev = st.st_dev;
		written_ino = st.st_ino;
		written_path = path;
		armed = 1;
	}
	act.sa_handler = on_fatal_signal;
	act.sa_mask = set;
	sigprocmask(SIG_BLOCK, &set, nullptr);
	for (int sig = 1; sig <= SIGRTMAX; sig++)
		if (sigismember(&set, sig) == 1 &&
		    sigaction(sig, &act, &old) == 0 &&
		    old.sa_handler == SIG_IGN)
			sigaction(sig, &old, nullptr);
	sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
	return true;
}

/*
 * After a failed write or close.  Once the file is emptied and its name
 * gone there is nothing left for a signal to clean up.
 */
void
discard_output(void)
{
	if (armed)
		remove_written();
	armed = 0;
}

/*
 * The signals are held across the close, so that one arriving while the
 * close takes its time can't remove the image the close then completes:
 * it lands afterwards, on a whole image, or on the cleanup of a failed
 * close.  Gives the close's result, with its errno.
 */
bool
close_output(FILE *stream)
{
	sigset_t set = fatal_set();

	sigprocmask(SIG_BLOCK, &set, nullptr);
	const bool closed = fclose(stream) == 0;
	const int err = errno;
	if (closed) {
		armed = 0;
		if (fd >= 0)
			close(fd);
	}
	sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
	errno = err;
	return closed;
}
