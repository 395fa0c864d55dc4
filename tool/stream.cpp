#include "stream.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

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
			perror("socket() failed");
			return false;
		}
	}
	return true;
}

/*
 * A stop and continue (Ctrl-Z, then fg) interrupts a call that waits on a
 * FUSE or network file system that honours interrupts: it fails with
 * EINTR, and a stop ends no run, so the call is made again.
 */
bool
examine_stream(int fd, struct stat *st)
{
	int r;

	do
		r = fstat(fd, st);
	while (r != 0 && errno == EINTR);
	return r == 0;
}

/*
 * fopen() on Linux opens a directory for reading and only the first read
 * fails; refusing it here keeps "can't be opened" one report for every
 * path that isn't a file's contents.  What was opened is described in st.
 */
FILE *
open_or_report(const char *path, const char *mode, struct stat *st)
{
	FILE *stream;

	do
		stream = fopen(path, mode);
	while (stream == nullptr && errno == EINTR);
	if (stream == nullptr) {
		perror("fopen() failed");
		return nullptr;
	}
	if (!examine_stream(fileno(stream), st)) {
		perror("fstat() failed");
		fclose(stream);
		return nullptr;
	}
	if (S_ISDIR(st->st_mode)) {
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
	int r;

	do
		here = ftello(stream);
	while (here < 0 && errno == EINTR);
	if (here < 0)
		return no_length;
	do
		r = fseeko(stream, 0, SEEK_END);
	while (r != 0 && errno == EINTR);
	if (r == 0) {
		do
			end = ftello(stream);
		while (end < 0 && errno == EINTR);
	}
	do
		r = fseeko(stream, here, SEEK_SET);
	while (r != 0 && errno == EINTR);
	if (r != 0)
		return lost_position;
	return end < 0 ? no_length : end;
}

/*
 * 1 when path names a file (described in st), 0 when it names none, or
 * not_examined.  These errors say there is no file to reach: nothing at
 * the name, a file where a folder should be, a loop of links, a name too
 * long, a folder that may not be searched; an open of the same path fails
 * the same way and says so itself.  Any other error (I/O, memory, a value
 * too large for the structure) is a file that couldn't be examined, never
 * an answer.
 */
int
examine(const char *path, struct stat *st)
{
	int r;

	do
		r = stat(path, st);
	while (r != 0 && errno == EINTR);
	if (r == 0)
		return 1;
	if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP ||
	    errno == ENAMETOOLONG || errno == EACCES)
		return 0;
	return not_examined;
}

/*
 * Device and inode, so a hard link or a symlink is caught as well as a
 * path; inode numbers alone repeat across filesystems.  Only a regular file
 * (which opening the output would empty) or a FIFO or pipe (whose open
 * would wait for a writer that never comes, or which the run would feed
 * itself) counts: a device named twice, /dev/null to /dev/null, is
 * harmless.
 */
bool
same_stat(const struct stat *in, const struct stat *out)
{
	return (S_ISREG(in->st_mode) || S_ISFIFO(in->st_mode)) &&
	       in->st_dev == out->st_dev && in->st_ino == out->st_ino;
}

/*
 * A loop device reads and writes the file behind it: the kernel tells
 * which one by the device and inode it names, as stat() gives them.
 */
static bool
backs(int fd, const struct stat *device, const struct stat *file)
{
	struct loop_info64 info;

	return S_ISBLK(device->st_mode) && S_ISREG(file->st_mode) &&
	       ioctl(fd, LOOP_GET_STATUS64, &info) == 0 &&
	       info.lo_device == file->st_dev && info.lo_inode == file->st_ino;
}

/*
 * What a loop device (or a partition of one) reads and writes, as the
 * kernel names it in sysfs: st then describes that, and the walk goes on
 * while it is a loop device too.  The kernel refuses a stack that loops;
 * the bound stops a walk over devices reconfigured under it.  Anything
 * else, or a backing file that can't be reached, ends the walk.
 */
static void
follow_loops(struct stat *st)
{
	static const char *const backing[] = {
	    "/sys/dev/block/%u:%u/loop/backing_file",
	    "/sys/dev/block/%u:%u/../loop/backing_file"};

	for (int depth = 0; depth < 64 && S_ISBLK(st->st_mode); depth++) {
		char sys[64], file[PATH_MAX + 1];
		ssize_t len = -1;
		int fd = -1;

		for (const char *form : backing) {
			snprintf(sys, sizeof sys, form, major(st->st_rdev),
			         minor(st->st_rdev));
			if ((fd = open(sys, O_RDONLY | O_CLOEXEC)) >= 0)
				break;
		}
		if (fd < 0)
			return;
		len = read(fd, file, sizeof file - 1);
		close(fd);
		if (len <= 1 || file[len - 1] != '\n')
			return;
		file[len - 1] = '\0';
		if (stat(file, st) != 0)
			return;
	}
}

/*
 * What the two opens reached: the same file, a loop device over the
 * other's file (a disk image's usual way in), either way round, or two
 * that end in the same file down their stacks of loop devices.
 */
bool
same_stream(int in_fd, const struct stat *in, int out_fd,
            const struct stat *out)
{
	struct stat a = *in, b = *out;

	if (same_stat(in, out) || backs(out_fd, out, in) ||
	    backs(in_fd, in, out))
		return true;
	if (!S_ISBLK(in->st_mode) && !S_ISBLK(out->st_mode))
		return false;
	follow_loops(&a);
	follow_loops(&b);
	return S_ISREG(a.st_mode) && same_stat(&a, &b);
}

/*
 * Asked before either is opened, for the FIFO's sake; what the output's
 * open actually reaches is compared again once the input is open.  1 for
 * the same file, 0 for two, or not_examined.
 */
int
same_file(const char *in, const char *out)
{
	struct stat a, b;
	int found;

	if ((found = examine(in, &a)) != 1)
		return found;
	if ((found = examine(out, &b)) != 1)
		return found;
	return same_stat(&a, &b);
}
