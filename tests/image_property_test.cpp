/*
 * Random payloads and numbers through the real binary, each image checked
 * against a model built here from the layout alone: payload, zeros to the
 * next 16-byte boundary and never none, 12 zero bytes, then the number's
 * low 32 bits, most significant first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{

// 128 bits, because the test needs numbers no 64-bit type holds: the largest built below is 999 *
// 2^99, under 2^109. __extension__ keeps a pedantic build from warning about the type.
__extension__ typedef __int128 wide;

using bytes = std::vector<unsigned char>;

std::string
decimal(wide v)
{
	bool neg = v < 0;
	std::string s;
	do {
		int digit = static_cast<int>(v % 10);
		// The sign is taken off digit by digit, as % keeps the sign of v: -12 gives -2, then -1,
		// so "12" and then "-12". Negating v first would overflow for the most negative value.
		s.insert(s.begin(),
		         static_cast<char>('0' + (neg ? -digit : digit)));
		v /= 10;
	} while (v != 0);
	return neg ? "-" + s : s;
}

bytes
model(const bytes &payload, wide number)
{
	const wide lo = -(static_cast<wide>(1) << 63);
	const wide hi = (static_cast<wide>(1) << 63) - 1;
	const wide mod = static_cast<wide>(1) << 32;
	// Numbers outside the signed 64-bit range are expected to saturate, not wrap: 2^63 becomes
	// 2^63 - 1, whose field is ff ff ff ff, and -2^63 - 1 becomes -2^63, whose field is all zeros.
	wide clamped = number < lo ? lo : number > hi ? hi : number;
	// % can give a negative remainder, so mod is added and reduced again: -1 becomes 4294967295.
	wide field = ((clamped % mod) + mod) % mod;

	bytes image(payload);
	// Payload, pad and trailer in one step: 0 and 15 bytes both give 32, 16 gives 48.
	image.resize((payload.size() / 16 + 2) * 16, 0);
	size_t n = image.size();
	for (int i = 0; i < 4; i++)
		image[n - 1 - static_cast<size_t>(i)] =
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

TEST(ImageProperty, MatchesTheModelForRandomPayloadsAndNumbers)
{
	char tmpl[] = "/tmp/image_property.XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::string dir = tmpl, in = dir + "/in", out = dir + "/out",
	                  err = dir + "/err";

	// A fixed seed, so a failing case comes back on the next run.
	std::mt19937_64 rng(20261220);
	std::vector<size_t> lengths;
	// Lengths on and beside each multiple of 16 from 0 to 128. The guard drops 15 - 16, which
	// would wrap round as a size_t.
	for (size_t k = 0; k <= 8; k++)
		for (size_t d : {15, 16, 17})
			if (16 * k + d >= 16)
				lengths.push_back(16 * k + d - 16);
	for (int i = 0; i < 60; i++)
		lengths.push_back(rng() % 4097);

	const wide two63 = static_cast<wide>(1) << 63;
	const wide numbers_base[] = {
	    0,         -1,    1,      4294967295, 4294967296,   4294967297,
	    two63 - 1, two63, -two63, -two63 - 1, two63 * 1000, -two63 * 1000};
	std::vector<wide> numbers(std::begin(numbers_base),
	                          std::end(numbers_base));

	for (size_t i = 0; i < lengths.size(); i++) {
		bytes payload(lengths[i]);
		for (auto &b : payload)
			b = static_cast<unsigned char>(rng() % 3 == 0 ? 0
			                                              : rng());
		/* Around 2^32, around 2^63 and far past it, either sign. */
		wide number = numbers[i % numbers.size()];
		// The first twelve cases take the fixed numbers in turn, later ones a random number.
		if (i >= numbers.size()) {
			wide scale = static_cast<wide>(1) << (rng() % 100);
			number = static_cast<wide>(rng() % 1000) * scale;
			if (rng() % 2)
				number = -number;
		}
		{
			// The inner block closes the stream, so the payload is on disk before the command
			// runs.
			std::ofstream f(in, std::ios::binary);
			f.write(reinterpret_cast<const char *>(payload.data()),
			        static_cast<std::streamsize>(payload.size()));
		}
		std::string cmd = std::string("'") + TAILSTAMP + "' '" + in +
		                  "' '" + out + "' " + decimal(number) +
		                  " 2>'" + err + "'";
		ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
		EXPECT_TRUE(slurp(err).empty()) << cmd;
		bytes want = model(payload, number), got = slurp(out);
		ASSERT_EQ(got, want)
		    << cmd << "\nwant:" << hex(want) << "\ngot:" << hex(got);
	}
	std::string rm = "rm -rf '" + dir + "'";
	ASSERT_EQ(system(rm.c_str()), 0);
}

} // namespace
