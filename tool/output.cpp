#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "stream.h"

/*
 * What the handler needs, written before the handler is put in and read
 * only once armed is set.  fd is our own duplicate, so the file
 * can still be emptied after fclose() has let go of the stream's; folder
 * is the folder the output was opened in, held so that no later change to
 * the path's folders can redirect the removal of name from it; aside is
 * the run's own name in that folder, where the file is moved to be
 * removed, base_len its length before any suffix; path_given, up to
 * name, names the folder as the caller did, for telling where a file is
 * left.
 */
static volatile sig_atomic_t armed;
static int fd = -1;
static int folder = -1;
static const char *name;
static const char *path_given;
static char aside[64];
static size_t base_len;
static dev_t written_dev;
static ino_t written_ino;
/* What the caller blocked stays blocked: the mask is only ever restored. */
static sigset_t caller_mask;
/* The signals the handler was put in for: not those the caller ignores. */
static sigset_t caught;
/*
 * While deferring, a step of the output's (its emptying, its close, the
 * cleanup of a failed write or close) is under way, and a signal only
 * records itself in deferred, to end the run once the step is done.
 */
static volatile sig_atomic_t deferring;
static volatile sig_atomic_t deferred;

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
 * A call of the output's steps, made again when a stop interrupts it
 * (examine_stream()), but not when a signal deferred meanwhile did: that
 * signal is to end the run, not wait on.  Async-signal-safe.
 */
template <typename Call>
static int
retried(Call call)
{
	int r;

	do
		r = call();
	while (r < 0 && errno == EINTR && deferred == 0);
	return r;
}

static bool
empty(int file)
{
	return retried([&] { return ftruncate(file, 0); }) == 0;
}

/*
 * 1 when entry in the output's folder is the file written, not a link; 0
 * when it is something else or nothing; -1, with errno, when it can't be
 * looked at, which the cleanup tells, as it can't tell whose file is there.
 */
static int
is_written(const char *entry)
{
	struct stat st;

	if (retried([&] {
		    return fstatat(folder, entry, &st, AT_SYMLINK_NOFOLLOW);
	    }) != 0)
		return errno == ENOENT ? 0 : -1;
	return S_ISREG(st.st_mode) && st.st_dev == written_dev &&
	       st.st_ino == written_ino;
}

/* A failed call of the cleanup, worded, with errno, for the run to tell. */
static void
note(struct leftover *left, const char *call)
{
	const int room = sizeof left->failed / sizeof left->failed[0];

	if (left->count < room) {
		left->failed[left->count].call = call;
		left->failed[left->count++].err = errno;
	}
}

/*
 * aside names the run's base name with -n after it (n > 0), the base
 * alone for 0.  Async-signal-safe, so no snprintf().
 */
static void
name_aside(unsigned int n)
{
	char digits[16];
	char *d = digits + sizeof digits;

	aside[base_len] = '\0';
	if (n == 0)
		return;
	*--d = '\0';
	do
		*--d = static_cast<char>('0' + n % 10);
	while ((n /= 10) != 0);
	aside[base_len] = '-';
	memcpy(aside + base_len + 1, d,
	       static_cast<size_t>(digits + sizeof digits - d));
}

/*
 * Moves the name aside, to a name of the run's own that nothing holds: a
 * file already at one (a stale name of a pid reused, or anyone's) is
 * passed over for the next.  A few in a row can't be chance, so after
 * tries the move is given up.  NFS refuses RENAME_NOREPLACE: there the
 * move replaces what is at the run's name, taken for a stale one of its
 * own.  A move that fails is noted.
 */
static bool
move_aside(struct leftover *left)
{
	const unsigned int tries = 16;

	for (unsigned int n = 0;; n++) {
		name_aside(n);
		if (retried([] {
			    return renameat2(folder, name, folder, aside,
			                     RENAME_NOREPLACE);
		    }) == 0)
			return true;
		if (errno == EINVAL) {
			if (retried([] {
				    return renameat(folder, name, folder,
				                    aside);
			    }) == 0)
				return true;
			note(left, "renameat() failed");
			return false;
		}
		if (errno != EEXIST || n + 1 == tries) {
			note(left, "renameat2() failed");
			return false;
		}
	}
}

/* What is aside back at the name, never over a file that took it. */
static int
put_back(void)
{
	return retried([] {
		return renameat2(folder, aside, folder, name, RENAME_NOREPLACE);
	});
}

