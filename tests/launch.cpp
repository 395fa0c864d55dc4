/*
 * launch [-b SIG]... [-w FILE] COMMAND [ARG]...: runs COMMAND with every
 * signal at its default action, as an interactive shell starts a program
 * (a background job starts with SIGINT and SIGQUIT ignored), and with the
 * signals numbered SIG blocked, as a caller may start it.  With -w it runs
 * COMMAND as a child and writes how it ended to FILE: "exit N", or
 * "signal N" when a signal ended it ("signal N core" if it dumped core),
 * which a shell's 128+N can't tell from an exit status a wrapper chose.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int
main(int argc, char *argv[])
{
	sigset_t block;
	const char *report = nullptr;
	int opt, status;
	pid_t pid;

	sigemptyset(&block);
	while ((opt = getopt(argc, argv, "+b:w:")) != -1) {
		if (opt == 'b')
			sigaddset(&block, atoi(optarg));
		else if (opt == 'w')
			report = optarg;
		else
			return 2;
	}
	if (optind == argc)
		return 2;
	for (int sig = 1; sig < NSIG; sig++)
		if (sig != SIGKILL && sig != SIGSTOP)
			signal(sig, SIG_DFL);
	sigprocmask(SIG_BLOCK, &block, nullptr);
	if (report == nullptr) {
		execvp(argv[optind], argv + optind);
		perror("launch: exec");
		return 127;
	}
	if ((pid = fork()) == 0) {
		execvp(argv[optind], argv + optind);
		perror("launch: exec");
		_exit(127);
	}
	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return 2;
	FILE *f = fopen(report, "w");
	if (f == nullptr)
		return 2;
	if (WIFSIGNALED(status))
		fprintf(f, "signal %d%s\n", WTERMSIG(status),
		        WCOREDUMP(status) ? " core" : "");
	else
		fprintf(f, "exit %d\n", WEXITSTATUS(status));
	return fclose(f) == 0 ? 0 : 2;
}
