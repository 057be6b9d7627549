// The system's processes as /proc shows them: a process's run state,
// parent, group, session and start read whatever its name holds, an ended one told
// from a live one, and the scan finds the processes there are.
#include "platform/processes.h"

#include "support/processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

// A child in a process group of its own whose name looks like the fields
// that follow it in a stat line; it lives as long as the object.
struct OddlyNamedChild {
    pid_t pid = -1;
    int wake = -1;

    OddlyNamedChild()
    {
        int ready[2], wakes[2];
        if (pipe(ready) != 0 || pipe(wakes) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_NAME, "a) Z 1 2 (b");
            close(wakes[1]);
            (void)!write(ready[1], "", 1);
            char c;
            (void)!read(wakes[0], &c, 1);
            _exit(0);
        }
        char c;
        (void)!read(ready[0], &c, 1);
        close(ready[0]);
        close(ready[1]);
        close(wakes[0]);
        wake = wakes[1];
    }
    ~OddlyNamedChild()
    {
        close(wake);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
    OddlyNamedChild(const OddlyNamedChild&) = delete;
    OddlyNamedChild& operator=(const OddlyNamedChild&) = delete;
};

} // namespace

TEST(ProcessStat, TheFieldsAfterANameThatLooksLikeThem)
{
    const OddlyNamedChild child;
    ASSERT_GT(child.pid, 0);
    ProcessStat self, p;
    ASSERT_TRUE(read_process_stat(getpid(), self));
    ASSERT_TRUE(read_process_stat(child.pid, p));
    EXPECT_EQ(p.pid, child.pid);
    EXPECT_TRUE(p.state == 'S' || p.state == 'R') << p.state;
    EXPECT_FALSE(has_ended(p));
    EXPECT_EQ(p.parent, getpid());
    EXPECT_EQ(p.group, child.pid);
    EXPECT_EQ(self.group, getpgrp());
    EXPECT_EQ(p.session, getsid(0));
    EXPECT_EQ(self.session, getsid(0));
    EXPECT_GT(self.start, 0u);
    EXPECT_GE(p.start, self.start); // started after this process

    ProcessStat again;
    ASSERT_TRUE(read_process_stat(child.pid, again));
    EXPECT_EQ(again.start, p.start);
}

TEST(ProcessStat, AnEndedProcessIsToldFromALiveOne)
{
    const test_processes::UncollectedProcess uncollected;
    ProcessStat p;
    ASSERT_TRUE(read_process_stat(uncollected.pid, p));
    EXPECT_TRUE(has_ended(p));
    EXPECT_EQ(p.parent, getpid());
    EXPECT_FALSE(read_process_stat(test_processes::ended_process(), p));
    EXPECT_FALSE(read_process_stat(0, p));
}

TEST(ProcessScan, FindsThisProcessAndItsChildren)
{
    const OddlyNamedChild child;
    bool self = false, found_child = false;
    ProcessStat p;
    for (ProcessScan scan; scan.next(p);) {
        self = self || p.pid == getpid();
        found_child = found_child || (p.pid == child.pid && p.parent == getpid());
    }
    EXPECT_TRUE(self);
    EXPECT_TRUE(found_child);
}

// A process is held as it was listed: one whose id now names a process of
// another start is not held; a held one is reached until it ends, and
// once it is collected a signal through the hold reaches nothing.
TEST(HeldProcess, ReachesTheProcessListedAndNoOther)
{
    const OddlyNamedChild child;
    ProcessStat listed;
    ASSERT_TRUE(read_process_stat(child.pid, listed));
    ProcessStat another_start = listed;
    another_start.start += 1;
    EXPECT_FALSE(HeldProcess(another_start).held());

    const HeldProcess held(listed);
    ASSERT_TRUE(held.held());
    EXPECT_TRUE(held.signal(0));
    EXPECT_FALSE(held.gone());
    ASSERT_EQ(kill(child.pid, SIGKILL), 0);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT);
    EXPECT_TRUE(held.gone()); // ended, not yet collected
    waitpid(child.pid, nullptr, 0);
    EXPECT_TRUE(held.gone());
    EXPECT_FALSE(held.signal(0));
    EXPECT_FALSE(HeldProcess(listed).held());
}
