#include "stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

/*
 * A file opened while descriptor 0, 1 or 2 is closed takes its number, and
 * a message meant for standard error would land in the image.  Each one
 * missing is held by /dev/null, opened the wrong way round as gnulib's
 * stdopen does, so that using it for its own purpose still fails.
 */
bool
keep_standard_descriptors(void)
{
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
			continue;
		/* The lowest free number is fd itself: those below are open. */
		if (open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) < 0) {
			perror("open() failed");
			return false;
		}
	}
	return true;
}

/*
 * fopen() on Linux opens a directory for reading and only the first read
 * fails; refusing it here keeps "can't be opened" one report for every
 * path that isn't a file's contents.
 */
FILE *
open_or_report(const char *path, const char *mode)
{
	FILE *stream;
	struct stat st;

	if ((stream = fopen(path, mode)) == nullptr) {
		perror("fopen() failed");
		return nullptr;
	}
	if (fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
		fclose(stream);
		errno = EISDIR;
		perror("fopen() failed");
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

	if ((here = ftello(stream)) < 0)
		return no_length;
	if (fseeko(stream, 0, SEEK_END) == 0)
		end = ftello(stream);
	if (fseeko(stream, here, SEEK_SET) != 0)
		return lost_position;
	return end < 0 ? no_length : end;
}

/*
 * Device and inode, so a hard link or a symlink is caught as well as a
 * path; inode numbers alone repeat across filesystems.  Only a regular file
 * (which opening the output would empty) or a FIFO (whose open would wait
 * for a writer that never comes) counts: a device named twice, /dev/null to
 * /dev/null, is harmless.  Asked before either is opened, for the FIFO's
 * sake.
 */
bool
same_file(const char *in, const char *out)
{
	struct stat a, b;

	if (stat(in, &a) != 0 || stat(out, &b) != 0)
		return false;
	return (S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode)) &&
	       a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
