#include "cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

/*
 * Every signal whose default ends the process and that can be caught.
 * SIGPIPE is left out: only a pipe or FIFO output raises it, and neither
 * holds an image to remove.
 */
static const int fatal_signals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,
};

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

static sigset_t
fatal_set(void)
{
	sigset_t set;

	sigemptyset(&set);
	for (int sig : fatal_signals)
		sigaddset(&set, sig);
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
void
hold_signals(const char *path)
{
	sigset_t set = fatal_set();
	struct sigaction ign = {};
	struct stat st;
	/* A path that doesn't exist yet is about to be a regular file. */
	const bool regular = stat(path, &st) != 0 || S_ISREG(st.st_mode);

	ign.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ign, nullptr);
	/* With no set to add, the call only reads the caller's mask. */
	sigprocmask(SIG_BLOCK, regular ? &set : nullptr, &caller_mask);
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
	for (int sig : fatal_signals)
		if (sigaction(sig, &act, &old) == 0 &&
		    old.sa_handler == SIG_IGN)
			sigaction(sig, &old, nullptr);
	sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
	return true;
}

/* After a failed write or close. */
void
discard_output(void)
{
	if (armed)
		remove_written();
}

/* After a successful close the image is whole and must stay. */
void
release_output(void)
{
	armed = 0;
	if (fd >= 0)
		close(fd);
}
