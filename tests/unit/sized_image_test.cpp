/*
 * The layout rules as tables: the padded size of each length, a multiple
 * of 16 whose pad is never empty, and the size field's low 32 bits, most
 * significant byte first, in the last four bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/sized_image.h"

TEST(PaddedSize, RoundsUpPastTheNextBoundaryAndAddsTheTrailer)
{
	struct {
		int64_t len;
		uint64_t want;
	} cases[] = {
	    {0, 32},
	    {1, 32},
	    {15, 32},
	    {16, 48},
	    {17, 48},
	    {31, 48},
	    {32, 64},
	    {100, 128},
	    {4294967295, 4294967312},        /* 2^32 - 1: no wrap at 32 bits */
	    {4294967296, 4294967328},        /* 2^32 */
	    {INT64_MAX, 0x8000000000000010}, /* the largest ftell() can give */
	};

	for (const auto &c : cases)
		EXPECT_EQ(padded_size(c.len), c.want) << "length " << c.len;
}

TEST(PaddedSize, IsAlwaysAMultipleOf16WithANonEmptyPad)
{
	for (int64_t len = 0; len < 256; len++) {
		uint64_t n = padded_size(len);
		EXPECT_EQ(n % 16, 0u) << "length " << len;
		EXPECT_GE(n - static_cast<uint64_t>(len), 17u)
		    << "length " << len;
		EXPECT_LE(n - static_cast<uint64_t>(len), 32u)
		    << "length " << len;
	}
}

TEST(StoreSizeTrailer, WritesLow32BitsBigEndianInTheLastFourBytes)
{
	struct {
		int64_t value;
		unsigned char want[4];
	} cases[] = {
	    {0, {0x00, 0x00, 0x00, 0x00}},
	    {300, {0x00, 0x00, 0x01, 0x2c}},
	    {0x12345678, {0x12, 0x34, 0x56, 0x78}},
	    {-1, {0xff, 0xff, 0xff, 0xff}},
	    {INT64_C(4294967296), {0x00, 0x00, 0x00, 0x00}},
	    {INT64_C(4294967297), {0x00, 0x00, 0x00, 0x01}},
	    {INT64_MAX, {0xff, 0xff, 0xff, 0xff}},
	    {INT64_MIN, {0x00, 0x00, 0x00, 0x00}},
	    {-2, {0xff, 0xff, 0xff, 0xfe}},
	};

	for (const auto &c : cases) {
		/* A canary around the field shows a write outside it. */
		std::vector<unsigned char> buf(48, 0xaa);
		store_size_trailer(buf.data() + 8, 32, c.value);
		std::vector<unsigned char> want(48, 0xaa);
		std::copy(c.want, c.want + 4, want.begin() + 36);
		EXPECT_EQ(buf, want) << "value " << c.value;
	}
}
