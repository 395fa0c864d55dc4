#ifndef STREAM_H
#define STREAM_H

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

/* What stream_length() gives instead of a length. */
const int64_t no_length = -1;     /* a pipe or terminal: read from here */
const int64_t lost_position = -2; /* moved and can't go back; see errno */

const char same_file_refusal[] = "Input and output are the same file\n";

/* What examine() and same_file() give when they can't tell; see errno. */
const int not_examined = -1;

bool keep_standard_descriptors(void);
bool examine_stream(int fd, struct stat *st);
FILE *open_or_report(const char *path, const char *mode, struct stat *st);
int64_t stream_length(FILE *stream);
int examine(const char *path, struct stat *st);
bool same_stat(const struct stat *in, const struct stat *out);
bool same_stream(int in_fd, const struct stat *in, int out_fd,
                 const struct stat *out);
int same_file(const char *in, const char *out);

#endif
