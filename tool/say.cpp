#include "say.h"

#include <unistd.h>

#include <cstring>

#include "retry.h"

static void
say_bytes(const char *text, size_t len)
{
	while (len > 0) {
		const ssize_t n = retried([&] { return write(2, text, len); });
		if (n <= 0)
			return;
		text += n;
		len -= static_cast<size_t>(n);
	}
}

void
say(const char *text)
{
	say_bytes(text, strlen(text));
}

char *
decimal(char *end, unsigned int n)
{
	do
		*--end = static_cast<char>('0' + n % 10);
	while ((n /= 10) != 0);
	return end;
}

/*
 * strerrordesc_np() is a table lookup, safe in a handler, where strerror()
 * is not; an error it has no text for is numbered as strerror() does.
 * One write, so that a message is never split by another's.
 */
void
say_failed(const char *call, int err)
{
	static const char unknown[] = "Unknown error ";
	const char *reason = strerrordesc_np(err);
	char line[256];
	char number[16];
	size_t len = 0;

	const auto put = [&](const char *s, size_t n) {
		n = n < sizeof line - len ? n : sizeof line - len;
		memcpy(line + len, s, n);
		len += n;
	};
	put(call, strlen(call));
	put(": ", 2);
	if (reason != nullptr) {
		put(reason, strlen(reason));
	} else {
		const char *end = number + sizeof number;
		const char *start = decimal(number + sizeof number,
		                            static_cast<unsigned int>(err));
		put(unknown, sizeof unknown - 1);
		put(start, static_cast<size_t>(end - start));
	}
	if (len == sizeof line)
		len--;
	line[len++] = '\n';
	say_bytes(line, len);
}
