#ifndef OUTPUT_H
#define OUTPUT_H

#include <sys/stat.h>

#include <cstdio>

/*
 * The output's life, from its open to its close.  From the moment it is
 * emptied until it is closed, a run that fails or is killed must leave no
 * partial image under any name, or say so; until it is emptied, nothing
 * of it is lost.  Each call reports its own failure.
 */
FILE *open_output(const char *path, FILE *input, const struct stat *in);
int discard_output(void);
bool close_output(FILE *stream);

#endif
