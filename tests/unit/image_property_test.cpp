/*
 * Random payloads and numbers through the real binary, each image checked
 * against a model built here from the layout alone: payload, zeros to the
 * next 16-byte boundary and never none, 12 zero bytes, then the number's
 * low 32 bits, most significant first.  The number's model works on its
 * decimal digits, so it needs no integer wider than the host's.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace
{

using bytes = std::vector<unsigned char>;

/*
 * The field a decimal number gives: the number clamped to the signed
 * 64-bit range, then its low 32 bits.
 */
uint32_t
field_of(const std::string &decimal)
{
	const uint64_t bound = uint64_t{1} << 63; /* |INT64_MIN| */
	const bool neg = decimal[0] == '-';
	uint64_t mag = 0;

	for (size_t i = neg ? 1 : 0; i < decimal.size(); i++) {
		const uint64_t digit = static_cast<uint64_t>(decimal[i] - '0');
		mag = mag > (bound - digit) / 10 ? bound : mag * 10 + digit;
	}
	if (!neg)
		return static_cast<uint32_t>(mag == bound ? bound - 1 : mag);
	return static_cast<uint32_t>(0 - mag);
}

bytes
model(const bytes &payload, const std::string &number)
{
	const uint32_t field = field_of(number);
	bytes image(payload);

	image.resize((payload.size() / 16 + 2) * 16, 0);
	const size_t n = image.size();
	for (size_t i = 0; i < 4; i++)
		image[n - 1 - i] =
		    static_cast<unsigned char>((field >> (8 * i)) & 0xff);
	return image;
}

bytes
slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return bytes(std::istreambuf_iterator<char>(in), {});
}

std::string
hex(const bytes &b)
{
	static const char digits[] = "0123456789abcdef";
	std::string s;
	for (size_t i = 0; i < b.size(); i++) {
		if (i % 16 == 0)
			s += "\n";
		s += digits[b[i] >> 4];
		s += digits[b[i] & 15];
		s += ' ';
	}
	return s;
}

using ImageProperty = TempDir;

TEST(FieldModel, ClampsThenKeepsTheLow32Bits)
{
	struct {
		const char *number;
		uint32_t want;
	} cases[] = {
	    {"0", 0},
	    {"-1", 0xffffffff},
	    {"4294967297", 1},
	    {"9223372036854775807", 0xffffffff},
	    {"9223372036854775808", 0xffffffff},
	    {"-9223372036854775808", 0},
	    {"-9223372036854775809", 0},
	    {"-9223372036854775807", 1},
	    {"18446744073709551617", 0xffffffff},
	};
	for (const auto &c : cases)
		EXPECT_EQ(field_of(c.number), c.want) << c.number;
}

TEST_F(ImageProperty, MatchesTheModelForRandomPayloadsAndNumbers)
{
	const std::string in = dir + "/in", out = dir + "/out",
	                  err = dir + "/err";

	std::mt19937_64 rng(20261220);
	std::vector<size_t> lengths;
	for (size_t k = 0; k <= 8; k++)
		for (size_t d : {15, 16, 17})
			if (16 * k + d >= 16)
				lengths.push_back(16 * k + d - 16);
	for (int i = 0; i < 60; i++)
		lengths.push_back(static_cast<size_t>(rng() % 4097));

	/* Around 2^31, 2^32 and 2^63, and far past it, either sign. */
	std::vector<std::string> numbers = {
	    "0",
	    "-1",
	    "1",
	    "2147483647",
	    "2147483648",
	    "3000000000",
	    "4294967295",
	    "4294967296",
	    "4294967297",
	    "9223372036854775807",
	    "9223372036854775808",
	    "-9223372036854775808",
	    "-9223372036854775809",
	    "9223372036854775807000",
	};
	while (numbers.size() < lengths.size()) {
		std::string n = rng() % 2 ? "-" : "";
		const size_t digits = 1 + static_cast<size_t>(rng() % 25);
		n += static_cast<char>('1' + rng() % 9);
		while (n.size() < digits + (n[0] == '-'))
			n += static_cast<char>('0' + rng() % 10);
		numbers.push_back(n);
	}

	for (size_t i = 0; i < lengths.size(); i++) {
		bytes payload(lengths[i]);
		for (auto &b : payload)
			b = static_cast<unsigned char>(rng() % 3 == 0 ? 0
			                                              : rng());
		{
			std::ofstream f(in, std::ios::binary);
			f.write(reinterpret_cast<const char *>(payload.data()),
			        static_cast<std::streamsize>(payload.size()));
		}
		std::string cmd = std::string("'") + TAILSTAMP + "' '" + in +
		                  "' '" + out + "' " + numbers[i] + " 2>'" +
		                  err + "'";
		ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
		EXPECT_TRUE(slurp(err).empty()) << cmd;
		bytes want = model(payload, numbers[i]), got = slurp(out);
		ASSERT_EQ(got, want)
		    << cmd << "\nwant:" << hex(want) << "\ngot:" << hex(got);
	}
}

} // namespace
