// The processes started under a program (see descendants.h). The program
// finds them in /proc (platform/processes.h): its own children by their
// parent, read with the calls a signal handler may make, and, at its
// normal end, their whole tree and the terminals they hold. What it
// signals after a wait cannot be another process that has come by the id
// meanwhile: a child of its own, which it does not reap until it is done
// with it, or a process held by its descriptor.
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

// The most orphans hung up as the program ends by a signal.
constexpr int MAX_ORPHANS = 1024;

struct DescendantsState {
    bool adopted = false;
    volatile sig_atomic_t own_child = 0; // the child its caller waits for itself
};

DescendantsState descendants;

// ---- Reaping ------------------------------------------------------------------------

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

// Reaps every child that has ended, the caller's own too.
void reap_all_ended()
{
    pid_t r;
    while ((r = ::waitpid(-1, nullptr, WNOHANG)) > 0 || (r < 0 && errno == EINTR)) {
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

// ---- The terminal -------------------------------------------------------------------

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

// True when `p` is a live child of this program's that holds `terminal`
// (none when null).
bool child_holding(const ProcessStat& p, const dev_t* terminal)
{
    return terminal && p.parent == ::getpid() && !has_ended(p) && holds_terminal(p.pid, *terminal);
}

// ---- Hang-ups -----------------------------------------------------------------------

// True when the hang-up reached the target (a process of another user's
// is out of reach); a stopped one is continued to take it.
bool hang_up(pid_t target)
{
    const bool reached = ::kill(target, SIGHUP) == 0;
    ::kill(target, SIGCONT);
    return reached;
}

bool hang_up(const HeldProcess& process)
{
    const bool reached = process.signal(SIGHUP);
    process.signal(SIGCONT);
    return reached;
}

// ---- At the program's normal end ----------------------------------------------------

// The processes under this one, however deep, that hold `terminal`, each
// held as it was listed: until the program is done with them, a process
// that ends and is reaped by its own parent may give its id to another.
std::vector<HeldProcess> hold_terminal_holders(dev_t terminal)
{
    std::vector<HeldProcess> holders;
    for (const ProcessStat& listed : processes_under_program()) {
        if (!holds_terminal(listed.pid, terminal))
            continue;
        HeldProcess held(listed);
        if (held.held())
            holders.push_back(std::move(held));
    }
    return holders;
}

// What still holds the program's terminal would write over the user's
// shell, or fight it for keys, once the program is gone: it is hung up,
// waited for and killed when it stays.
void hang_up_terminal_holders()
{
    dev_t terminal = 0;
    if (!terminal_device(&terminal))
        return;
    const sigset_t old = hold_reaping();
    std::vector<HeldProcess> held = hold_terminal_holders(terminal);
    std::erase_if(held, [](const HeldProcess& process) { return !hang_up(process); });
    for (int tick = 0;; ++tick) {
        reap_ended();
        std::erase_if(held, [](const HeldProcess& process) { return process.gone(); });
        if (held.empty() || tick == GRACE_TICKS + KILL_TICKS)
            break;
        if (tick == GRACE_TICKS)
            for (const HeldProcess& process : held)
                process.signal(SIGKILL);
        ::poll(nullptr, 0, TICK_MS);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// ---- As the program ends by a signal ------------------------------------------------
//
// Only the program's own children are signalled by id, and its running
// child's process group, whose leader is one: none of them is reaped
// until the ending is over, so that no id is given to another process
// meanwhile. Only calls that a signal handler may make, no allocation.

// The orphans hung up so far.
struct HungUpOrphans {
    pid_t pids[MAX_ORPHANS];
    int count = 0;
};

bool already_hung_up(const HungUpOrphans& done, pid_t pid)
{
    for (int i = 0; i < done.count; ++i)
        if (done.pids[i] == pid)
            return true;
    return false;
}

// The running child's group (0: none) is hung up, and given `signal` (0:
// none) too, so that what shrugs off a hang-up can end in its own way.
void hang_up_group(pid_t group, int signal)
{
    if (group <= 0)
        return;
    hang_up(-group);
    if (signal > 0 && signal != SIGHUP)
        ::kill(-group, signal);
}

// The orphans the program adopted that are not hung up yet, outside the
// child's group (which has its hang-up).
void hang_up_new_orphans(pid_t group, HungUpOrphans& done)
{
    if (!descendants.adopted)
        return;
    const pid_t self = ::getpid();
    ProcessStat p;
    for (ProcessScan scan; done.count < MAX_ORPHANS && scan.next(p);) {
        if (p.parent != self || has_ended(p) || (group > 0 && p.group == group) ||
            already_hung_up(done, p.pid))
            continue;
        hang_up(p.pid);
        done.pids[done.count++] = p.pid;
    }
}

// True while a live member of `group` (0: none) is left, or a child that
// holds `terminal`.
bool any_left(pid_t group, const dev_t* terminal)
{
    ProcessStat p;
    for (ProcessScan scan; scan.next(p);)
        if ((group > 0 && p.group == group && !has_ended(p)) || child_holding(p, terminal))
            return true;
    return false;
}

// Waits for what was hung up to end, and hangs up the orphans that come
// meanwhile: a little into the wait, and those the group leaves as it
// ends. True when nothing is left.
bool wait_for_the_hung_up(pid_t group, const dev_t* terminal, HungUpOrphans& orphans)
{
    for (int tick = 0; tick < GRACE_TICKS; ++tick) {
        if (!any_left(group, terminal)) {
            hang_up_new_orphans(group, orphans);
            return true;
        }
        if (tick == ORPHANS_TICK)
            hang_up_new_orphans(group, orphans);
        ::poll(nullptr, 0, TICK_MS); // a pause a handler may take
    }
    return false;
}

// Kills what is left of the child's group and the children that still
// hold the terminal; orphans that let it go (nohup, a daemon, output sent
// elsewhere) run on, as when a terminal closes.
void kill_what_is_left(pid_t group, const dev_t* terminal)
{
    for (int tick = 0; tick < KILL_TICKS; ++tick) {
        if (group > 0)
            ::kill(-group, SIGKILL);
        ProcessStat p;
        for (ProcessScan scan; scan.next(p);)
            if (child_holding(p, terminal))
                ::kill(p.pid, SIGKILL);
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

std::vector<ProcessStat> processes_under_program()
{
    std::vector<ProcessStat> all;
    ProcessStat p;
    for (ProcessScan scan; scan.next(p);)
        all.push_back(p);
    std::vector<ProcessStat> under;
    std::vector<pid_t> tree{::getpid()};
    for (size_t i = 0; i < tree.size(); ++i)
        for (const ProcessStat& listed : all)
            if (listed.parent == tree[i]) {
                tree.push_back(listed.pid);
                under.push_back(listed);
            }
    return under;
}

void end_descendants(int group, int signal)
{
    if (group <= 0 && !descendants.adopted)
        return;
    const sigset_t old = hold_reaping();
    dev_t tty = 0;
    const dev_t* terminal = terminal_device(&tty) ? &tty : nullptr;
    HungUpOrphans orphans;
    hang_up_group(group, signal);
    hang_up_new_orphans(group, orphans);
    if (!wait_for_the_hung_up(group, terminal, orphans))
        kill_what_is_left(group, terminal);
    reap_all_ended();
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

} // namespace platform
