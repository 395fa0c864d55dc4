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
 *
 * launch -c: catches every signal it can, says "ready" on standard output
 * and reads standard input to its end, then says "done"; it prints the
 * number and name (as -l names them) of each signal it gets, one a line.
 *
 * launch -m COMMAND [ARG]...: which of this host's signals reaches a
 * catcher (COMMAND, a launch -c) as which of its own: for each host signal
 * but SIGKILL and SIGSTOP, a fresh COMMAND is sent it as it reads, as the
 * tool is in the tests, and "HOST CAUGHT" is printed for what it got,
 * nothing for a signal that it never got or that killed it.  Under an
 * emulator that is the emulator's own map, which is not by name for every
 * signal (qemu 10 carries the guest's SIGABRT on a host real-time signal
 * and takes the host's SIGABRT for its own) and is by an offset of its own
 * for the real-time ones, some of which it keeps.
 */
#include <errno.h>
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

static char caught_line[_NSIG][24];

static void
caught(int sig)
{
	ssize_t n = write(1, caught_line[sig], strlen(caught_line[sig]));
	(void)n;
}

// The signal is sent before the catcher's input ends, so it is pending
// (with the emulator's guest) before that read returns, and its handler
// has run by the time "done" is said: nothing is waited for by time.
static int
catch_all(void)
{
	struct sigaction sa = {};
	sigset_t none;
	char buf[64];
	ssize_t n;

	sa.sa_handler = caught;
	sigemptyset(&none);
	for (int sig = 1; sig <= SIGRTMAX; sig++) {
		snprintf(caught_line[sig], sizeof caught_line[sig], "%d %s\n",
		         sig, sig >= SIGRTMIN ? "RT" : sigabbrev_np(sig));
		// one it can't catch is left at its default: the map tells
		sigaction(sig, &sa, nullptr);
	}
	sigprocmask(SIG_SETMASK, &none, nullptr);
	if (puts("ready") < 0 || fflush(stdout) != 0)
		return 2;
	while ((n = read(0, buf, sizeof buf)) != 0)
		if (n < 0 && errno != EINTR)
			return 2;
	return puts("done") < 0 || fflush(stdout) != 0 ? 2 : 0;
}

// caught_by SIG COMMAND: what a fresh catcher got of SIG, printed as a
// line each; true unless it died of another signal.
static bool
caught_by(int sig, char *const command[])
{
	char *line = nullptr;
	size_t size = 0;
	int in[2], out[2], got, status;
	pid_t pid;

	if (pipe(in) != 0 || pipe(out) != 0 || (pid = fork()) < 0)
		exit(2);
	if (pid == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		close(in[0]);
		close(in[1]);
		close(out[0]);
		close(out[1]);
		execvp(command[0], command);
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	FILE *from = fdopen(out[0], "r");
	if (from == nullptr || getline(&line, &size, from) < 0 ||
	    strcmp(line, "ready\n") != 0)
		exit(2);
	kill(pid, sig);
	close(in[1]);
	while (getline(&line, &size, from) > 0 && sscanf(line, "%d", &got) == 1)
		printf("%d %d\n", sig, got);
	fclose(from);
	free(line);
	if (waitpid(pid, &status, 0) != pid)
		exit(2);
	return !WIFSIGNALED(status) || WTERMSIG(status) == sig;
}

// qemu-user, sent SIGILL, has been seen to die of SIGSEGV before its guest
// had it, now and then on a loaded machine: a catcher that died of another
// signal than the one sent is tried once more.
static int
map_signals(char *const command[])
{
	for (int sig = 1; sig <= SIGRTMAX; sig++)
		if (sig != SIGKILL && sig != SIGSTOP &&
		    !caught_by(sig, command))
			caught_by(sig, command);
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
	bool broken = false, mapped = false;
	int opt, status, p[2];
	pid_t pid;

	sigemptyset(&block);
	sigemptyset(&ignore);
	while ((opt = getopt(argc, argv, "+b:cEi:lmr:w:")) != -1) {
		if (opt == 'l')
			return list_fatal();
		if (opt == 'c')
			return catch_all();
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
		else if (opt == 'm')
			mapped = true;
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
	if (mapped)
		return map_signals(argv + optind);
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
