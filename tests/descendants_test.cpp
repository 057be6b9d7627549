// The processes started under a program are signalled by what cannot pass
// to another process: a process that ended after its hang-up, its id then
// given to a newcomer, leaves the newcomer alone when the rest is killed;
// at the program's normal end (a terminal holder deep in the tree, reaped
// by its own parent) and as it ends by a signal (the running child's
// process group, whose id a new job takes for its own group). Each case
// runs in a PID namespace of its own, where a process can be given the id
// that just came free; a system that allows no such namespace to the user
// skips them.
#include "platform/descendants.h"
#include "platform/processes.h"

#include "support/pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

using namespace platform;

namespace {

int report_fd = -1;
int terminal = -1; // a pseudo-terminal: the program's, on its standard input

void say(const char* text) { (void)!write(report_fd, text, std::strlen(text)); }

bool write_file(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// A user namespace with this user as its root, and in it the PID and mount
// namespaces of the caller's next children.
bool enter_namespaces()
{
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    return unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) == 0 &&
           write_file("/proc/self/uid_map", "0 " + uid + " 1") &&
           write_file("/proc/self/setgroups", "deny") && write_file("/proc/self/gid_map", "0 " + gid + " 1");
}

// The namespace's own /proc, so that it shows the namespace's ids.
bool mount_own_proc()
{
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

// A child of the caller with the id `pid`, running `body`; -1 when the id
// is taken.
pid_t fork_with_id(pid_t pid, void (*body)())
{
    if (!write_file("/proc/sys/kernel/ns_last_pid", std::to_string(pid - 1)))
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        if (getpid() == pid)
            body();
        _exit(0);
    }
    if (child > 0 && child != pid) {
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

[[noreturn]] void sleep_on()
{
    for (;;)
        pause();
}

// A byte through a pipe: a process tells another it is ready.
void signal_ready(int fd) { (void)!write(fd, "", 1); }
bool wait_ready(int fd)
{
    char byte;
    return read(fd, &byte, 1) == 1;
}

// Pipes between the processes of a case, made before they fork.
struct Pipes {
    int ready[2];    // a process set up: to the namespace's first process
    int hung_up[2];  // the terminal holder's hang-up came: to the namespace's parent
    int go_on[2];    // the terminal holder may end: from the namespace's parent
    int newcomer[2]; // the id of the process that took a freed id
    int taken[2];    // the newcomer is there: to the namespace's parent
};

Pipes pipes;

bool make_pipes()
{
    for (int* p : {pipes.ready, pipes.hung_up, pipes.go_on, pipes.newcomer, pipes.taken})
        if (pipe(p) != 0)
            return false;
    return true;
}

void close_pipes(std::initializer_list<int> fds)
{
    for (int fd : fds)
        close(fd);
}

// Runs `inside` as the first process of a new PID namespace and `outside`
// (if any) in its parent, which may stop and continue it; what they said,
// in order, once all of the namespace is gone. "skip" where the namespace
// cannot be made.
std::string in_pid_namespace(void (*inside)(), void (*outside)(pid_t init))
{
    test_pty::Pty pty;
    int fds[2];
    if (!pty.open() || pipe(fds) != 0 || !make_pipes())
        return "no pipe";
    std::fflush(nullptr);
    const pid_t parent = fork();
    if (parent == 0) {
        setpgid(0, 0); // one group with the namespace's first process, for the time limit
        close(fds[0]);
        report_fd = fds[1];
        terminal = pty.slave;
        if (!enter_namespaces()) {
            say("skip");
            _exit(0);
        }
        const pid_t init = fork();
        if (init == 0) {
            if (!mount_own_proc() || dup2(terminal, 0) != 0) {
                say("skip");
                _exit(0);
            }
            inside();
            _exit(0);
        }
        // The parent's ends: the others see the end of what they read once
        // the namespace is gone.
        close_pipes({pipes.ready[0], pipes.ready[1], pipes.newcomer[0], pipes.newcomer[1], pipes.hung_up[1],
                     pipes.go_on[0], pipes.taken[1]});
        if (outside && init > 0)
            outside(init);
        waitpid(init, nullptr, 0);
        _exit(0);
    }
    close(fds[1]);
    close_pipes({pipes.ready[0], pipes.ready[1], pipes.hung_up[0], pipes.hung_up[1], pipes.go_on[0],
                 pipes.go_on[1], pipes.newcomer[0], pipes.newcomer[1], pipes.taken[0], pipes.taken[1]});
    std::string said;
    bool ended = false; // the end of what was said: all of the namespace gone
    pollfd readable{fds[0], POLLIN, 0};
    while (!ended && poll(&readable, 1, 20000) == 1) {
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        ended = n <= 0;
        if (n > 0)
            said.append(buf, static_cast<size_t>(n));
    }
    if (!ended) {
        kill(-parent, SIGKILL); // the namespace goes with its first process
        said += "never ended;";
    }
    waitpid(parent, nullptr, 0);
    close(fds[0]);
    return said;
}

void say_whether_the_newcomer_lives()
{
    pid_t newcomer = 0;
    if (read(pipes.newcomer[0], &newcomer, sizeof newcomer) == sizeof newcomer)
        say(process_gone(newcomer) ? "newcomer killed;" : "newcomer lives;");
}

// ---- At the program's normal end --------------------------------------------------

// The parent of a process that writes to the program's terminal and
// shrugs off the hang-up: once the hang-up came, the holder ends, this
// process reaps it and a newcomer is given its id.
[[noreturn]] void parent_of_a_terminal_holder()
{
    const pid_t holder = fork();
    if (holder == 0) {
        dup2(terminal, 1);
        signal(SIGHUP, [](int) { signal_ready(pipes.hung_up[1]); });
        signal_ready(pipes.ready[1]);
        wait_ready(pipes.go_on[0]);
        _exit(0);
    }
    waitpid(holder, nullptr, 0);
    const pid_t newcomer = fork_with_id(holder, sleep_on);
    say(newcomer == holder ? "id taken;" : "id not taken;");
    (void)!write(pipes.newcomer[1], &newcomer, sizeof newcomer);
    signal_ready(pipes.taken[1]);
    sleep_on();
}

void program_that_ends()
{
    std::atexit(say_whether_the_newcomer_lives); // after the program's own end
    adopt_descendants();
    if (fork() == 0)
        parent_of_a_terminal_holder();
    close(pipes.newcomer[1]);
    if (wait_ready(pipes.ready[0]))
        std::exit(0);
}

// The program stopped while the holder ends, is reaped and its id taken:
// its next look at the holder comes after all that.
void stop_the_program_meanwhile(pid_t program)
{
    if (!wait_ready(pipes.hung_up[0]))
        return;
    kill(program, SIGSTOP);
    int status = 0;
    waitpid(program, &status, WUNTRACED);
    say("hung up;");
    signal_ready(pipes.go_on[1]);
    wait_ready(pipes.taken[0]);
    kill(program, SIGCONT);
}

// ---- As the program ends by a signal ----------------------------------------------

pid_t the_group;

// A process of the program's that takes the running child's id, as soon as
// it is free, for a process group of its own, as a new job does.
[[noreturn]] void job_that_takes_the_groups_id()
{
    signal(SIGHUP, SIG_IGN);
    signal_ready(pipes.ready[1]);
    for (;;) {
        const pid_t newcomer = fork_with_id(the_group, [] {
            setpgid(0, 0);
            sleep_on();
        });
        if (newcomer > 0) {
            (void)!write(pipes.newcomer[1], &newcomer, sizeof newcomer);
            sleep_on();
        }
        poll(nullptr, 0, 2);
    }
}

void program_ended_by_a_signal()
{
    adopt_descendants();
    // The running child, in a group of its own: the hang-up ends it.
    the_group = fork();
    if (the_group == 0) {
        setpgid(0, 0);
        signal_ready(pipes.ready[1]);
        sleep_on();
    }
    setpgid(the_group, the_group);
    // A child on the terminal that shrugs off the hang-up: the ending
    // waits its whole while, then kills.
    if (fork() == 0) {
        dup2(terminal, 1);
        signal(SIGHUP, SIG_IGN);
        signal_ready(pipes.ready[1]);
        sleep_on();
    }
    if (fork() == 0)
        job_that_takes_the_groups_id();
    close(pipes.newcomer[1]);
    for (int i = 0; i < 3; ++i)
        wait_ready(pipes.ready[0]);
    end_descendants(the_group, SIGTERM);
    pid_t newcomer = 0;
    if (read(pipes.newcomer[0], &newcomer, sizeof newcomer) == sizeof newcomer) {
        say(newcomer == the_group ? "id taken;" : "id not taken;");
        say(process_gone(newcomer) ? "newcomer killed;" : "newcomer lives;");
    }
}

} // namespace

TEST(Descendants, ATerminalHolderThatEndedLeavesItsIdsNewcomerAlone)
{
    const std::string said = in_pid_namespace(program_that_ends, stop_the_program_meanwhile);
    if (said == "skip")
        GTEST_SKIP() << "no PID namespace for this user";
    EXPECT_EQ(said, "hung up;id taken;newcomer lives;");
}

TEST(Descendants, TheChildsGroupThatEndedLeavesItsIdsNewcomerAlone)
{
    const std::string said = in_pid_namespace(program_ended_by_a_signal, nullptr);
    if (said == "skip")
        GTEST_SKIP() << "no PID namespace for this user";
    EXPECT_EQ(said, "id taken;newcomer lives;");
}
