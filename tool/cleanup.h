#ifndef CLEANUP_H
#define CLEANUP_H

#include <sys/types.h>

#include <csignal>
#include <cstddef>

/*
 * The cleanup of a failed run: everything here is async-signal-safe, as a
 * signal handler runs it.  It empties the file written and removes its
 * name, and says what it could not do.
 */

/* The file a run writes, as its cleanup needs it. */
struct written {
	int fd;     /* our own descriptor of it, which outlives fclose() */
	int folder; /* the folder it was opened in, held open */
	const char *name; /* its name in folder */
	const char *path; /* as given; up to name, the folder as named */
	char aside[64];   /* the run's own name in folder, to remove it at */
	size_t base_len;  /* aside's length without a -n suffix */
	dev_t dev;        /* the file opened, by device */
	ino_t ino;        /* and inode */
	/* Once set, a call a stop interrupts is not made again. */
	const volatile sig_atomic_t *stop;
};

/* What a cleanup left. */
struct leftover {
	int empty_errno; /* the emptying's errno if it failed, else 0 */
	int count;       /* how many of failed hold a call */
	struct {
		const char *call; /* "name() failed" */
		int err;          /* its errno */
	} failed[3];              /* calls that left a file named, in order */
	bool aside;               /* a file is left at the run's own name */
	/* How many of the lines that tell this are written already. */
	volatile sig_atomic_t told;
};

/* Empty FD.  Return false, with errno, if it can't be. */
bool empty_file(int fd, const volatile sig_atomic_t *stop);

/*
 * Empty W's file, then remove the name it was written at if that name
 * still holds it, describing in LEFT what is left where it should not be.
 */
void remove_written(struct written *w, struct leftover *left);

/*
 * Write the lines that tell what LEFT says W's cleanup left and that are
 * not told yet: a failed emptying, each failed call, then where a file is
 * left at the run's own name.
 */
void tell_leftover(const struct written *w, struct leftover *left);

#endif
