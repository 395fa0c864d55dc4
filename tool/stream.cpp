#include "stream.h"

#include <sys/stat.h>

#include <cerrno>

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
 * they agree.  A pipe or terminal gives -1, passed on unreported.
 */
int64_t
stream_length(FILE *stream)
{
	long here = ftell(stream);
	long end;

	fseek(stream, 0, SEEK_END);
	end = ftell(stream);
	fseek(stream, here, SEEK_SET);
	return end;
}

/*
 * Device and inode, so a hard link or a symlink is caught as well as a
 * path; inode numbers alone repeat across filesystems.  Only a regular file
 * (which opening the output would empty) or a FIFO (which would never end)
 * counts: a device named twice, /dev/null to /dev/null, is harmless.
 */
bool
same_file(FILE *stream, const char *path)
{
	struct stat in, out;

	if (fstat(fileno(stream), &in) != 0 || stat(path, &out) != 0)
		return false;
	return (S_ISREG(in.st_mode) || S_ISFIFO(in.st_mode)) &&
	       in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}
