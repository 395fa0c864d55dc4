#ifndef STREAM_H
#define STREAM_H

#include <cstdint>
#include <cstdio>

FILE *open_or_report(const char *path, const char *mode);
int64_t stream_length(FILE *stream);
bool same_file(FILE *stream, const char *path);

#endif
