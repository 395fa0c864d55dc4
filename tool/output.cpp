#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cleanup.h"
#include "guard.h"
#include "retry.h"
#include "same_file.h"
#include "say.h"
#include "stream.h"

/* The file written, for its cleanup; fd -1 for one there is none of. */
static struct written out = {-1, -1, nullptr, nullptr, {}, 0, 0, 0, nullptr};
/* What the cleanup of a failed write or close left, until it is told. */
static struct leftover left;

/* Say CALL failed, with errno, and let go of STREAM.  Return nullptr. */
static FILE *
fail(const char *call, FILE *stream)
{
	say_failed(call, errno);
	if (stream != nullptr)
		fclose(stream);
	return nullptr;
}

/*
 * Open the folder PATH is in, by the path's leading part, after the file:
 * should a folder be swapped in between, the name found there is not the
 * file written, and the cleanup leaves it alone.  Return false, with
 * errno, if it can't be.  A path too long for PATH_MAX would not have
 * opened.
 */
static bool
open_folder(const char *path)
{
	const char *slash = strrchr(path, '/');
	char dir[PATH_MAX] = ".";

	out.name = path;
	out.path = path;
	if (slash != nullptr) {
		const size_t len =
		    slash == path ? 1 : static_cast<size_t>(slash - path);
		if (len >= sizeof dir) {
			errno = ENAMETOOLONG;
			return false;
		}
		memcpy(dir, path, len);
		dir[len] = '\0';
		out.name = slash + 1;
	}
	out.folder = retried(
	    [&] { return open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC); });
	return out.folder >= 0;
}

/*
 * The output is opened without emptying it, and emptied only once it is
 * known not to be the input (a descriptor's alias such as /dev/fd/3 names
 * the input only once the input is open) and its cleanup is armed.  Up to
 * the emptying nothing is held and the signals keep their default actions,
 * however long a step waits (a FIFO's reader, a lease, a slow or hung file
 * system), so the kernel ends the run at once, with nothing emptied.  The
 * handlers go in and the cleanup is armed as one step for the signals, so
 * one the caller ignores stays ignored; the emptying is a guarded step.
 * The message for a failed open is the one fopen() would give.
 */
FILE *
open_output(const char *path, FILE *input, const struct stat *in)
{
	sigset_t set = fatal_set();
	struct stat st;
	FILE *stream;
	int fd;

	fd = retried(
	    [&] { return open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666); });
	if (fd < 0)
		return fail("fopen() failed", nullptr);
	/* fopen() fails the same way when it has no memory for the stream. */
	if ((stream = fdopen(fd, "wb")) == nullptr)
		return fail("fopen() failed", nullptr);
	if (!examine_stream(fd, &st))
		return fail("fstat() failed", stream);
	if (same_stream(fileno(input), in, fd, &st)) {
		say(same_file_refusal);
		fclose(stream);
		return nullptr;
	}
	if (S_ISREG(st.st_mode)) {
		if ((out.fd = dup(fd)) < 0)
			return fail("dup() failed", stream);
		if (!open_folder(path))
			return fail("open() failed", stream);
		out.dev = st.st_dev;
		out.ino = st.st_ino;
		out.base_len = static_cast<size_t>(
		    snprintf(out.aside, sizeof out.aside, ".tailstamp-%ld-%llu",
		             static_cast<long>(getpid()),
		             static_cast<unsigned long long>(st.st_ino)));
	}
	out.stop = guard_pending();
	guard_install(&set, &out);
	if (out.fd >= 0 && !empty_file(fd, out.stop)) {
		const int err = errno;
		/* Not emptied: nothing to clean up, whatever ends the run. */
		guard_disarm();
		guard_leave();
		errno = err;
		return fail("ftruncate() failed", stream);
	}
	guard_leave();
	/*
	 * Unbuffered, the image goes to the kernel in one write (more only
	 * past its 2 GiB limit for a single write), not in whole blocks with
	 * the tail, trailer and all, left for fclose().
	 */
	setvbuf(stream, nullptr, _IONBF, 0);
	return stream;
}

/*
 * A signal waits for the close, so that one arriving while the close takes
 * its time can't remove the image the close then completes: it ends the
 * run afterwards, on a whole image, or on the cleanup of a failed close.
 * Our own duplicate of the descriptor is closed after the stream, and
 * checked like it: a file system may report a failed flush at either
 * close.  Once that second close has failed the file can no longer be
 * emptied, only removed from its name, and the image stays whole under any
 * other.
 */
const char *
close_output(FILE *stream)
{
	const char *failed = nullptr;

	guard_enter();
	if (fclose(stream) != 0) {
		failed = "fclose() failed";
	} else if (out.fd >= 0 && close(out.fd) != 0) {
		failed = "close() failed";
		out.fd = -1;
	}
	const int err = errno;
	if (failed == nullptr) {
		guard_disarm();
		if (out.folder >= 0)
			close(out.folder);
	}
	guard_leave();
	errno = err;
	return failed;
}

/*
 * The cleanup is a guarded step, as the close is: a signal that comes
 * during it finds nothing to clean up, where it would have found the name
 * moved aside, and ends the run once it is done, telling what it left but
 * not the failure.  From then on until all is told, a signal tells what
 * is not told yet before it ends the run.  The output goes before the
 * message: writing to a standard error whose reader has gone raises
 * SIGPIPE, which must find nothing partial left.
 */
void
report_output_failure(const char *call, int err)
{
	left = {};
	guard_enter();
	if (guard_armed())
		remove_written(&out, &left);
	guard_disarm();
	guard_hold_leftover(&left);
	guard_leave();
	say_failed(call, err);
	tell_leftover(&out, &left);
}
