// The command processor's side of DOS services: running a child program and
// waiting for it. On a terminal the child runs as a job of its own: its own
// process group, given the terminal while it runs and taken back after, so
// that the terminal's keys (Ctrl+C, Ctrl+Z) reach the child alone. The
// caller is the subreaper of all the child starts, which ends with it
// (platform/descendants.h).
#include "platform/dos.h"

#include "platform/descendants.h"
#include "platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// The terminal a child holds; read by the termination hook, so the
// descriptor is a signal-safe word and the modes are set before it.
struct ChildState {
    volatile sig_atomic_t terminal = -1; // the terminal given to the child, -1 none
    termios modes{};                     // its modes before the child ran
};

ChildState child_state;

// The signal dispositions and mask the program was started with, which a
// child gets back (the program ignores a file-size limit's signal and
// holds off others for its own ends, not for its children's).
struct StartSignals {
    bool noted = false;
    sigset_t ignored{}; // the signals the program was started ignoring
    sigset_t mask{};    // the signals it was started with blocked
};

StartSignals start_signals;

// The variables of a scripted console (key script, screen file, rows and
// picture folder): a child given them would replay the keys and write over
// the screen file; without them it uses the terminal or standard output.
bool scripted_console_variable(const char* entry)
{
    for (const char* name : {"KAV5_CONSOLE=", "KAV5_KEYS=", "KAV5_SCREEN=", "KAV5_ROWS=", "KAV5_FRAMES="})
        if (std::strncmp(entry, name, std::strlen(name)) == 0)
            return true;
    return false;
}

// The child's environment, built before the fork: the caller's without the
// scripted console's variables.
std::vector<char*> child_environment()
{
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (!scripted_console_variable(*e))
            env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// The terminal the caller may hand over, as a descriptor: standard input,
// when it is a terminal whose foreground is the caller's process group (a
// caller run in the background keeps off it); else -1.
int foreground_stdin(bool null_stdin)
{
    if (null_stdin || !isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp())
        return -1;
    return STDIN_FILENO;
}

// Makes `group` the terminal's foreground. From a background group this
// would stop the caller (SIGTTOU), so the signal is held off meanwhile.
void give_terminal(int tty, pid_t group)
{
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(tty, group);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The terminal back from the child, in the modes it had before the child
// ran (a killed editor leaves its own). Only calls that a signal handler
// may make: it also runs as a termination hook, before the console's.
void take_back_terminal()
{
    const int tty = child_state.terminal;
    if (tty < 0)
        return;
    child_state.terminal = -1;
    give_terminal(tty, getpgrp());
    tcsetattr(tty, TCSANOW, &child_state.modes);
}

// Every signal as the program was started with it: ignored or at its
// default action (a caught one becomes the default at exec anyway), and
// the start's mask. Without a note of the start, defaults and no mask.
// Only calls that may follow a fork.
void start_signals_back()
{
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        struct sigaction action {};
        action.sa_handler =
            start_signals.noted && sigismember(&start_signals.ignored, sig) == 1 ? SIG_IGN : SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr); // fails harmlessly for the C library's own signals
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, start_signals.noted ? &start_signals.mask : &none, nullptr);
}

// The child's side of dos_run: a process group of its own, the terminal
// when given, the signals as the program started with them, optional
// /dev/null input, then exec; errno through a pipe tells the parent it
// could not start.
[[noreturn]] void run_child(std::vector<char*>& args, std::vector<char*>& env, bool null_stdin, int tty,
                            int report_fd)
{
    ::setpgid(0, 0); // the ending signals are held off until the start's mask is back
    if (tty >= 0)
        give_terminal(tty, ::getpid());
    start_signals_back();
    if (null_stdin) {
        int fd = ::open("/dev/null", O_RDONLY);
        if (fd >= 0) {
            ::dup2(fd, 0);
            ::close(fd);
        }
    }
    ::execvpe(args[0], args.data(), env.data());
    int err = errno;
    ssize_t n = ::write(report_fd, &err, sizeof err);
    (void)n;
    ::_exit(127);
}

