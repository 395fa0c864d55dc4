#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "stream.h"

/*
 * What the handler needs, written only while the fatal signals are held
 * and read only once armed is set.  fd is our own duplicate, so the file
 * can still be emptied after fclose() has let go of the stream's; folder
 * is the folder the output was opened in, held so that no later change to
 * the path's folders can redirect the removal of name from it.
 */
static volatile sig_atomic_t armed;
static int fd = -1;
static int folder = -1;
static const char *name;
static dev_t written_dev;
static ino_t written_ino;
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
 * link, a symlink's target, /dev/stdout.  Only then does the name go, and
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
	if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
	    S_ISREG(st.st_mode) && st.st_dev == written_dev &&
	    st.st_ino == written_ino)
		(void)unlinkat(folder, name, 0);
}

/*
 * Clean up, then die of the same signal by its default action, so the
 * caller sees it (and SIGQUIT still dumps core): it is raised while this
 * handler blocks it and lands as the handler returns.  Until the output is
 * emptied there is nothing to clean up, and dying at once is what lets a
 * signal end an open that waits.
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
 * Called with the set held, so one the caller ignores (nohup) can be put
 * back as it was before any such signal could reach the handler.  A
 * file-size limit becomes a failed write (EFBIG) rather than a kill that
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
	for (int sig = 1; sig <= SIGRTMAX; sig++)
		if (sigismember(set, sig) == 1 &&
		    sigaction(sig, &act, &old) == 0 &&
		    old.sa_handler == SIG_IGN)
			sigaction(sig, &old, nullptr);
}

/*
 * A signal held meanwhile lands before the message, and ends the run by
 * itself as it would have without the hold.
 */
static FILE *
fail(const char *call)
{
	const int err = errno;

	sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
	errno = err;
	perror(call);
	return nullptr;
}

/*
 * The folder is opened after the file, by the path's leading part: should
 * a folder be swapped in between, the name found there is not the file
 * written, and the cleanup leaves it alone.  A path too long for PATH_MAX
 * would not have opened.
 */
static bool
open_folder(const char *path)
{
	const char *slash = strrchr(path, '/');
	char dir[PATH_MAX] = ".";

	name = path;
	if (slash != nullptr) {
		const size_t len =
		    slash == path ? 1 : static_cast<size_t>(slash - path);
		if (len >= sizeof dir) {
			errno = ENAMETOOLONG;
			return false;
		}
		memcpy(dir, path, len);
		dir[len] = '\0';
		name = slash + 1;
	}
	return (folder = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC)) >= 0;
}

/*
 * The output is opened without emptying it, and emptied only once it is
 * known not to be the input (a descriptor's alias such as /dev/fd/3 names
 * the input only once the input is open) and its cleanup is in place.
 * The first open is made with the signals held, so that a file it creates
 * can't be left behind; it never waits, as O_NONBLOCK makes a leased file
 * or a FIFO with no reader refuse at once.  Those are opened again with
 * the signals free, waiting for the lease to break or a reader to come: a
 * signal meanwhile ends the run at once, and finds nothing created or
 * emptied.  The message for a failed open is the one fopen() would give.
 */
FILE *
open_output(const char *path, const struct stat *input)
{
	sigset_t set = fatal_set();
	struct stat st;
	FILE *stream;
	int out, flags;

	sigprocmask(SIG_BLOCK, &set, &caller_mask);
	catch_fatal_signals(&set);
	out = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
	if (out < 0 && (errno == EWOULDBLOCK || errno == ENXIO)) {
		sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
		out = open(path, O_WRONLY | O_CLOEXEC);
		sigprocmask(SIG_BLOCK, &set, nullptr);
	}
	/* fopen() fails the same way when it has no memory for the stream. */
	if (out < 0 || (stream = fdopen(out, "wb")) == nullptr)
		return fail("fopen() failed");
	if (fstat(out, &st) != 0)
		return fail("fstat() failed");
	if (same_stat(input, &st)) {
		sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
		fputs(same_file_refusal, stderr);
		return nullptr;
	}
	if (S_ISREG(st.st_mode)) {
		if ((fd = dup(out)) < 0)
			return fail("dup() failed");
		if (!open_folder(path))
			return fail("open() failed");
		written_dev = st.st_dev;
		written_ino = st.st_ino;
		armed = 1;
		if (ftruncate(out, 0) != 0) {
			armed = 0;
			return fail("ftruncate() failed");
		}
	} else if ((flags = fcntl(out, F_GETFL)) < 0 ||
	           fcntl(out, F_SETFL, flags & ~O_NONBLOCK) != 0)
		return fail("fcntl() failed");
	sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
	/*
	 * Unbuffered, the image goes to the kernel in one write (more only
	 * past its 2 GiB limit for a single write), not in whole blocks with
	 * the tail, trailer and all, left for fclose().
	 */
	setvbuf(stream, nullptr, _IONBF, 0);
	return stream;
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
		if (fd >= 0) {
			close(fd);
			close(folder);
		}
	}
	sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
	errno = err;
	return closed;
}
