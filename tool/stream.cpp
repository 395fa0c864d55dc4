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
 * The file at the bottom of a stack of loop devices (or of a partition of
 * one), or the file itself where there is no stack.  mode is 0 where the
 * file is known only by the device and inode that the level above
 * recorded.
 */
struct bottom {
	dev_t dev;
	ino_t ino;
	mode_t mode;
};

/*
 * The file a loop device reads and writes, by the device and inode the
 * kernel recorded when it was set up: they name it even where its path
 * leads elsewhere here (a mount of another namespace, or one since gone).
 */
static bool
recorded(int fd, struct bottom *b)
{
	struct loop_info64 info;
	int r;

	do
		r = ioctl(fd, LOOP_GET_STATUS64, &info);
	while (r < 0 && errno == EINTR);
	if (r != 0)
		return false;
	*b = {static_cast<dev_t>(info.lo_device),
	      static_cast<ino_t>(info.lo_inode), 0};
	return true;
}

/*
 * sysfs's name of the file behind a loop device, or behind the device a
 * partition is of, open; -1 for any other device.
 */
static int
open_backing_name(const struct stat *st)
{
	static const char *const backing[] = {
	    "/sys/dev/block/%u:%u/loop/backing_file",
	    "/sys/dev/block/%u:%u/../loop/backing_file"};
	char sys[64];
	int fd = -1;

	for (const char *form : backing) {
		snprintf(sys, sizeof sys, form, major(st->st_rdev),
		         minor(st->st_rdev));
		if ((fd = open(sys, O_RDONLY | O_CLOEXEC)) >= 0)
			break;
	}
	return fd;
}

static bool
backing_path(const struct stat *st, char *file, size_t size)
{
	ssize_t len;
	int fd;

	if ((fd = open_backing_name(st)) < 0)
		return false;
	len = read(fd, file, size - 1);
	close(fd);
	if (len <= 1 || file[len - 1] != '\n')
		return false;
	file[len - 1] = '\0';
	return true;
}

/*
 * Down a stack of loop devices from the one open as fd: at each level the
 * kernel's record of the file behind it, and that file by the path sysfs
 * gives, when the path leads to it here.  A level below is a loop device
 * too, opened by that path to ask for its own record, and taken only when
 * what opened is still the recorded file.  A level that can't be asked
 * (one the user may not open) is passed by its path alone.  The kernel
 * refuses a stack that loops; the bound stops a walk over devices
 * reconfigured under it.
 */
static struct bottom
stack_bottom(int fd, const struct stat *top)
{
	struct bottom b = {top->st_dev, top->st_ino, top->st_mode};
	struct stat st = *top;
	int level = fd;

	for (int depth = 0; depth < 64 && S_ISBLK(st.st_mode); depth++) {
		char file[PATH_MAX + 1];
		struct bottom rec;
		const bool asked = level >= 0 && recorded(level, &rec);
		int r;

		if (level >= 0 && level != fd)
			close(level);
		level = -1;
		if (asked)
			b = rec;
		if (!backing_path(&st, file, sizeof file))
			break;
		if (examine(file, &st) != 1 ||
		    (asked && (st.st_dev != rec.dev || st.st_ino != rec.ino)))
			break;
		b = {st.st_dev, st.st_ino, st.st_mode};
		/* Only a loop device is opened: it has a record to ask for. */
		if (!S_ISBLK(st.st_mode) || (r = open_backing_name(&st)) < 0)
			break;
		close(r);
		do
			level = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		while (level < 0 && errno == EINTR);
		if (level >= 0 && (!examine_stream(level, &st) ||
		                   st.st_dev != b.dev || st.st_ino != b.ino)) {
			close(level);
			break;
		}
	}
	if (level >= 0 && level != fd)
		close(level);
	return b;
}

/*
 * What the two opens reached: the same file, a loop device over the
 * other's file (a disk image's usual way in), either way round, or two
 * that end in the same file down their stacks of loop devices.  A loop
 * device is backed only by a file or a device, and a bottom known only by
 * its record may be either: the same one under both is refused.
 */
bool
same_stream(int in_fd, const struct stat *in, int out_fd,
            const struct stat *out)
{
	struct bottom a, b;

	if (same_stat(in, out))
		return true;
	if (!S_ISBLK(in->st_mode) && !S_ISBLK(out->st_mode))
		return false;
	a = stack_bottom(in_fd, in);
	b = stack_bottom(out_fd, out);
	return a.dev == b.dev && a.ino == b.ino &&
	       (a.mode == 0 || S_ISREG(a.mode)) &&
	       (b.mode == 0 || S_ISREG(b.mode));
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
