/*
 * launch [-b SIG]... [-i SIG]... [-E] [-w FILE] COMMAND [ARG]...: runs
 * COMMAND with every signal at its default action, as an interactive shell
 * starts a program (a background job starts with SIGINT and SIGQUIT
 * ignored), but with the signals numbered SIG after -b blocked and those
 * after -i ignored, as a caller may start it.  With
 * -E its standard error is a pipe whose reader has gone, as when a log
 * piped into head(1) has been cut off.  With -w it runs
 * COMMAND as a child and writes how it ended to FILE: "exit N", or
 * "signal N" when a signal ended it ("signal N core" if it dumped core),
 * which a shell's 128+N can't tell from an exit status a wrapper chose.
 *
 * launch -r FILE: takes a read lease on FILE, as an NFS server or Samba
 * does for a client, says "leased" on standard output and holds it until
 * killed.  It never gives the lease up: an open for writing waits the
 * whole lease-break time (fs.lease-break-time), as it does for a client
 * that has gone away.
 *
 * launch -l: prints the number of every signal whose default action ends a
 * process, and its name (HUP, or RT for a real-time one), one a line, as
 * this host behaves: each is raised in a child of its own, and those that
 * stop it, continue it or leave it running are not printed.  Built for
 * another architecture and run under an emulator, it tells the target's
 * numbers and names, which on MIPS differ from the host's.  The numbers libc
 * keeps for its threads are skipped, as sigaddset() refuses them.  The tests
 * take the tool's fatal signals from here rather than from a list of their own.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool
ends_process(int sig)
{
	int status;
	pid_t pid;

	if ((pid = fork()) == 0) {
		const struct rlimit none = {0, 0};
		sigset_t all;
		setrlimit(RLIMIT_CORE, &none);
		signal(sig, SIG_DFL);
		sigemptyset(&all);
		sigprocmask(SIG_SETMASK, &all, nullptr);
		raise(sig);
		_exit(0);
	}
	if (pid < 0 || waitpid(pid, &status, WUNTRACED) != pid)
		exit(2);
	if (WIFSTOPPED(status)) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		return false;
	}
	return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

static int
list_fatal(void)
{
	sigset_t probe;

	for (int sig = 1; sig <= SIGRTMAX; sig++)
		if (sigemptyset(&probe) == 0 && sigaddset(&probe, sig) == 0 &&
		    ends_process(sig))
			printf("%d %s\n", sig,
			       sig >= SIGRTMIN ? "RT" : sigabbrev_np(sig));
	return fflush(stdout) == 0 ? 0 : 2;
}

static int
hold_lease(const char *path)
{
	int fd;

	signal(SIGIO, SIG_IGN);
	if ((fd = open(path, O_RDONLY)) < 0 ||
	    fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
		perror("launch: lease");
		return 2;
	}
	if (puts("leased") < 0 || fflush(stdout) != 0)
		return 2;
	for (;;)
		pause();
}

int
main(int argc, char *argv[])
{
	sigset_t block, ignore;
	const char *report = nullptr;
	bool broken = false;
	int opt, status, p[2];
	pid_t pid;

	sigemptyset(&block);
	sigemptyset(&ignore);
	while ((opt = getopt(argc, argv, "+b:Ei:lr:w:")) != -1) {
		if (opt == 'l')
			return list_fatal();
		if (opt == 'r')
			return hold_lease(optarg);
		if (opt == 'E')
			broken = true;
		else if (opt == 'b')
			sigaddset(&block, atoi(optarg));
		else if (opt == 'i')
			sigaddset(&ignore, atoi(optarg));
		else if (opt == 'w')
			report = optarg;
		else
			return 2;
	}
	if (optind == argc)
		return 2;
	for (int sig = 1; sig < NSIG; sig++)
		if (sig != SIGKILL && sig != SIGSTOP)
			signal(sig, sigismember(&ignore, sig) == 1 ? SIG_IGN
			                                           : SIG_DFL);
	sigprocmask(SIG_BLOCK, &block, nullptr);
	if (broken) {
		if (pipe(p) != 0 || dup2(p[1], 2) != 2)
			return 2;
		close(p[0]);
		if (p[1] != 2)
			close(p[1]);
	}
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
