// The processes started under a program (see descendants.h). The program
// finds them in /proc (platform/processes.h): its own children by their
// parent, read with the calls a signal handler may make, and, at its
// normal end, their whole tree and the terminals they hold.
#include "platform/descendants.h"

#include "platform/processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// A process hung up has this long to end (a shell passes the hang-up on
// to its jobs, an editor saves its work); then it is killed, and what
// cannot be killed within a second more is left. Jobs that come to the
// program meanwhile, their shell gone without passing the hang-up on, get
// theirs a little into the wait.
constexpr int GRACE_TICKS = 200;
constexpr int ORPHANS_TICK = 50;
constexpr int KILL_TICKS = 100;
constexpr int TICK_MS = 10;

// The most children looked at in one pass; more are reached in the next.
constexpr int MAX_CHILDREN = 1024;

struct DescendantsState {
    bool adopted = false;
    volatile sig_atomic_t own_child = 0; // the child its caller waits for itself
};

DescendantsState descendants;

// This program's children, up to `max` of them: its own and the orphans it
// adopted.
int own_children(pid_t* out, int max)
{
    const pid_t self = ::getpid();
    int count = 0;
    ProcessStat p;
    for (ProcessScan scan; count < max && scan.next(p);)
        if (p.parent == self)
            out[count++] = p.pid;
    return count;
}

// True when the hang-up reached the target (a process of another user's
// is out of reach).
bool hang_up(pid_t target)
{
    const bool reached = ::kill(target, SIGHUP) == 0;
    ::kill(target, SIGCONT);
    return reached;
}

// Reaps every child that has ended, but the one the caller waits for.
void reap_ended()
{
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0 ||
            info.si_pid == descendants.own_child)
            return;
        ::waitpid(info.si_pid, nullptr, WNOHANG);
    }
}

void on_child_ended(int)
{
    const int saved = errno;
    reap_ended();
    errno = saved;
}

// Holds the reaping handler off while the processes found in /proc are
// signalled: a child found stays a zombie, its process id not free for
// another process to take, until it is reaped here after the signals. The
// mask before.
sigset_t hold_reaping()
{
    sigset_t child, old;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &old);
    return old;
}

// The device of the terminal on the program's standard input, output or
// error.
bool terminal_device(dev_t* terminal)
{
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (::isatty(fd) && ::fstat(fd, &st) == 0) {
            *terminal = st.st_rdev;
            return true;
        }
    }
    return false;
}

