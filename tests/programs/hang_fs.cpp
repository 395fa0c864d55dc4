/*
 * hang_fs HOLD MARK MOUNTPOINT [OPERATION [hung]]: a file system of one
 * file, out, holding "old", that hangs as a stuck server does: once out is
 * open, a look at it (getattr, which fstat() asks for), or with OPERATION
 * "truncate" its emptying, or "rename" a move of it (which then fails as
 * in a folder that refuses renames), waits for as long as the file HOLD
 * exists, after creating the file MARK to say it waits.  As a
 * well-behaved server it gives the wait up when the caller is
 * interrupted, by a signal it doesn't block; "hung" makes it a server
 * that has hung, which never does.  Runs in the foreground, its requests
 * on threads of their own, until unmounted.
 */
#define FUSE_USE_VERSION 31

#include <fuse.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

static const char *hold;
static const char *mark;
static const char *held_op = "getattr";
static bool hung;
static std::string content = "old";
static int opened;

/*
 * Whether the caller has a signal pending that it doesn't block, as the
 * kernel tells a server by an interrupt: read from its status, so that
 * no libfuse's handling of interrupts decides it.
 */
static bool
caller_interrupted(void)
{
	char path[64], line[256];
	unsigned long long pending = 0, blocked = 0, mask;
	FILE *status;

	snprintf(path, sizeof path, "/proc/%d/status",
	         static_cast<int>(fuse_get_context()->pid));
	if ((status = fopen(path, "r")) == nullptr)
		return true;
	while (fgets(line, sizeof line, status) != nullptr) {
		if (sscanf(line, "SigPnd: %llx", &mask) == 1 ||
		    sscanf(line, "ShdPnd: %llx", &mask) == 1)
			pending |= mask;
		else if (sscanf(line, "SigBlk: %llx", &mask) == 1)
			blocked = mask;
	}
	fclose(status);
	return (pending & ~blocked) != 0;
}

/*
 * When op is the operation to hang and out is open, waits while HOLD
 * exists, MARK made to say so: 0 once HOLD goes (or at once for another
 * operation), -EINTR when the caller is interrupted first, unless hung.
 */
static int
hang(const char *op)
{
	if (strcmp(op, held_op) != 0 || opened == 0 || access(hold, F_OK) != 0)
		return 0;
	close(creat(mark, 0644));
	while (access(hold, F_OK) == 0)
		if (!hung && (fuse_interrupted() || caller_interrupted()))
			return -EINTR;
		else
			usleep(10000);
	return 0;
}

static void *
init(struct fuse_conn_info *, struct fuse_config *cfg)
{
	/* Every look reaches us: nothing is answered from the kernel's cache.
	 */
	cfg->attr_timeout = 0;
	cfg->entry_timeout = 0;
	cfg->negative_timeout = 0;
	return nullptr;
}

static int
getattr(const char *path, struct stat *st, struct fuse_file_info *)
{
	memset(st, 0, sizeof *st);
	if (strcmp(path, "/") == 0) {
		st->st_mode = S_IFDIR | 0755;
		st->st_nlink = 2;
		return 0;
	}
	if (strcmp(path, "/out") != 0)
		return -ENOENT;
	if (hang("getattr") != 0)
		return -EINTR;
	st->st_mode = S_IFREG | 0644;
	st->st_nlink = 1;
	st->st_size = static_cast<off_t>(content.size());
	return 0;
}

static int
open_file(const char *path, struct fuse_file_info *)
{
	if (strcmp(path, "/out") != 0)
		return -ENOENT;
	opened++;
	return 0;
}

static int
release(const char *, struct fuse_file_info *)
{
	opened--;
	return 0;
}

static int
read_file(const char *, char *buf, size_t size, off_t off,
          struct fuse_file_info *)
{
	if (off >= static_cast<off_t>(content.size()))
		return 0;
	const size_t n =
	    std::min(size, content.size() - static_cast<size_t>(off));
	memcpy(buf, content.data() + off, n);
	return static_cast<int>(n);
}

static int
write_file(const char *, const char *buf, size_t size, off_t off,
           struct fuse_file_info *)
{
	if (content.size() < static_cast<size_t>(off) + size)
		content.resize(static_cast<size_t>(off) + size);
	memcpy(&content[static_cast<size_t>(off)], buf, size);
	return static_cast<int>(size);
}

static int
truncate_file(const char *, off_t size, struct fuse_file_info *)
{
	if (hang("truncate") != 0)
		return -EINTR;
	content.resize(static_cast<size_t>(size));
	return 0;
}

static int
rename_file(const char *, const char *, unsigned int)
{
	if (hang("rename") != 0)
		return -EINTR;
	return -EPERM;
}

int
main(int argc, char *argv[])
{
	struct fuse_operations ops = {};

	if (argc < 4 || argc > 6 ||
	    (argc == 6 && strcmp(argv[5], "hung") != 0)) {
		fputs(
		    "usage: hang_fs HOLD MARK MOUNTPOINT [OPERATION [hung]]\n",
		    stderr);
		return 2;
	}
	hold = argv[1];
	mark = argv[2];
	if (argc >= 5)
		held_op = argv[4];
	hung = argc == 6;
	ops.init = init;
	ops.getattr = getattr;
	ops.open = open_file;
	ops.release = release;
	ops.read = read_file;
	ops.write = write_file;
	ops.truncate = truncate_file;
	ops.rename = rename_file;
	/* Threads of its own, one free to read the kernel's interrupt. */
	char *args[] = {argv[0], const_cast<char *>("-f"), argv[3], nullptr};
	return fuse_main(3, args, &ops, nullptr);
}
