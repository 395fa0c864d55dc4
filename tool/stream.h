#ifndef STREAM_H
#define STREAM_H

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

/* The streams of a run: its standard descriptors, the input's open and
 * its measure. */

/* What stream_length() gives instead of a length. */
const int64_t no_length = -1;     /* a pipe or terminal: read from here */
const int64_t lost_position = -2; /* moved and can't go back; see errno */

/*
 * Hold each of descriptors 0, 1 and 2 that is closed.  Return false,
 * having said why, when one can't be.
 */
bool keep_standard_descriptors(void);

/* Describe open descriptor FD in ST.  Return false, with errno, if not. */
bool examine_stream(int fd, struct stat *st);

/*
 * Open PATH in MODE, describing what opened in ST.  Return the stream, or
 * nullptr, having said why.
 */
FILE *open_or_report(const char *path, const char *mode, struct stat *st);

/* Measure STREAM: its end position, no_length or lost_position. */
int64_t stream_length(FILE *stream);

#endif
