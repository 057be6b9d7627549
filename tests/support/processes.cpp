// Processes to point at: see processes.h.
#include "support/processes.h"

#include <sys/wait.h>
#include <unistd.h>

namespace test_processes {

pid_t ended_process()
{
    // The child ends at once and waitpid collects it, so the returned id names no process until
    // the system hands it out again.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

LiveProcess::LiveProcess()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    // The child blocks on the pipe until the destructor closes the write end, then ends; if pipe
    // fails, pid stays -1 and the destructor waits for nothing.
    pid = ::fork();
    if (pid == 0) {
        ::close(fds[1]);
        char c;
        (void)!::read(fds[0], &c, 1);
        ::_exit(0);
    }
    ::close(fds[0]);
    wake_ = fds[1];
}

LiveProcess::~LiveProcess()
{
    ::close(wake_);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
}

UncollectedProcess::UncollectedProcess()
{
    pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child a zombie, so its id stays taken until the
    // destructor's waitpid collects it.
    if (pid > 0) // ended, and left for the destructor to collect
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
}

UncollectedProcess::~UncollectedProcess()
{
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
}

} // namespace test_processes
