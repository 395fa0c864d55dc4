#ifndef OUTPUT_H
#define OUTPUT_H

#include <sys/stat.h>

#include <cstdio>

/*
 * The output's life, from its open to its close.  From the moment it is
 * emptied until it is closed, a run that fails or is killed must leave no
 * partial image under any name, nor the emptied file, or say so; until it
 * is emptied, nothing of it is lost and nothing is blocked, so a signal
 * ends the run at once.  Each call reports its own failure;
 * discard_output() gives the cleanup's, for the caller to report.
 */

/*
 * What a cleanup left: the errno of an emptying that failed, which leaves
 * part of the image wherever the file is named, the calls that failed
 * leaving a file named where it should not be, in the order they failed,
 * and whether a file, ours or another writer's, is left at the run's own
 * name in the output's folder.
 */
struct leftover {
	int emptied;
	int count;
	struct {
		const char *call;
		int err;
	} failed[3];
	bool aside;
};

FILE *open_output(const char *path, FILE *input, const struct stat *in);
void discard_output(struct leftover *left);
void tell_leftover(const struct leftover *left);
const char *close_output(FILE *stream);

#endif
