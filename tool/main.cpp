#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "cleanup.h"
#include "image/sized_image.h"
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
 * Lengths are 64-bit on every host; memory is not.  A 32-bit host can't
 * address an image of 4 GiB, and a length cut down to fit would build a
 * short image and call it whole.
 */
static bool
addressable(uint64_t size)
{
	return size <= std::numeric_limits<size_t>::max();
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
 * The payload is what the input yields up to its end, whatever it measured:
 * a /proc file measures 0, a pipe can't be measured, a file may grow or
 * shrink under us.  The measured length sizes the buffer and the one read
 * of an ordinary file; a byte past it means reading on, doubling the room.
 * data always holds padded_size(room) bytes, so any payload that fits the
 * room leaves space for its pad and trailer.  From here on file_size is
 * the length that was read, which is what the image holds.
 */
static bool
read_payload(void)
{
	uint64_t room = static_cast<uint64_t>(file_size);
	uint64_t len = 0;

	for (;;) {
		len += fread(data + len, 1, static_cast<size_t>(room - len),
		             infile);
		if (len < room)
			break;
		const int c = getc(infile);
		if (c == EOF)
			break;
		room = room < first_room ? first_room : room * 2;
		const uint64_t size = padded_size(static_cast<int64_t>(room));
		unsigned char *grown;
		if (!addressable(size) ||
		    (grown = static_cast<unsigned char *>(realloc(
		         data, static_cast<size_t>(size)))) == nullptr) {
			fputs(no_memory, stderr);
			return false;
		}
		data = grown;
		prefer_huge_pages(data, static_cast<size_t>(size));
		data[len++] = static_cast<unsigned char>(c);
	}
	if (ferror(infile)) {
		perror("fread() failed");
		return false;
	}
	file_size = static_cast<int64_t>(len);
	data_size = padded_size(file_size);
	/* realloc() leaves the new room unzeroed. */
	memset(data + len, 0, static_cast<size_t>(data_size - len));
	return true;
}

int
main(int argc, char *argv[])
{
	if (argc < 4) {
		fputs(usage, stderr);
		return 1;
	}
	if (!keep_standard_descriptors())
		return 1;
	/*
	 * Opening the output would empty the input before it is read, and
	 * opening one FIFO for both would wait for ever.
	 */
	if (same_file(argv[1], argv[2])) {
		fputs("Input and output are the same file\n", stderr);
		return 1;
	}
	if ((infile = open_or_report(argv[1], "rb")) == nullptr)
		return 1;
	hold_signals(argv[2]);
	if ((outfile = open_or_report(argv[2], "wb")) == nullptr)
		return 1;
	if (!guard_output(outfile, argv[2]))
		return 1;
	/*
	 * Unbuffered, the image goes to the kernel in one write (more only
	 * past its 2 GiB limit for a single write), not in whole blocks with
	 * the tail, trailer and all, left for fclose().
	 */
	setvbuf(outfile, nullptr, _IONBF, 0);

	if ((file_size = stream_length(infile)) == lost_position) {
		perror("fseek() failed");
		return 1;
	}
	if (file_size < 0)
		file_size = 0;
	data_size = padded_size(file_size);
	if (!addressable(data_size) ||
	    (data = static_cast<unsigned char *>(
	         calloc(1, static_cast<size_t>(data_size)))) == nullptr) {
		fputs(no_memory, stderr);
		return 1;
	}
	prefer_huge_pages(data, static_cast<size_t>(data_size));
	if (!read_payload())
		return 1;
	store_size_trailer(data, data_size, strtoll(argv[3], nullptr, 10));

	/* A write can succeed and the close still fail: check both. */
	if (fwrite(data, 1, static_cast<size_t>(data_size), outfile) !=
	        data_size ||
	    ferror(outfile)) {
		perror("fwrite() failed");
		discard_output();
		return 1;
	}
	free(data);
	fclose(infile);
	if (fclose(outfile) != 0) {
		perror("fclose() failed");
		discard_output();
		return 1;
	}
	release_output();
	return 0;
}