/*
 * Emptying through the descriptor reaches every name of the file: a hard
 * link, a symlink's target, /dev/stdout.  Only then does the name go, and
 * only when it is that very file and not a link to it: unlinking a symlink
 * or a /proc magic link would destroy something we never wrote.  A name
 * checked and then removed could meanwhile have become someone else's
 * file (a writer's mv onto it), so what the name holds is first moved to
 * aside, where no one else looks, and removed only once seen there to be
 * the file written; anything else goes back, never over a file that took
 * the name meanwhile (by a link where the file system takes no rename
 * flags).  No removal is made by a name that was only looked at: where
 * the move aside fails (a full folder with no room for a second name, a
 * folder that refuses renames), the emptied file stays at its name.  Every
 * call that fails and so leaves a file named where it should not be, ours
 * emptied or another writer's, is noted for the run to tell, and a file
 * left at aside is told by that name.
 * Every call here is async-signal-safe.
 */
static void
remove_written(struct leftover *left)
{
	int written;

	*left = {};
	left->emptied = fd < 0 || empty(fd) ? 0 : errno;
	if ((written = is_written(name)) <= 0) {
		if (written < 0)
			note(left, "fstatat() failed");
		return;
	}
	if (!move_aside(left))
		return;
	/* Not ours, or not seen to be: back, or linked back. */
	if ((written = is_written(aside)) < 0)
		note(left, "fstatat() failed");
	if (written <= 0) {
		if (put_back() == 0)
			return;
		if (errno != EINVAL) {
			note(left, "renameat2() failed");
			left->aside = true;
			return;
		}
		if (retried([] {
			    return linkat(folder, aside, folder, name, 0);
		    }) != 0) {
			note(left, "linkat() failed");
			left->aside = true;
			return;
		}
	}
	/* Ours, or linked back: its aside name goes. */
	if (retried([] { return unlinkat(folder, aside, 0); }) != 0) {
		note(left, "unlinkat() failed");
		/* Left, ours is better found at its own name than at ours. */
		if (written <= 0 || put_back() != 0) {
			if (written > 0)
				note(left, "renameat2() failed");
			left->aside = true;
		}
	}
}

/*
 * The call's name and the error's description on standard error, as
 * perror() words them, from a signal handler: strerrordesc_np() is a table
 * lookup, and an error it has no text for is numbered as strerror() does.
 */
static void
say_failed(const char *call, int err)
{
	static const char colon[] = ": ";
	static const char unknown[] = "Unknown error ";
	static const char newline = '\n';
	const char *reason = strerrordesc_np(err);
	char number[16];
	char *digit = number + sizeof number;
	auto n = static_cast<unsigned int>(err);

	(void)!write(2, call, strlen(call));
	(void)!write(2, colon, sizeof colon - 1);
	if (reason != nullptr) {
		(void)!write(2, reason, strlen(reason));
		(void)!write(2, &newline, 1);
		return;
	}
	*--digit = newline;
	do
		*--digit = static_cast<char>('0' + n % 10);
	while ((n /= 10) != 0);
	(void)!write(2, unknown, sizeof unknown - 1);
	(void)!write(2, digit,
	             static_cast<size_t>(number + sizeof number - digit));
}

/*
 * What a cleanup left, told after the failure that called for it, from the
 * handler too: an emptying that failed, each call that failed, then where
 * a file left at the run's own name is, by the folder as the caller named
 * it.
 */
void
tell_leftover(const struct leftover *left)
{
	static const char left_prefix[] = "File left at ";
	static const char newline = '\n';

	if (left->emptied != 0)
		say_failed("ftruncate() failed", left->emptied);
	for (int i = 0; i < left->count; i++)
		say_failed(left->failed[i].call, left->failed[i].err);
	if (left->aside) {
		(void)!write(2, left_prefix, sizeof left_prefix - 1);
		(void)!write(2, path_given,
		             static_cast<size_t>(name - path_given));
		(void)!write(2, aside, strlen(aside));
		(void)!write(2, &newline, 1);
	}
}

/*
 * From the first signal on, every signal the handler was in for takes its
 * default action again, so that a second one ends the run at once, even
 * in a wait on a hung file system that only such a signal breaks (a
 * caught or blocked one breaks nothing there).  Async-signal-safe.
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
 * What a cleanup left, told as the run is about to die of a signal:
 * SIGPIPE from a standard error whose reader has gone is ignored
 * meanwhile, so the run still dies of that signal.
 */
static void
tell_before_dying(const struct leftover *left)
{
	struct sigaction ign = {};

	ign.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ign, nullptr);
	tell_leftover(left);
}

/*
 * Clean up, then die of sig by its default action, so the caller sees it
 * (and SIGQUIT still dumps core).  Until the output is emptied there is
 * nothing to clean up, and the signal only ends the run.  A cleanup that
 * leaves part of the image, or the emptied file, says so, as a failed run
 * does.  Called with the signals
 * at their defaults and unblocked, so a second one ends the run at once.
 */
