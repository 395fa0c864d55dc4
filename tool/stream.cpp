#include "stream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "retry.h"
#include "say.h"

/*
 * A file opened while descriptor 0, 1 or 2 is closed takes its number, and
 * a message meant for standard error would land in the image.  Each one
 * missing is held by a socket that is never connected: reading or writing
 * it fails at once and raises no SIGPIPE, and unlike a file it can't be
 * opened again by a name (/dev/stdout, /proc/self/fd/1), so a closed
 * stream named as the input or the output still fails to open.
 */
bool
keep_standard_descriptors(void)
{
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
			continue;
		/* The lowest free number is fd itself: those below are open. */
		if (socket(AF_UNIX, SOCK_STREAM, 0) < 0) {
			say_failed("socket() failed", errno);
			return false;
		}
	}
	return true;
}

bool
examine_stream(int fd, struct stat *st)
{
	return retried([&] { return fstat(fd, st); }) == 0;
}

/*
 * fopen() on Linux opens a directory for reading and only the first read
 * fails; refusing it here keeps "can't be opened" one report for every
 * path that isn't a file's contents.  What was opened is described in st.
 */
FILE *
open_or_report(const char *path, const char *mode, struct stat *st)
{
	FILE *stream = nullptr;

	if (retried([&] {
		    stream = fopen(path, mode);
		    return stream == nullptr ? -1 : 0;
	    }) != 0) {
		say_failed("fopen() failed", errno);
		return nullptr;
	}
	if (!examine_stream(fileno(stream), st)) {
		say_failed("fstat() failed", errno);
		fclose(stream);
		return nullptr;
	}
	if (S_ISDIR(st->st_mode)) {
		fclose(stream);
		say_failed("fopen() failed", EISDIR);
		return nullptr;
	}
	return stream;
}

/*
 * The end position, not what is left to read; on a freshly opened stream
 * they agree.  A stream that can't tell its position (a pipe, a terminal,
 * a file system that refuses seeks) gives no_length and is read from where
 * it stands, which is only true if it stands where it started: so once it
 * has moved, failing to seek back is an error, never a silent short read.
 */
int64_t
stream_length(FILE *stream)
{
	off_t here, end = no_length;

	if ((here = retried([&] { return ftello(stream); })) < 0)
		return no_length;
	if (retried([&] { return fseeko(stream, 0, SEEK_END); }) == 0)
		end = retried([&] { return ftello(stream); });
	if (retried([&] { return fseeko(stream, here, SEEK_SET); }) != 0)
		return lost_position;
	return end < 0 ? no_length : end;
}
