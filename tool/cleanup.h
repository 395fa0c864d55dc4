#ifndef CLEANUP_H
#define CLEANUP_H

#include <cstdio>

/*
 * From the moment the output is opened until it is closed, a run that
 * fails or is killed must leave no partial image under any name.
 */
bool hold_signals(const char *path);
bool guard_output(FILE *stream, const char *path);
void discard_output(void);
bool close_output(FILE *stream);

#endif