// True when `pid` writes to `terminal`: its standard output or error is
// on it. Its input alone does not count: once the program is gone, a job's
// process group is orphaned and its reads of the terminal fail.
bool holds_terminal(pid_t pid, dev_t terminal)
{
    for (const char* fd : {"fd/1", "fd/2"}) {
        char path[48];
        proc_path(path, pid, fd);
        struct stat st {};
        if (::stat(path, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == terminal)
            return true;
    }
    return false;
}

// Every process under this one, however deep.
std::vector<pid_t> whole_tree()
{
    struct Entry {
        pid_t pid, parent;
    };
    std::vector<Entry> all;
    ProcessStat p;
    for (ProcessScan scan; scan.next(p);)
        all.push_back({p.pid, p.parent});
    std::vector<pid_t> tree{::getpid()};
    for (size_t i = 0; i < tree.size(); ++i)
        for (const Entry& e : all)
            if (e.parent == tree[i])
                tree.push_back(e.pid);
    tree.erase(tree.begin());
    return tree;
}

// At the program's normal end: what still holds its terminal would write
// over the user's shell, or fight it for keys, once the program is gone.
void hang_up_terminal_holders()
{
    dev_t terminal = 0;
    if (!terminal_device(&terminal))
        return;
    const sigset_t old = hold_reaping();
    std::vector<pid_t> held;
    for (pid_t pid : whole_tree())
        if (holds_terminal(pid, terminal) && hang_up(pid))
            held.push_back(pid);
    for (int tick = 0;; ++tick) {
        reap_ended();
        std::erase_if(held, [](pid_t pid) { return process_gone(pid); });
        if (held.empty() || tick == GRACE_TICKS + KILL_TICKS)
            break;
        if (tick == GRACE_TICKS)
            for (pid_t pid : held)
                ::kill(pid, SIGKILL);
        ::poll(nullptr, 0, TICK_MS);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The program's children that hold `terminal` (none when null), up to
// `max` of them.
int terminal_holders(pid_t* out, int max, const dev_t* terminal)
{
    if (!terminal)
        return 0;
    const pid_t self = ::getpid();
    int count = 0;
    ProcessStat p;
    for (ProcessScan scan; count < max && scan.next(p);)
        if (p.parent == self && holds_terminal(p.pid, *terminal))
            out[count++] = p.pid;
    return count;
}

// Reaps whatever has ended; true while a member of `group` (0: none) is
// left, or a child that holds `terminal`.
bool any_left(pid_t group, const dev_t* terminal)
{
    pid_t r;
    while ((r = ::waitpid(-1, nullptr, WNOHANG)) > 0 || (r < 0 && errno == EINTR)) {
    }
    if (group > 0 && ::kill(-group, 0) == 0)
        return true;
    pid_t holder[1];
    return terminal_holders(holder, 1, terminal) > 0;
}

// The hang-ups, the grace and the kills of end_descendants. What is left
// of the child's group is killed, and the adopted processes that still
// hold the terminal; those that let it go (nohup, a daemon, output sent
// elsewhere) run on once hung up, as when a terminal closes.
void hang_up_then_kill(pid_t group, int signal)
{
    dev_t tty = 0;
    const dev_t* terminal = terminal_device(&tty) ? &tty : nullptr;
    if (group > 0) {
        hang_up(-group);
        if (signal > 0 && signal != SIGHUP)
            ::kill(-group, signal);
    }
    pid_t children[MAX_CHILDREN];
    pid_t hung_up[MAX_CHILDREN];
    int hung_up_count = 0;
    // The orphans the program adopted (the child's group has its hang-up):
    // at once those an earlier child left, later those that came since.
    auto hang_up_orphans = [&] {
        const int count = descendants.adopted ? own_children(children, MAX_CHILDREN) : 0;
        for (int i = 0; i < count; ++i) {
            bool done = group > 0 && ::getpgid(children[i]) == group;
            for (int k = 0; k < hung_up_count && !done; ++k)
                done = hung_up[k] == children[i];
            if (!done && hung_up_count < MAX_CHILDREN) {
                hang_up(children[i]);
                hung_up[hung_up_count++] = children[i];
            }
        }
    };
    hang_up_orphans();
    for (int tick = 0; tick < GRACE_TICKS; ++tick) {
        if (!any_left(group, terminal)) {
            hang_up_orphans(); // those the group left as it ended
            return;
        }
        if (tick == ORPHANS_TICK)
            hang_up_orphans();
        ::poll(nullptr, 0, TICK_MS); // a pause a handler may take
    }
    for (int tick = 0; tick < KILL_TICKS; ++tick) {
        if (group > 0)
            ::kill(-group, SIGKILL);
        const int count = terminal_holders(children, MAX_CHILDREN, terminal);
        for (int i = 0; i < count; ++i)
            ::kill(children[i], SIGKILL);
        ::poll(nullptr, 0, TICK_MS);
        if (!any_left(group, terminal))
            return;
    }
}

} // namespace

void adopt_descendants()
{
    if (descendants.adopted)
        return;
    descendants.adopted = true;
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction reap {};
    reap.sa_handler = on_child_ended;
    sigemptyset(&reap.sa_mask);
    reap.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &reap, nullptr);
    std::atexit(hang_up_terminal_holders);
}

void descendants_own_child(int pid) { descendants.own_child = pid; }

void reap_adopted() { reap_ended(); }

void end_descendants(int group, int signal)
{
    if (group <= 0 && !descendants.adopted)
        return;
    const sigset_t old = hold_reaping();
    hang_up_then_kill(group, signal);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

} // namespace platform
