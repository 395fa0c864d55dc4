/*
 * The stream helpers as tables: an open that fails reports once and a
 * folder is refused either way, the measure of a file past 2 and 4 GiB on
 * every host and of a pipe, each of the measure's seeks failed in turn
 * through a stream of its own, and the same-file check by path, hard link
 * and symlink.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tool/same_file.h"
#include "tool/stream.h"

namespace
{

using OpenOrReport = TempDir;
using StreamLength = TempDir;
using SameFile = TempDir;

TEST_F(OpenOrReport, MissingPathGivesNullAndOneReport)
{
	testing::internal::CaptureStderr();
	struct stat st;
	FILE *f = open_or_report((dir + "/missing").c_str(), "rb", &st);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(f, nullptr);
	EXPECT_EQ(err, "fopen() failed: No such file or directory\n");
}

TEST_F(OpenOrReport, DirectoryIsRefusedInEitherMode)
{
	for (const char *mode : {"rb", "wb"}) {
		struct stat st;
		testing::internal::CaptureStderr();
		FILE *f = open_or_report(dir.c_str(), mode, &st);
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(f, nullptr) << mode;
		EXPECT_EQ(err, "fopen() failed: Is a directory\n") << mode;
	}
}

TEST_F(OpenOrReport, SuccessIsSilentAndDescribesWhatOpened)
{
	std::string path = make("in", "abc");
	struct stat st, want;
	testing::internal::CaptureStderr();
	FILE *f = open_or_report(path.c_str(), "rb", &st);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	ASSERT_NE(f, nullptr);
	ASSERT_EQ(stat(path.c_str(), &want), 0);
	EXPECT_EQ(st.st_ino, want.st_ino);
	EXPECT_EQ(st.st_dev, want.st_dev);
	EXPECT_EQ(st.st_size, 3);
	fclose(f);
}

TEST_F(StreamLength, MeasuresAndLeavesThePositionAlone)
{
	struct {
		const char *content;
		int64_t len;
	} cases[] = {{"", 0}, {"x", 1}, {"0123456789abcdefg", 17}};

	for (const auto &c : cases) {
		FILE *f = fopen(make("f", c.content).c_str(), "rb");
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(stream_length(f), c.len) << c.content;
		char buf[32] = {};
		EXPECT_EQ(fread(buf, 1, sizeof buf, f), strlen(c.content));
		EXPECT_STREQ(buf, c.content);
		fclose(f);
	}
}

TEST_F(StreamLength, GivesTheEndPositionNotWhatIsLeft)
{
	FILE *f = fopen(make("f", "0123456789").c_str(), "rb");
	ASSERT_NE(f, nullptr);
	fseek(f, 4, SEEK_SET);
	EXPECT_EQ(stream_length(f), 10);
	EXPECT_EQ(getc(f), '4');
	fclose(f);
}

TEST_F(StreamLength, MeasuresPast2And4GiBOnEveryHost)
{
	/* Sparse: past 2^31 and 2^32, where a 32-bit offset would wrap. */
	for (int64_t len : {INT64_C(2147483653), INT64_C(4294967301)}) {
		std::string path = make("sparse", "");
		ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(len)), 0);
		FILE *f = fopen(path.c_str(), "rb");
		ASSERT_NE(f, nullptr) << len;
		EXPECT_EQ(stream_length(f), len);
		EXPECT_EQ(ftello(f), 0);
		fclose(f);
	}
}

TEST_F(StreamLength, PipeGivesMinusOne)
{
	FILE *f = popen("echo hello", "r");
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(stream_length(f), -1);
	char buf[16] = {};
	EXPECT_EQ(fread(buf, 1, sizeof buf, f), 6u);
	EXPECT_STREQ(buf, "hello\n");
	pclose(f);
}

/*
 * A stream over a string whose seek fails at the calls named in fail (the
 * first seek is call 1), so each way measuring can go wrong is reached
 * without a file system that refuses seeks.
 */
struct Seeky {
	std::string content;
	off64_t pos = 0;
	int calls = 0;
	std::vector<int> fail;
};

ssize_t
seeky_read(void *cookie, char *buf, size_t size)
{
	auto *s = static_cast<Seeky *>(cookie);
	size_t n =
	    std::min(size, s->content.size() - static_cast<size_t>(s->pos));
	memcpy(buf, s->content.data() + s->pos, n);
	s->pos += static_cast<off64_t>(n);
	return static_cast<ssize_t>(n);
}

int
seeky_seek(void *cookie, off64_t *offset, int whence)
{
	auto *s = static_cast<Seeky *>(cookie);
	if (std::find(s->fail.begin(), s->fail.end(), ++s->calls) !=
	    s->fail.end()) {
		errno = EIO;
		return -1;
	}
	off64_t base = whence == SEEK_SET ? 0
	               : whence == SEEK_CUR
	                   ? s->pos
	                   : static_cast<off64_t>(s->content.size());
	s->pos = *offset = base + *offset;
	return 0;
}

TEST(StreamLengthSeeks, AFailedSeekNeverLeavesTheStreamElsewhere)
{
	/*
	 * A clean measure seeks four times: where am I, to the end, where is
	 * that, back.  Failing the first means no length and no move; the
	 * stream may have moved after any later one, so the way back failing
	 * must be reported.
	 */
	struct {
		std::vector<int> fail;
		int64_t want;
	} cases[] = {
	    {{}, 10},         {{1}, no_length},     {{2}, no_length},
	    {{3}, no_length}, {{4}, lost_position}, {{2, 3}, lost_position},
	};
	for (const auto &c : cases) {
		const int at = c.fail.empty() ? 0 : c.fail.back();
		Seeky s{"0123456789", 0, 0, c.fail};
		FILE *f = fopencookie(
		    &s, "r", {seeky_read, nullptr, seeky_seek, nullptr});
		ASSERT_NE(f, nullptr);
		errno = 0;
		int64_t got = stream_length(f);
		EXPECT_EQ(got, c.want) << "failing seek " << at;
		if (c.fail.empty()) {
			EXPECT_EQ(s.calls, 4);
		}
		if (got == lost_position) {
			EXPECT_EQ(errno, EIO) << "failing seek " << at;
		} else {
			EXPECT_EQ(getc(f), '0') << "failing seek " << at;
		}
		fclose(f);
	}
}

TEST_F(SameFile, MatchesByPathLinkAndSymlinkOnly)
{
	std::string in = make("in", "abc");
	std::string loop = dir + "/loop";
	ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
	std::string other = make("other", "abc");
	std::string hard = dir + "/hard", soft = dir + "/soft",
	            fifo = dir + "/fifo";
	ASSERT_EQ(link(in.c_str(), hard.c_str()), 0);
	ASSERT_EQ(symlink(in.c_str(), soft.c_str()), 0);
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

	/* A path that names no file is no match, and its open says why. */
	struct {
		std::string in, out;
		answer want;
	} cases[] = {
	    {in, in, answer::same},
	    {in, hard, answer::same},
	    {in, soft, answer::same},
	    {soft, in, answer::same},
	    {fifo, fifo, answer::same},
	    {in, other, answer::different},
	    {in, dir + "/missing", answer::different},
	    {dir + "/missing", in, answer::different},
	    {in, in + "/under_a_file", answer::different},
	    {in, loop, answer::different},
	    {in, dir + "/" + std::string(300, 'x'), answer::different},
	    {"/dev/null", "/dev/null", answer::different},
	};
	for (const auto &c : cases)
		EXPECT_EQ(same_file(c.in.c_str(), c.out.c_str()), c.want)
		    << c.in << " and " << c.out;
}
} // namespace
