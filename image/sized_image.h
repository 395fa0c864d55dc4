#ifndef SIZED_IMAGE_H
#define SIZED_IMAGE_H

#include <cstdint>

/*
 * A sized image is the payload, 1 to 16 zero bytes up to a 16-byte
 * boundary, then a 16-byte trailer whose last four bytes hold the
 * uncompressed size, big-endian.
 */
uint64_t padded_size(int64_t file_size);
void store_size_trailer(unsigned char *data, uint64_t data_size, int64_t value);

#endif
