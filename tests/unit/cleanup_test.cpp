/*
 * The cleanup of a failed run in a folder of its own: every name of the
 * file written shows 0 bytes and its own name goes, what is not the file
 * written is left at the name, a name aside already taken is passed over,
 * and each line it owes is told once, from where it got to.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "temp_dir.h"
#include "tool/cleanup.h"

namespace
{

/*
 * A file of the folder written and opened as the tool opens its output:
 * its own descriptor, its folder held by one, the run's name for it aside.
 */
struct Cleanup : TempDir {
	struct written w = {};
	std::string path;

	void write_file(const char *name, const std::string &content)
	{
		path = make(name, content);
		struct stat st;
		ASSERT_EQ(stat(path.c_str(), &st), 0);
		w.fd = open(path.c_str(), O_WRONLY);
		w.folder = open(dir.c_str(), O_PATH | O_DIRECTORY);
		ASSERT_GE(w.fd, 0);
		ASSERT_GE(w.folder, 0);
		w.path = path.c_str();
		w.name = w.path + dir.size() + 1;
		w.dev = st.st_dev;
		w.ino = st.st_ino;
		w.base_len = static_cast<size_t>(
		    snprintf(w.aside, sizeof w.aside, ".aside"));
	}
	void TearDown() override
	{
		close(w.fd);
		close(w.folder);
		TempDir::TearDown();
	}
	off_t size_of(const std::string &name)
	{
		struct stat st;
		if (lstat((dir + "/" + name).c_str(), &st) != 0)
			return -1;
		return st.st_size;
	}
	std::string read(const std::string &name)
	{
		std::string s;
		FILE *f = fopen((dir + "/" + name).c_str(), "rb");
		if (f == nullptr)
			return "(none)";
		for (int c; (c = getc(f)) != EOF;)
			s += static_cast<char>(c);
		fclose(f);
		return s;
	}
};

TEST_F(Cleanup, RemovesTheNameAndEmptiesEveryOther)
{
	write_file("out", "image");
	ASSERT_EQ(link(path.c_str(), (dir + "/other").c_str()), 0);
	struct leftover left;
	remove_written(&w, &left);
	EXPECT_EQ(size_of("out"), -1);
	EXPECT_EQ(size_of("other"), 0);
	EXPECT_EQ(size_of(".aside"), -1);
	EXPECT_EQ(left.empty_errno, 0);
	EXPECT_EQ(left.count, 0);
	EXPECT_FALSE(left.aside);
}

TEST_F(Cleanup, LeavesWhatIsNotTheFileWrittenAtTheName)
{
	/* the name a symlink to the file, then another's file moved onto it */
	write_file("out", "image");
	ASSERT_EQ(rename(path.c_str(), (dir + "/moved").c_str()), 0);
	for (const char *kind : {"symlink", "file"}) {
		unlink(path.c_str());
		if (strcmp(kind, "symlink") == 0)
			ASSERT_EQ(symlink("moved", path.c_str()), 0);
		else
			make("out", "theirs");
		struct leftover left;
		remove_written(&w, &left);
		EXPECT_EQ(left.count, 0) << kind;
		EXPECT_FALSE(left.aside) << kind;
		EXPECT_EQ(size_of(".aside"), -1) << kind;
		EXPECT_EQ(size_of("moved"), 0) << kind;
	}
	EXPECT_EQ(read("out"), "theirs");
}

TEST_F(Cleanup, PassesOverAnAsideNameAlreadyTaken)
{
	write_file("out", "image");
	make(".aside", "someone's");
	struct leftover left;
	remove_written(&w, &left);
	EXPECT_EQ(size_of("out"), -1);
	EXPECT_EQ(read(".aside"), "someone's");
	EXPECT_EQ(size_of(".aside-1"), -1);
	EXPECT_EQ(left.count, 0);
}

TEST_F(Cleanup, TellsEachLineOnceFromWhereItGotTo)
{
	write_file("out", "image");
	struct leftover left = {};
	left.empty_errno = EIO;
	left.count = 2;
	left.failed[0] = {"unlinkat() failed", EPERM};
	left.failed[1] = {"renameat2() failed", ENOSPC};
	left.aside = true;
	const std::string lines[] = {
	    "ftruncate() failed: Input/output error\n",
	    "unlinkat() failed: Operation not permitted\n",
	    "renameat2() failed: No space left on device\n",
	    "File left at " + dir + "/.aside\n"};
	for (int from = 0; from <= 4; from++) {
		std::string want;
		for (int i = from; i < 4; i++)
			want += lines[i];
		left.told = from;
		testing::internal::CaptureStderr();
		tell_leftover(&w, &left);
		tell_leftover(&w, &left);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), want) << from;
		EXPECT_EQ(left.told, 4);
	}
}
} // namespace
