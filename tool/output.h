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
 * discard_output() gives the emptying's errno and sets *kept to the
 * removal's, for the caller to report.
 */
FILE *open_output(const char *path, FILE *input, const struct stat *in);
int discard_output(int *kept);
const char *close_output(FILE *stream);

#endif
