// The command processor's side of DOS services: running a child program and
// waiting for it. On a terminal the child runs as a job of its own: its own
// process group, given the terminal while it runs and taken back after, so
// that the terminal's keys (Ctrl+C, Ctrl+Z) reach the child alone; stopped
// and continued with the caller as one job of the caller's shell
// (platform/child_job.h). The caller is the subreaper of all the child
// starts, which ends with it (platform/descendants.h).
#include "platform/dos.h"

#include "platform/child_job.h"
#include "platform/descendants.h"
#include "platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace platform {
namespace {

// The terminal a child holds; read by the termination hook, so the
// descriptor and the child's group are signal-safe words, and the modes are
// set before them. stop_asked is set by the stop signal's handler while
// the caller waits for the child.
struct ChildState {
    volatile sig_atomic_t terminal = -1;  // the terminal given to the child, -1 none
    volatile sig_atomic_t group = 0;      // the child's process group, 0 none
    volatile sig_atomic_t stop_asked = 0; // SIGTSTP came while the child ran
    termios modes{};                      // the terminal's modes before the child ran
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

// The terminal back from the child, in the modes it had before the child
// ran (a killed editor leaves its own). Only calls that a signal handler
// may make.
void terminal_back(int tty)
{
    child_state.terminal = -1;
    child_state.group = 0;
    give_terminal(tty, getpgrp());
    tcsetattr(tty, TCSANOW, &child_state.modes);
}

// The termination hook, before the console's: the terminal taken back from
// the child's group, or from a group that has ended (the child's jobs are
// ended first), never from the shell that has it while the caller is in
// the background.
void take_back_terminal()
{
    const int tty = child_state.terminal;
    if (tty < 0)
        return;
    const pid_t foreground = tcgetpgrp(tty);
    if (foreground != getpgrp() && foreground != child_state.group && !group_gone(foreground)) {
        child_state.terminal = -1;
        return;
    }
    terminal_back(tty);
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
            child_state.group = pid;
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

void on_stop_asked(int) { child_state.stop_asked = 1; }

void on_wake(int) {}

// The signals that tell the caller to look at its child's job while it
// waits for the child on a terminal, for the life of the object: the
// child's end or stop (SIGCHLD, for stops too), a stop asked of the caller
// (SIGTSTP, which the job takes with it: its handler only notes it), and a
// continue. They are held off but while the caller waits (wait), so that
// none comes between a look at the job and the wait; the handlers of
// SIGCHLD and SIGCONT are kept. Without a terminal, nothing changes.
class JobSignals {
public:
    explicit JobSignals(bool terminal) : active_(terminal)
    {
        if (!active_)
            return;
        sigset_t held;
        sigemptyset(&held);
        for (int sig : {SIGCHLD, SIGTSTP, SIGCONT})
            sigaddset(&held, sig);
        sigprocmask(SIG_BLOCK, &held, &mask_);
        waiting_ = mask_;
        for (int sig : {SIGCHLD, SIGTSTP, SIGCONT})
            sigdelset(&waiting_, sig);
        child_state.stop_asked = 0;
        keep_handler(SIGCHLD, child_, SA_NOCLDSTOP);
        keep_handler(SIGCONT, continue_, 0);
        ::sigaction(SIGTSTP, nullptr, &stop_);
        if (stop_.sa_handler != SIG_IGN || (stop_.sa_flags & SA_SIGINFO)) {
            struct sigaction asked {};
            asked.sa_handler = on_stop_asked;
            sigemptyset(&asked.sa_mask);
            ::sigaction(SIGTSTP, &asked, nullptr);
        }
    }
    ~JobSignals()
    {
        if (!active_)
            return;
        ::sigaction(SIGCHLD, &child_, nullptr);
        ::sigaction(SIGCONT, &continue_, nullptr);
        ::sigaction(SIGTSTP, &stop_, nullptr);
        sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }
    JobSignals(const JobSignals&) = delete;
    JobSignals& operator=(const JobSignals&) = delete;

    // Until one of them comes (or another signal the caller handles).
    void wait() const { sigsuspend(&waiting_); }

    // True once for each stop asked meanwhile.
    static bool take_stop()
    {
        const bool asked = child_state.stop_asked;
        child_state.stop_asked = 0;
        return asked;
    }

private:
    bool active_;
    sigset_t mask_{};    // the caller's mask before
    sigset_t waiting_{}; // the mask while it waits
    struct sigaction child_ {};
    struct sigaction continue_ {};
    struct sigaction stop_ {};

    // The handler of `sig` kept, in `old`, without the flags `drop`; a
    // do-nothing one where there is none, so that the signal ends a wait.
    static void keep_handler(int sig, struct sigaction& old, int drop)
    {
        ::sigaction(sig, nullptr, &old);
        struct sigaction action = old;
        const bool handled =
            (action.sa_flags & SA_SIGINFO) || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
        if (!handled) {
            action.sa_handler = on_wake;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;
        }
        action.sa_flags &= ~drop;
        ::sigaction(sig, &action, nullptr);
    }
};

// Waits for the child's end, leaving it unreaped: its id, its group's,
// stays its own until it is no longer registered. On a terminal the job is
// kept as one with the caller: a stop of the child's or one asked of the
// caller stops them both, and a continue is followed (platform/child_job.h).
void wait_child_end(pid_t pid, int tty, const JobSignals& signals)
{
    if (tty < 0) {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        return;
    }
    for (;;) {
        if (JobSignals::take_stop())
            stop_job_with_program(pid, tty);
        else
            follow_continue(pid, tty);
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOWAIT | WNOHANG) != 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (info.si_pid == 0) {
            signals.wait();
            continue;
        }
        if (info.si_code != CLD_STOPPED)
            return;
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG); // the stop taken, once
        stop_job_with_program(pid, tty);
    }
}

// A caller whose child has ended while its shell had the terminal (the
// caller continued in the background) stops until that shell brings it to
// the foreground: it never takes the terminal from the shell.
void wait_for_foreground(pid_t pid, int tty)
{
    for (pid_t foreground; (foreground = tcgetpgrp(tty)) >= 0 && foreground != getpgrp() &&
                           !group_gone(foreground) && !job_group(foreground, pid);)
        ::raise(SIGSTOP);
}

// The ended child forgotten as the running child, the terminal taken back,
// and then reaped, with the ending signals held meanwhile; its wait status
// (none when it could not be reaped), and what else ended while it ran
// reaped too.
std::optional<int> forget_child(pid_t pid)
{
    int status = 0;
    pid_t reaped;
    {
        const EndingSignalsHeld held({SIGCHLD});
        termination_child(0);
        descendants_own_child(0);
        const int tty = child_state.terminal;
        if (tty >= 0)
            terminal_back(tty);
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    reap_adopted();
    if (reaped != pid)
        return std::nullopt;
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
    const JobSignals job_signals(tty >= 0);
    std::fflush(nullptr);
    const pid_t pid = start_child(args, env, null_stdin, tty, report[1]);
    result.error = pid < 0 ? errno : 0;
    ::close(report[1]);
    if (pid > 0) {
        // The report is read once the child has ended: a stop before its
        // exec (Ctrl+Z at once) is followed like any other.
        wait_child_end(pid, tty, job_signals);
        result.error = exec_error(report[0]);
        if (tty >= 0)
            wait_for_foreground(pid, tty);
        const std::optional<int> status = forget_child(pid);
        if (result.error == 0) {
            result.started = true;
            if (status)
                result.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
        }
    }
    ::close(report[0]);
    return result;
}

} // namespace platform