static void
die_of(int sig)
{
	struct sigaction dfl = {};
	struct leftover left;

	if (armed) {
		remove_written(&left);
		tell_before_dying(&left);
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
 * A step done, a signal that came meanwhile ends the run.  No handler
 * records one once deferring is off, so deferred can be taken and cleared:
 * the cleanup then makes again a call that a stop interrupts.
 */
static void
end_deferring(void)
{
	int sig;

	deferring = 0;
	sig = deferred;
	deferred = 0;
	if (sig != 0)
		die_of(sig);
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

/* A stream opened on the output goes with the failure's report. */
static FILE *
fail(const char *call, FILE *stream)
{
	perror(call);
	if (stream != nullptr)
		fclose(stream);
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
	path_given = path;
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
	folder = retried(
	    [&] { return open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC); });
	return folder >= 0;
}

/*
 * The output is opened without emptying it, and emptied only once it is
 * known not to be the input (a descriptor's alias such as /dev/fd/3 names
 * the input only once the input is open) and its cleanup is in place.
 * Up to the emptying nothing is held and the signals keep their default
 * actions, however long a step waits (a FIFO's reader, a lease, a slow or
 * hung file system): the kernel then ends the run at once, even in a FUSE
 * or network file system's wait that only a fatal signal interrupts, with
 * nothing emptied, though a file the open created may be left, empty.
 * Putting the handlers in and arming the cleanup are one step for the
 * signals, held across both, so one the caller ignores stays ignored; the
 * emptying is a step a signal waits for, so no emptied output escapes the
 * cleanup and one that comes meanwhile ends the run on a guarded output,
 * while a second, should the emptying hang, ends it at once.  The message
 * for a failed open is the one fopen() would give.
 */
FILE *
open_output(const char *path, FILE *input, const struct stat *in)
{
	sigset_t set = fatal_set();
	struct stat st;
	FILE *stream;
	int out;

	do
		out = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
	while (out < 0 && errno == EINTR);
	if (out < 0)
		return fail("fopen() failed", nullptr);
	/* fopen() fails the same way when it has no memory for the stream. */
	if ((stream = fdopen(out, "wb")) == nullptr)
		return fail("fopen() failed", nullptr);
	if (!examine_stream(out, &st))
		return fail("fstat() failed", stream);
	if (same_stream(fileno(input), in, out, &st)) {
		fputs(same_file_refusal, stderr);
		fclose(stream);
		return nullptr;
	}
	if (S_ISREG(st.st_mode)) {
		if ((fd = dup(out)) < 0)
			return fail("dup() failed", stream);
		if (!open_folder(path))
			return fail("open() failed", stream);
		written_dev = st.st_dev;
		written_ino = st.st_ino;
		base_len = static_cast<size_t>(
		    snprintf(aside, sizeof aside, ".tailstamp-%ld-%llu",
		             static_cast<long>(getpid()),
		             static_cast<unsigned long long>(st.st_ino)));
	}
	sigprocmask(SIG_BLOCK, &set, &caller_mask);
	catch_fatal_signals(&set);
	armed = fd >= 0;
	deferring = 1;
	sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
	if (fd >= 0 && !empty(out)) {
		const int err = errno;
		/* Not emptied: nothing to clean up, whatever ends the run. */
		armed = 0;
		end_deferring();
		errno = err;
		return fail("ftruncate() failed", stream);
	}
	end_deferring();
	/*
	 * Unbuffered, the image goes to the kernel in one write (more only
	 * past its 2 GiB limit for a single write), not in whole blocks with
	 * the tail, trailer and all, left for fclose().
	 */
	setvbuf(stream, nullptr, _IONBF, 0);
	return stream;
}

/*
 * After a failed write or close, a signal waits for the cleanup as for the
 * close: it then finds nothing to clean up, where it would have found the
 * name moved aside.  It ends the run before the failure is told, but not
 * before what the cleanup left.
 */
void
discard_output(struct leftover *left)
{
	*left = {};
	deferring = 1;
	if (armed)
		remove_written(left);
	armed = 0;
	if (deferred != 0)
		tell_before_dying(left);
	end_deferring();
}

/*
 * A signal waits for the close, so that one arriving while the close takes
 * its time can't remove the image the close then completes: it ends the
 * run afterwards, on a whole image, or on the cleanup of a failed close.
 * Our own duplicate of the descriptor is closed after the stream, and
 * checked like it: a file system may report a failed flush at either
 * close.  Once that second close has failed the file can no longer be
 * emptied, only removed from its name, and the image stays whole under any
 * other.  Gives nullptr, or the name of the close that failed, with its
 * errno.
 */
const char *
close_output(FILE *stream)
{
	const char *failed = nullptr;

	deferring = 1;
	if (fclose(stream) != 0) {
		failed = "fclose() failed";
	} else if (fd >= 0 && close(fd) != 0) {
		failed = "close() failed";
		fd = -1;
	}
	const int err = errno;
	if (failed == nullptr) {
		armed = 0;
		if (folder >= 0)
			close(folder);
	}
	end_deferring();
	errno = err;
	return failed;
}
