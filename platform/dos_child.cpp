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

// Waits for the child's end. On a terminal a child stopped by its keys
// (Ctrl+Z) stops the caller too, as one job of the shell that started it;
// continued, the caller gives the child the terminal back and continues it.
int wait_child(pid_t pid, int tty)
{
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, tty >= 0 ? WUNTRACED : 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == pid && WIFSTOPPED(status)) {
            give_terminal(tty, getpgrp());
            ::raise(SIGSTOP);
            give_terminal(tty, pid);
            ::kill(-pid, SIGCONT);
            continue;
        }
        return status;
    }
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
    if (argv.empty() || argv[0].empty())
        return result;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env = child_environment();
    // A close-on-exec pipe: it reads empty when exec worked, an errno when not.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    int tty = foreground_stdin(null_stdin);
    if (tty >= 0 && tcgetattr(tty, &child_state.modes) != 0)
        tty = -1; // modes that cannot be put back: the terminal stays the caller's
    adopt_descendants();
    termination_install(false);
    at_termination(take_back_terminal);
    struct sigaction ignore = {}, old_int, old_quit;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    std::fflush(nullptr);
    pid_t pid;
    {
        // The ending signals wait while the child is registered, so that
        // none comes between the fork and the registration; and so does
        // the end of a child, so that the reaping of adopted orphans never
        // takes the child before it is known as the caller's own.
        const EndingSignalsHeld held({SIGCHLD});
        pid = ::fork();
        if (pid == 0)
            run_child(args, env, null_stdin, tty, fds[1]);
        if (pid > 0) {
            ::setpgid(pid, pid);
            if (tty >= 0) {
                give_terminal(tty, pid);
                child_state.terminal = tty;
            }
            termination_child(pid);
            descendants_own_child(pid);
        }
    }
    ::close(fds[1]);
    if (pid > 0) {
        int err = 0;
        ssize_t n;
        do
            n = ::read(fds[0], &err, sizeof err);
        while (n < 0 && errno == EINTR);
        const int status = wait_child(pid, tty);
        {
            const EndingSignalsHeld held({SIGCHLD});
            termination_child(0);
            descendants_own_child(0);
            take_back_terminal();
        }
        reap_adopted(); // what ended while the child was waited for
        if (n <= 0) {
            result.started = true;
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    ::close(fds[0]);
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    return result;
}

} // namespace platform
