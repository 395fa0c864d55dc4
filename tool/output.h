#ifndef OUTPUT_H
#define OUTPUT_H

#include <sys/stat.h>

#include <cstdio>

/*
 * The output's life, from its open to its close.  From the moment it is
 * emptied until it is closed, a run that fails or is killed must leave no
 * partial image under any name, nor the emptied file, or say so; until it
 * is emptied, nothing of it is lost and nothing is blocked, so a signal
 * ends the run at once.  Each call reports its own failure; a failed
 * write or close is reported by report_output_failure().
 */

/*
 * Open PATH as the output, not INPUT (described by IN), guarded and
 * emptied.  Return the stream, or nullptr, having said why.
 */
FILE *open_output(const char *path, FILE *input, const struct stat *in);

/*
 * Close STREAM.  Return nullptr if successful, else the name of the close
 * that failed ("fclose() failed"), setting errno.
 */
const char *close_output(FILE *stream);

/*
 * After the output's CALL failed with ERR: clean up, then say so, and what
 * the cleanup left.
 */
void report_output_failure(const char *call, int err);

#endif
