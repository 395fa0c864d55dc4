#include "cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "retry.h"
#include "say.h"

/* What a name in the output's folder holds. */
enum class holds : unsigned char {
	written, /* the file written, not a link to it */
	other,   /* something else, or nothing */
	unknown, /* can't be looked at (errno): whose it is is unknown */
};

bool
empty_file(int fd, const volatile sig_atomic_t *stop)
{
	return retried([&] { return ftruncate(fd, 0); }, stop) == 0;
}

static holds
holding(const struct written *w, const char *entry)
{
	struct stat st;

	if (retried(
	        [&] {
		        return fstatat(w->folder, entry, &st,
		                       AT_SYMLINK_NOFOLLOW);
	        },
	        w->stop) != 0)
		return errno == ENOENT ? holds::other : holds::unknown;
	return S_ISREG(st.st_mode) && st.st_dev == w->dev && st.st_ino == w->ino
	           ? holds::written
	           : holds::other;
}

/* Note CALL as failed, with errno, for the run to tell. */
static void
note(struct leftover *left, const char *call)
{
	const int room = sizeof left->failed / sizeof left->failed[0];

	if (left->count < room) {
		left->failed[left->count].call = call;
		left->failed[left->count++].err = errno;
	}
}

/* Name aside the run's base name with -N after it, the base alone for 0. */
static void
name_aside(struct written *w, unsigned int n)
{
	char digits[16];
	char *end = digits + sizeof digits;

	w->aside[w->base_len] = '\0';
	if (n == 0)
		return;
	*--end = '\0';
	const char *start = decimal(end, n);
	w->aside[w->base_len] = '-';
	memcpy(w->aside + w->base_len + 1, start,
	       static_cast<size_t>(digits + sizeof digits - start));
}

/*
 * Move the name aside, to a name of the run's own that nothing holds.
 * Return false, noting the call, if it can't be.  A file already at one (a
 * stale name of a pid reused, or anyone's) is passed over for the next; a
 * few in a row can't be chance, so after tries the move is given up.  NFS
 * refuses RENAME_NOREPLACE: there the move replaces what is at the run's
 * name, taken for a stale one of its own.
 */
static bool
move_aside(struct written *w, struct leftover *left)
{
	const unsigned int tries = 16;

	for (unsigned int n = 0;; n++) {
		name_aside(w, n);
		if (retried(
		        [&] {
			        return renameat2(w->folder, w->name, w->folder,
			                         w->aside, RENAME_NOREPLACE);
		        },
		        w->stop) == 0)
			return true;
		if (errno == EINVAL) {
			if (retried(
			        [&] {
				        return renameat(w->folder, w->name,
				                        w->folder, w->aside);
			        },
			        w->stop) == 0)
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

/* Put what is aside back at the name, never over a file that took it. */
static int
put_back(const struct written *w)
{
	return retried(
	    [&] {
		    return renameat2(w->folder, w->aside, w->folder, w->name,
		                     RENAME_NOREPLACE);
	    },
	    w->stop);
}

/*
 * Emptying through the descriptor reaches every name of the file: a hard
 * link, a symlink's target, /dev/stdout.  Only then does the name go, and
 * only when it is that very file, not a link to it: unlinking a symlink or
 * a /proc magic link would destroy something never written.  A name
 * checked and then removed could meanwhile have become another writer's
 * (an mv onto it), so it is moved aside first, where no one else looks,
 * and removed only once seen there to be the file written; anything else
 * goes back, never over a file that took the name meanwhile (by a link
 * where the file system takes no rename flags).  Where the move aside
 * fails, the emptied file stays at its name: nothing is removed by a name
 * only looked at.
 */
void
remove_written(struct written *w, struct leftover *left)
{
	holds held;

	*left = {};
	if (w->fd >= 0 && !empty_file(w->fd, w->stop))
		left->empty_errno = errno;
	held = holding(w, w->name);
	if (held == holds::unknown)
		note(left, "fstatat() failed");
	if (held != holds::written || !move_aside(w, left))
		return;
	held = holding(w, w->aside);
	if (held == holds::unknown)
		note(left, "fstatat() failed");
	if (held != holds::written) {
		/* Not ours, or not seen to be: back, or linked back. */
		if (put_back(w) == 0)
			return;
		if (errno != EINVAL) {
			note(left, "renameat2() failed");
			left->aside = true;
			return;
		}
		if (retried(
		        [&] {
			        return linkat(w->folder, w->aside, w->folder,
			                      w->name, 0);
		        },
		        w->stop) != 0) {
			note(left, "linkat() failed");
			left->aside = true;
			return;
		}
	}
	/* Ours, or linked back: its aside name goes. */
	if (retried([&] { return unlinkat(w->folder, w->aside, 0); },
	            w->stop) == 0)
		return;
	note(left, "unlinkat() failed");
	if (held == holds::written) {
		/* Left, ours is better found at its own name than at ours. */
		if (put_back(w) == 0)
			return;
		note(left, "renameat2() failed");
	}
	left->aside = true;
}

void
tell_leftover(const struct written *w, struct leftover *left)
{
	static const char left_prefix[] = "File left at ";
	int line_no = 0;

	if (left->empty_errno != 0 && line_no++ == left->told) {
		say_failed("ftruncate() failed", left->empty_errno);
		left->told = left->told + 1;
	}
	for (int i = 0; i < left->count; i++) {
		if (line_no++ != left->told)
			continue;
		say_failed(left->failed[i].call, left->failed[i].err);
		left->told = left->told + 1;
	}
	if (left->aside && line_no == left->told) {
		char line[sizeof left_prefix + 4096 + sizeof w->aside + 1];
		const size_t folder_len =
		    static_cast<size_t>(w->name - w->path);
		const size_t aside_len = strlen(w->aside);
		size_t len = sizeof left_prefix - 1;

		memcpy(line, left_prefix, len);
		if (folder_len < sizeof line - len - aside_len - 2) {
			memcpy(line + len, w->path, folder_len);
			len += folder_len;
		}
		memcpy(line + len, w->aside, aside_len);
		len += aside_len;
		line[len++] = '\n';
		line[len] = '\0';
		say(line);
		left->told = left->told + 1;
	}
}