// The arguments as exec takes them.
std::vector<char*> exec_arguments(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// The terminal the child is given (-1: none), its modes kept to be put back
// after: modes that cannot be read leave the terminal the caller's.
int terminal_for_child(bool null_stdin)
{
    const int tty = foreground_stdin(null_stdin);
    return tty >= 0 && tcgetattr(tty, &child_state.modes) == 0 ? tty : -1;
}

// The terminal's interrupt and quit keys ignored for the life of the
// object: while the child runs they are its alone.
class TerminalKeysIgnored {
public:
    TerminalKeysIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, &ignore, &interrupt_);
        ::sigaction(SIGQUIT, &ignore, &quit_);
    }
    ~TerminalKeysIgnored()
    {
        ::sigaction(SIGINT, &interrupt_, nullptr);
        ::sigaction(SIGQUIT, &quit_, nullptr);
    }
    TerminalKeysIgnored(const TerminalKeysIgnored&) = delete;
    TerminalKeysIgnored& operator=(const TerminalKeysIgnored&) = delete;

private:
    struct sigaction interrupt_ {};
    struct sigaction quit_ {};
};

// The child forked and registered as the running child, in a group of its
// own and given the terminal when there is one; -1 when it cannot be
// forked. The ending signals wait meanwhile, so that none comes between
// the fork and the registration; and so does the end of a child, so that
// the reaping of adopted orphans never takes the child before it is known
// as the caller's own.
pid_t start_child(std::vector<char*>& args, std::vector<char*>& env, bool null_stdin, int tty, int report_fd)
{
    const EndingSignalsHeld held({SIGCHLD});
    const pid_t pid = ::fork();
    if (pid == 0)
        run_child(args, env, null_stdin, tty, report_fd);
    if (pid > 0) {
        ::setpgid(pid, pid);
        if (tty >= 0) {
            give_terminal(tty, pid);
            child_state.terminal = tty;
        }
        termination_child(pid);
        descendants_own_child(pid);
    }
    return pid;
}

// The errno with which the child said through the pipe that exec failed;
// 0 when the pipe reads empty: exec worked and closed the child's end.
int exec_error(int report_fd)
{
    int err = 0;
    ssize_t n;
    do
        n = ::read(report_fd, &err, sizeof err);
    while (n < 0 && errno == EINTR);
    return n == sizeof err && err != 0 ? err : n > 0 ? EIO : 0;
}

// The child given the terminal and continued (it may have stopped at the
// terminal while the caller had it).
void give_child_terminal(pid_t pid, int tty)
{
    give_terminal(tty, pid);
    ::kill(-pid, SIGCONT);
}

// After the child stopped: the caller stops too, as one job with it of the
// shell that started the caller, until that shell continues it in the
// terminal's foreground; then the child is given the terminal. The
// terminal is taken from the child's group alone (Ctrl+Z), never from the
// shell's. A caller that already has the foreground does not stop: its
// shell has just continued it there after a stop from elsewhere, and the
// child, left in the background meanwhile, stopped when it read.
void follow_child_stop(pid_t pid, int tty)
{
    for (pid_t foreground; (foreground = tcgetpgrp(tty)) >= 0 && foreground != getpgrp();) {
        if (foreground == pid)
            give_terminal(tty, getpgrp());
        ::raise(SIGSTOP);
    }
    give_child_terminal(pid, tty);
}

void on_continued(int) {}

