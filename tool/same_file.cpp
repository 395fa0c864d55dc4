#include "same_file.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "retry.h"
#include "stream.h"

/*
 * Look at PATH: look::file, describing it in ST, look::none where it names
 * no file, look::failed (with errno) where it can't be looked at.  These
 * errors say there is no file to reach: nothing at the name, a file where
 * a folder should be, a loop of links, a name too long, a folder that may
 * not be searched; an open of the same path fails the same way and says
 * so itself.  Any other error (I/O, memory, a value too large for the
 * structure) is a file that couldn't be examined, never an answer.
 */
look
examine(const char *path, struct stat *st)
{
	if (retried([&] { return stat(path, st); }) == 0)
		return look::file;
	if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP ||
	    errno == ENAMETOOLONG || errno == EACCES)
		return look::none;
	return look::failed;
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

	if (retried([&] { return ioctl(fd, LOOP_GET_STATUS64, &info); }) != 0)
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
		if (examine(file, &st) != look::file ||
		    (asked && (st.st_dev != rec.dev || st.st_ino != rec.ino)))
			break;
		b = {st.st_dev, st.st_ino, st.st_mode};
		/* Only a loop device is opened: it has a record to ask for. */
		if (!S_ISBLK(st.st_mode) || (r = open_backing_name(&st)) < 0)
			break;
		close(r);
		level = retried([&] {
			return open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		});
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
 * Whether paths IN and OUT name the same file: answer::same, ::different
 * (where either names no file), or ::not_examined (with errno).  Asked
 * before either is opened, for the FIFO's sake; what the output's open
 * actually reaches is compared again once the input is open.
 */
answer
same_file(const char *in, const char *out)
{
	struct stat a, b;
	look found;

	if ((found = examine(in, &a)) == look::file)
		found = examine(out, &b);
	if (found == look::failed)
		return answer::not_examined;
	if (found == look::none)
		return answer::different;
	return same_stat(&a, &b) ? answer::same : answer::different;
}
