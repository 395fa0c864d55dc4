#ifndef TEMP_DIR_H
#define TEMP_DIR_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

/*
 * A fresh folder under /tmp for each test, removed after it whether it
 * passed or not.
 */
struct TempDir : testing::Test {
	std::string dir;

	void SetUp() override
	{
		char tmpl[] = "/tmp/tailstamp_test.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}
	void TearDown() override
	{
		std::string cmd = "rm -rf '" + dir + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}
	/* A file of the folder holding content; gives its path. */
	std::string make(const char *name, const std::string &content)
	{
		std::string path = dir + "/" + name;
		FILE *f = fopen(path.c_str(), "wb");
		EXPECT_NE(f, nullptr);
		fwrite(content.data(), 1, content.size(), f);
		fclose(f);
		return path;
	}
};

#endif