// A stop and the continue after it interrupt the wait for the child for
// the life of the object, their handlers kept: a stop from elsewhere, which
// the caller never sees (SIGSTOP) or sees in a handler that restarts what
// it interrupted (SIGTSTP), would otherwise end unnoticed.
class StopsInterruptWait {
public:
    StopsInterruptWait()
    {
        ::sigaction(SIGCONT, nullptr, &continue_);
        struct sigaction action = continue_;
        if (!has_handler(action)) {
            action.sa_handler = on_continued;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;
        }
        action.sa_flags &= ~SA_RESTART;
        ::sigaction(SIGCONT, &action, nullptr);
        ::sigaction(SIGTSTP, nullptr, &stop_);
        if (has_handler(stop_)) {
            action = stop_;
            action.sa_flags &= ~SA_RESTART;
            ::sigaction(SIGTSTP, &action, nullptr);
        }
    }
    ~StopsInterruptWait()
    {
        ::sigaction(SIGCONT, &continue_, nullptr);
        ::sigaction(SIGTSTP, &stop_, nullptr);
    }
    StopsInterruptWait(const StopsInterruptWait&) = delete;
    StopsInterruptWait& operator=(const StopsInterruptWait&) = delete;

private:
    struct sigaction continue_ {};
    struct sigaction stop_ {};

    static bool has_handler(const struct sigaction& action)
    {
        return (action.sa_flags & SA_SIGINFO) || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
    }
};

// Waits for the child's end, leaving it unreaped: its id, its group's,
// stays its own until it is no longer registered. On a terminal a stopped
// child is followed into its stop; and a caller found in the terminal's
// foreground, continued there by its shell after a stop from elsewhere,
// gives the child the terminal back at once, before the child reads in the
// background (a shell that ignores the terminal's stop signals would read
// an error there and end).
void wait_child_end(pid_t pid, int tty)
{
    const int stops = tty >= 0 ? WSTOPPED : 0;
    const StopsInterruptWait stops_interrupt;
    for (;;) {
        if (tty >= 0 && tcgetpgrp(tty) == getpgrp())
            give_child_terminal(pid, tty);
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | stops) != 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (info.si_code != CLD_STOPPED)
            return;
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG); // the stop taken, once
        follow_child_stop(pid, tty);
    }
}

// The ended child forgotten as the running child, the terminal taken back,
// and then reaped, with the ending signals held meanwhile; its wait status,
// and what else ended while it ran reaped too.
int forget_child(pid_t pid)
{
    int status = 0;
    {
        const EndingSignalsHeld held({SIGCHLD});
        termination_child(0);
        descendants_own_child(0);
        take_back_terminal();
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    reap_adopted();
    return status;
}

} // namespace

void dos_note_start_signals()
{
    if (start_signals.noted)
        return;
    sigemptyset(&start_signals.ignored);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action {};
        if (::sigaction(sig, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
            action.sa_handler == SIG_IGN)
            sigaddset(&start_signals.ignored, sig);
    }
    sigprocmask(SIG_BLOCK, nullptr, &start_signals.mask);
    start_signals.noted = true;
}

RunResult dos_run(const std::vector<std::string>& argv, bool null_stdin)
{
    RunResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = ENOENT; // no program named
        return result;
    }
    std::vector<char*> args = exec_arguments(argv);
    std::vector<char*> env = child_environment();
    // A close-on-exec pipe: it reads empty when exec worked, an errno when not.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    const int tty = terminal_for_child(null_stdin);
    adopt_descendants();
    termination_install(false);
    at_termination(take_back_terminal);
    const TerminalKeysIgnored keys;
    std::fflush(nullptr);
    const pid_t pid = start_child(args, env, null_stdin, tty, report[1]);
    result.error = pid < 0 ? errno : 0;
    ::close(report[1]);
    if (pid > 0) {
        // The report is read once the child has ended: a stop before its
        // exec (Ctrl+Z at once) is followed like any other.
        wait_child_end(pid, tty);
        result.error = exec_error(report[0]);
        const int status = forget_child(pid);
        if (result.error == 0) {
            result.started = true;
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    ::close(report[0]);
    return result;
}

} // namespace platform
