#include "sized_image.h"

/*
 * len % 16 == 0 -> 16 bytes of pad, otherwise 16 - len % 16: the pad is
 * never empty, so a loader can rely on at least one zero byte after the
 * payload.  The rule is for lengths of 0 or more: the sum is unsigned and
 * a negative length would wrap round to a tiny image (-1 gives 16, -32
 * gives 0), so the caller never passes one.
 */
uint64_t
padded_size(int64_t file_size)
{
	uint64_t len = static_cast<uint64_t>(file_size);
	uint8_t pad = static_cast<uint8_t>(16 - (len & 15));

	return len + pad + 16;
}

/*
 * Big-endian, whatever the host: the image is read back by a loader on a
 * machine we know nothing about.  Only the low 32 bits are kept.
 */
void
store_size_trailer(unsigned char *data, uint64_t data_size, int64_t value)
{
	uint32_t v = static_cast<uint32_t>(value);
	unsigned char *field = data + data_size - 4;

	field[0] = static_cast<unsigned char>(v >> 24);
	field[1] = static_cast<unsigned char>(v >> 16);
	field[2] = static_cast<unsigned char>(v >> 8);
	field[3] = static_cast<unsigned char>(v);
}
