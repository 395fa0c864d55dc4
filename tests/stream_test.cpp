/*
 * Checks open_or_report, stream_length and same_file against real files, pipes and devices,
 * looking at both the result and what the call leaves behind: text on standard error, or the
 * stream's position. Tests that need files share one fixture, which makes a fresh directory before
 * each test and removes it afterwards; its aliases only give each function a suite name of its
 * own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tool/stream.h"

namespace
{

struct TempDir : testing::Test {
	std::string dir;

	void SetUp() override
	{
		char tmpl[] = "/tmp/stream_test.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}
	void TearDown() override
	{
		std::string cmd = "rm -rf '" + dir + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}
	std::string make(const char *name, const std::string &content)
	{
		// An existing file of that name is truncated, so a test may reuse one name for several
		// contents. The file is closed before its path is returned, so the content can be read at
		// once.
		std::string path = dir + "/" + name;
		FILE *f = fopen(path.c_str(), "wb");
		EXPECT_NE(f, nullptr);
		fwrite(content.data(), 1, content.size(), f);
		fclose(f);
		return path;
	}
};

using OpenOrReport = TempDir;
using StreamLength = TempDir;
using SameFile = TempDir;

TEST_F(OpenOrReport, MissingPathGivesNullAndOneReport)
{
	testing::internal::CaptureStderr();
	FILE *f = open_or_report((dir + "/missing").c_str(), "rb");
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(f, nullptr);
	EXPECT_EQ(err, "fopen() failed: No such file or directory\n");
}

TEST_F(OpenOrReport, DirectoryIsRefusedInEitherMode)
{
	// On Linux fopen() itself refuses a directory for "wb" but opens one for "rb", so the read
	// case needs a check beyond fopen(), with the same message.
	for (const char *mode : {"rb", "wb"}) {
		testing::internal::CaptureStderr();
		FILE *f = open_or_report(dir.c_str(), mode);
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(f, nullptr) << mode;
		EXPECT_EQ(err, "fopen() failed: Is a directory\n") << mode;
	}
}

TEST_F(OpenOrReport, SuccessIsSilent)
{
	std::string path = make("in", "abc");
	testing::internal::CaptureStderr();
	FILE *f = open_or_report(path.c_str(), "rb");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	ASSERT_NE(f, nullptr);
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
		// Reading the whole content back shows the position is still 0 after the measuring. The
		// zeroed buffer is longer than the longest case, 17 bytes, so it stays terminated.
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
	// 10 is the end position, where the bytes left would be 6; getc() then gives '4', so the
	// offset was put back.
	EXPECT_EQ(stream_length(f), 10);
	EXPECT_EQ(getc(f), '4');
	fclose(f);
}

TEST_F(StreamLength, PipeGivesMinusOne)
{
	FILE *f = popen("echo hello", "r");
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(stream_length(f), -1);
	char buf[16] = {};
	// The failed measuring must not consume anything: all 6 bytes of "hello\n" are still there.
	EXPECT_EQ(fread(buf, 1, sizeof buf, f), 6u);
	EXPECT_STREQ(buf, "hello\n");
	pclose(f);
}

TEST_F(SameFile, MatchesByPathLinkAndSymlinkOnly)
{
	std::string in = make("in", "abc");
	// Same bytes as in, so a comparison by content would wrongly match.
	std::string other = make("other", "abc");
	ASSERT_EQ(link(in.c_str(), (dir + "/hard").c_str()), 0);
	ASSERT_EQ(symlink(in.c_str(), (dir + "/soft").c_str()), 0);
	FILE *f = fopen(in.c_str(), "rb");
	ASSERT_NE(f, nullptr);

	EXPECT_TRUE(same_file(f, in.c_str()));
	EXPECT_TRUE(same_file(f, (dir + "/hard").c_str()));
	EXPECT_TRUE(same_file(f, (dir + "/soft").c_str()));
	EXPECT_FALSE(same_file(f, other.c_str()));
	EXPECT_FALSE(same_file(f, (dir + "/missing").c_str()));
	fclose(f);
}

TEST(SameFileDevice, ADeviceNamedTwiceIsNotTheSameFile)
{
	FILE *f = fopen("/dev/null", "rb");
	ASSERT_NE(f, nullptr);
	// Both sides are the same device node, so matching device and inode numbers can't be enough
	// for a true result.
	EXPECT_FALSE(same_file(f, "/dev/null"));
	fclose(f);
}

} // namespace
