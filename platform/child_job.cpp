// The child on the program's terminal and the program as one job of the
// program's shell (see child_job.h): the job's process groups found under
// the program in /proc, stopped and waited for, then continued with the
// terminal given back.
#include "platform/child_job.h"

#include "platform/descendants.h"
#include "platform/processes.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {
namespace {

// A stopped process stops at once, unless it is in an uninterruptible wait
// (a disk, a network file system): then it stops when the wait ends, and
// the program does not wait for it longer than this.
constexpr int STOP_TICKS = 500;
constexpr int TICK_MS = 10;

// The job as the program stopped it.
struct JobStop {
    std::vector<pid_t> groups; // the groups stopped, the child's first
    pid_t holder = 0;          // the job's group that held the terminal, 0 none
    termios modes{};           // the terminal's modes then
    bool modes_kept = false;
};

bool stopped(const ProcessStat& p) { return p.state == 'T' || p.state == 't'; }

bool listed(const std::vector<pid_t>& groups, pid_t group)
{
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// True while a live process of one of `groups` has not stopped yet.
bool any_running(const std::vector<pid_t>& groups)
{
    ProcessStat p;
    for (ProcessScan scan; scan.next(p);)
        if (listed(groups, p.group) && !has_ended(p) && !stopped(p))
            return true;
    return false;
}

void wait_until_stopped(const std::vector<pid_t>& groups)
{
    for (int tick = 0; tick < STOP_TICKS && any_running(groups); ++tick)
        ::poll(nullptr, 0, TICK_MS);
}

// The processes under the program in its session: those on its terminal,
// not a daemon that left it; and none in the group of the session's
// leader, the shell's, whatever joined it.
std::vector<ProcessStat> job_processes()
{
    std::vector<ProcessStat> job = processes_under_program();
    const pid_t session = ::getsid(0);
    std::erase_if(job,
                  [session](const ProcessStat& p) { return p.session != session || p.group == session; });
    return job;
}

JobStop stop_job(pid_t child, int tty)
{
    JobStop stop;
    const pid_t holder = ::tcgetpgrp(tty);
    stop.groups.push_back(child);
    ::kill(-child, SIGSTOP);
    wait_until_stopped(stop.groups);
    const std::vector<ProcessStat> job = job_processes();
    for (const ProcessStat& p : job)
        if (p.group != ::getpgrp() && !listed(stop.groups, p.group) && !has_ended(p) && !stopped(p) &&
            ::kill(-p.group, SIGSTOP) == 0) // another user's group is out of reach: not waited for
            stop.groups.push_back(p.group);
    wait_until_stopped(stop.groups);
    const bool job_held = holder == child || std::any_of(job.begin(), job.end(), [&](const ProcessStat& p) {
                              return p.group == holder;
                          });
    if (job_held) {
        stop.holder = holder;
        stop.modes_kept = ::tcgetattr(tty, &stop.modes) == 0;
    }
    return stop;
}

void resume_job(pid_t child, int tty, const JobStop& stop)
{
    const bool holder_left = stop.holder != 0 && !group_gone(stop.holder);
    const pid_t holder = holder_left ? stop.holder : child;
    give_terminal(tty, holder, holder_left && stop.modes_kept ? &stop.modes : nullptr);
    for (auto group = stop.groups.rbegin(); group != stop.groups.rend(); ++group)
        ::kill(-*group, SIGCONT);
    ::kill(-holder, SIGWINCH);
}

} // namespace

void give_terminal(int tty, pid_t group, const termios* modes)
{
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    if (modes)
        tcsetattr(tty, TCSANOW, modes);
    tcsetpgrp(tty, group);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool group_gone(pid_t group) { return group > 0 && ::kill(-group, 0) != 0 && errno == ESRCH; }

bool job_group(pid_t group, pid_t child)
{
    if (group == ::getpgrp() || group == child)
        return true;
    const std::vector<ProcessStat> job = job_processes();
    return std::any_of(job.begin(), job.end(), [group](const ProcessStat& p) { return p.group == group; });
}

void stop_job_with_program(pid_t child, int tty)
{
    const JobStop stop = stop_job(child, tty);
    // The terminal is never taken: the program stops, and stops again
    // while continued with the terminal another's, until its shell gives
    // it the foreground, or a parent without job control continues it with
    // the terminal still the job's (or a group's that has ended).
    // In the group of its session's leader the program was not started by
    // a shell with job control (xterm -e, tmux, sh -c): nobody would ever
    // continue it, so the job goes on at once, as the terminal's own stop
    // keys do nothing to such a group.
    pid_t foreground = ::tcgetpgrp(tty);
    if (foreground != ::getpgrp() && ::getpgrp() != ::getsid(0)) {
        do {
            ::raise(SIGSTOP);
            foreground = ::tcgetpgrp(tty);
        } while (foreground >= 0 && foreground != ::getpgrp() && foreground != child &&
                 !listed(stop.groups, foreground) && foreground != stop.holder && !group_gone(foreground));
    }
    resume_job(child, tty, stop);
}

void follow_continue(pid_t child, int tty)
{
    const pid_t foreground = ::tcgetpgrp(tty);
    if (foreground == ::getpgrp()) {
        JobStop none;
        none.groups.push_back(child);
        resume_job(child, tty, none);
    } else if (foreground >= 0 && !group_gone(foreground) && !job_group(foreground, child)) {
        stop_job_with_program(child, tty);
    }
}

} // namespace platform
