/*
 * Times whole commands in turn, A B C B C A C A B ..., so that each round's
 * ratio to the first command sees the same machine state: on a noisy machine
 * the median of those ratios holds where separate medians drift apart.
 *
 *   pairs ROUNDS [-i FILE] NAME=COMMAND...
 *
 * COMMAND is split on blanks and run without a shell.  With -i, each run's
 * standard input is a pipe fed by cat FILE, and the time covers both.
 * Prints, per command: its name, median wall time in ms, and the median of
 * its per-round ratio to the first command.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace
{

struct command {
	std::string name;
	std::vector<std::string> argv;
	std::vector<double> ms;
	std::vector<double> ratio;
};

pid_t
spawn(const std::vector<std::string> &args, int in, int out)
{
	std::vector<char *> argv;
	for (const auto &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);

	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	if (in >= 0)
		posix_spawn_file_actions_adddup2(&fa, in, 0);
	if (out >= 0)
		posix_spawn_file_actions_adddup2(&fa, out, 1);
	pid_t pid;
	int err =
	    posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&fa);
	if (err != 0) {
		fprintf(stderr, "pairs: %s: %s\n", argv[0], strerror(err));
		exit(1);
	}
	return pid;
}

void
reap(pid_t pid, const std::string &what)
{
	int st;
	if (waitpid(pid, &st, 0) < 0 || !WIFEXITED(st) ||
	    WEXITSTATUS(st) != 0) {
		fprintf(stderr, "pairs: %s failed\n", what.c_str());
		exit(1);
	}
}

double
run(const command &c, const char *input)
{
	timespec t0, t1;
	clock_gettime(CLOCK_MONOTONIC, &t0);
	if (input == nullptr) {
		reap(spawn(c.argv, -1, -1), c.name);
	} else {
		/* Close-on-exec, so each child holds only the end it was given.
		 */
		int p[2];
		if (pipe2(p, O_CLOEXEC) != 0) {
			perror("pairs: pipe");
			exit(1);
		}
		pid_t producer = spawn({"cat", input}, -1, p[1]);
		pid_t consumer = spawn(c.argv, p[0], -1);
		close(p[0]);
		close(p[1]);
		reap(producer, "cat");
		reap(consumer, c.name);
	}
	clock_gettime(CLOCK_MONOTONIC, &t1);
	return static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e3 +
	       static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e6;
}

double
median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	size_t n = v.size();
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc < 3) {
		fprintf(stderr,
		        "usage: pairs ROUNDS [-i FILE] NAME=COMMAND...\n");
		return 1;
	}
	int rounds = atoi(argv[1]);
	int i = 2;
	const char *input = nullptr;
	if (strcmp(argv[i], "-i") == 0 && i + 1 < argc) {
		input = argv[i + 1];
		i += 2;
	}
	std::vector<command> cmds;
	for (; i < argc; i++) {
		const char *eq = strchr(argv[i], '=');
		if (eq == nullptr) {
			fprintf(stderr, "pairs: %s: want NAME=COMMAND\n",
			        argv[i]);
			return 1;
		}
		command c;
		c.name.assign(argv[i], static_cast<size_t>(eq - argv[i]));
		std::istringstream words(eq + 1);
		for (std::string w; words >> w;)
			c.argv.push_back(w);
		cmds.push_back(c);
	}

	/* One round unmeasured: outputs exist and caches are warm for all. */
	for (int r = -1; r < rounds; r++) {
		/*
		 * The order turns each round, so no command always runs right
		 * after the one that churns the most memory.
		 */
		std::vector<double> t(cmds.size());
		for (size_t k = 0; k < cmds.size(); k++) {
			size_t j =
			    (k + static_cast<size_t>(r + 1)) % cmds.size();
			t[j] = run(cmds[j], input);
		}
		if (r < 0)
			continue;
		for (size_t k = 0; k < cmds.size(); k++) {
			cmds[k].ms.push_back(t[k]);
			cmds[k].ratio.push_back(t[k] / t[0]);
		}
	}
	for (const auto &c : cmds)
		printf("%s %.3f %.3f\n", c.name.c_str(), median(c.ms),
		       median(c.ratio));
	return 0;
}
