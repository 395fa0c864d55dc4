#ifndef SAME_FILE_H
#define SAME_FILE_H

#include <sys/stat.h>

/*
 * Whether the input and the output are one file: by their paths before
 * either is opened, and by what the two opens reached, down stacks of
 * loop devices.
 */

const char same_file_refusal[] = "Input and output are the same file\n";

/* What a look at a path found. */
enum class look : unsigned char { file, none, failed };

/* What same_file() answers. */
enum class answer : unsigned char { same, different, not_examined };

look examine(const char *path, struct stat *st);

/*
 * Whether IN and OUT describe one file whose open as the output would
 * lose the input: a regular file, a FIFO or a pipe.
 */
bool same_stat(const struct stat *in, const struct stat *out);

/*
 * Whether descriptors IN_FD and OUT_FD, described by IN and OUT, reach the
 * same file, directly or through loop devices.
 */
bool same_stream(int in_fd, const struct stat *in, int out_fd,
                 const struct stat *out);

answer same_file(const char *in, const char *out);

#endif
