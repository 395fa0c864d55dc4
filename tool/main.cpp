#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/sized_image.h"
#include "output.h"
#include "same_file.h"
#include "say.h"
#include "stream.h"

static FILE *infile;
static FILE *outfile;
static int64_t file_size;
static uint64_t data_size;
static unsigned char *data;

/* A stream with no length to measure starts with this much room. */
static const uint64_t first_room = uint64_t{64} * 1024;
static const uint64_t huge_page = uint64_t{2} * 1024 * 1024;

static const char usage[] =
    "Tailstamp\nUsage: [infile] [outfile] [uncompressed size]\n";
static const char no_memory[] = "Failed to allocate data buffer\n";

/*
 * Lengths are 64-bit on every host; memory is not.  malloc() gives no
 * block over PTRDIFF_MAX, 2 GiB - 1 on a 32-bit host, and a length cut
 * down to fit would build a short image and call it whole.  largest_room
 * is the longest payload whose image still fits in that block.
 */
static const uint64_t largest_block = PTRDIFF_MAX;
static const uint64_t largest_room = (largest_block / 16 - 2) * 16 + 15;

static bool
addressable(uint64_t size)
{
	return size <= largest_block;
}

/*
 * Most of a large run is the kernel faulting in and zeroing the buffer a
 * small page at a time; asking for huge pages cuts that to one fault per
 * 2 MiB.  The advice covers whole pages of the block and nothing past
 * them, so when realloc() grows a large block it moves the mapping
 * (mremap) rather than copying the bytes.  Only a hint: a kernel without
 * transparent huge pages just says no.
 */
static void
prefer_huge_pages(unsigned char *p, size_t size)
{
	const uintptr_t page = 4096;
	const uintptr_t lead = reinterpret_cast<uintptr_t>(p) & (page - 1);

	if (size >= huge_page)
		madvise(p - lead, (lead + size + page - 1) & ~(page - 1),
		        MADV_HUGEPAGE);
}

/*
 * Doubles the room, but never past largest_room.  Where the whole step
 * can't be had, a shorter one may: a 32-bit address space is split by the
 * program and its libraries, and a block of 1 GiB can often grow in place
 * by half again when no 2 GiB stretch is free to move it to.
 */
static bool
grow(uint64_t *room)
{
	uint64_t step = *room < first_room
	                    ? first_room
	                    : std::min(*room, largest_room - *room);

	for (;;) {
		const uint64_t size =
		    padded_size(static_cast<int64_t>(*room + step));
		void *grown = realloc(data, static_cast<size_t>(size));
		if (grown != nullptr) {
			data = static_cast<unsigned char *>(grown);
			*room += step;
			prefer_huge_pages(data, static_cast<size_t>(size));
			return true;
		}
		if (step <= first_room)
			return false;
		step /= 2;
	}
}

/*
 * A read or write that a stop interrupted (examine_stream()) is made
 * again: true when the stream's error was EINTR, which is then cleared.
 * What went through before it stays: stdio counts it.
 */
static bool
interrupted(FILE *stream)
{
	if (!ferror(stream) || errno != EINTR)
		return false;
	clearerr(stream);
	return true;
}

/*
 * The payload is what the input yields up to its end, whatever it measured:
 * a /proc file measures 0, a pipe can't be measured, a file may grow or
 * shrink under us.  The measured length sizes the buffer and the one read
 * of an ordinary file; a byte past it means reading on, growing the room
 * (grow()).  data always holds padded_size(room) bytes, so any payload that
 * fits the room leaves space for its pad and trailer.  From here on file_size
 * is the length that was read, which is what the image holds.
 */
static bool
read_payload(void)
{
	uint64_t room = static_cast<uint64_t>(file_size);
	uint64_t len = 0;

	for (;;) {
		len += fread(data + len, 1, static_cast<size_t>(room - len),
		             infile);
		if (len < room) {
			if (!interrupted(infile))
				break;
			continue;
		}
		const int c = getc(infile);
		if (c == EOF) {
			if (!interrupted(infile))
				break;
			continue;
		}
		if (room >= largest_room || !grow(&room)) {
			say(no_memory);
			return false;
		}
		data[len++] = static_cast<unsigned char>(c);
	}
	if (ferror(infile)) {
		say_failed("fread() failed", errno);
		return false;
	}
	file_size = static_cast<int64_t>(len);
	data_size = padded_size(file_size);
	/* realloc() leaves the new room unzeroed. */
	memset(data + len, 0, static_cast<size_t>(data_size - len));
	return true;
}

/* The image in one write, or more only where a stop interrupts one. */
static bool
write_image(void)
{
	uint64_t done = 0;

	while (done < data_size) {
		done += fwrite(data + done, 1,
		               static_cast<size_t>(data_size - done), outfile);
		if (done < data_size && !interrupted(outfile))
			return false;
	}
	return !ferror(outfile);
}

int
main(int argc, char *argv[])
{
	struct stat input;
	const char *call;

	if (argc < 4) {
		say(usage);
		return 1;
	}
	if (!keep_standard_descriptors())
		return 1;
	/*
	 * Opening one FIFO for both would wait for ever, before either open
	 * could look at what the other reached.
	 */
	switch (same_file(argv[1], argv[2])) {
	case answer::same:
		say(same_file_refusal);
		return 1;
	case answer::not_examined:
		say_failed("stat() failed", errno);
		return 1;
	case answer::different:
		break;
	}
	if ((infile = open_or_report(argv[1], "rb", &input)) == nullptr)
		return 1;
	if ((outfile = open_output(argv[2], infile, &input)) == nullptr)
		return 1;

	if ((file_size = stream_length(infile)) == lost_position) {
		say_failed("fseek() failed", errno);
		return 1;
	}
	if (file_size < 0)
		file_size = 0;
	data_size = padded_size(file_size);
	if (!addressable(data_size) ||
	    (data = static_cast<unsigned char *>(
	         calloc(1, static_cast<size_t>(data_size)))) == nullptr) {
		say(no_memory);
		return 1;
	}
	prefer_huge_pages(data, static_cast<size_t>(data_size));
	if (!read_payload())
		return 1;
	store_size_trailer(data, data_size, strtoll(argv[3], nullptr, 10));

	/* A write can succeed and the close still fail: check both. */
	if (!write_image()) {
		report_output_failure("fwrite() failed", errno);
		return 1;
	}
	free(data);
	fclose(infile);
	if ((call = close_output(outfile)) != nullptr) {
		report_output_failure(call, errno);
		return 1;
	}
	return 0;
}
