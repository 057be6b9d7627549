// Ending by a signal: the hooks put things back first, and an interrupt
// that comes while a transaction holds the board (directly or through the
// multitasking guard) waits for the transaction's end; a second interrupt
// or a hold that never ends does not keep the program alive; a child
// program's process group gets the signal and is gone before the hooks
// run; a bus error in a guarded mapping ends the program with its message,
// one elsewhere stays a fault. Each case runs in a child process that the
// signal ends.
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "platform/termination.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <chrono>
#include <string>
#include <thread>

using namespace platform;

namespace {

int report_fd = -1;

void say(const char* text)
{
    ssize_t n = write(report_fd, text, std::char_traits<char>::length(text));
    (void)n;
}

void restored() { say("restored;"); }

struct Outcome {
    int signal = 0;   // the signal that ended the child, 0 for an exit
    int status = -1;  // its exit status otherwise
    std::string said; // what it reported, in order
};

// Runs the case in a child with the hook in place; gives up on a child that
// is still alive after ten seconds.
Outcome in_child(void (*scenario)())
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        report_fd = fds[1];
        reset_termination();
        termination_install(false);
        at_termination(restored);
        scenario();
        say("lived;");
        _exit(0);
    }
    close(fds[1]);
    Outcome o;
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (i == 999) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the child never ended";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        o.said.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (WIFSIGNALED(status))
        o.signal = WTERMSIG(status);
    else
        o.status = WEXITSTATUS(status);
    return o;
}

// A port whose claim and release say so.
void use_saying_port()
{
    set_port_backend({[](void*, uint16_t) -> uint8_t { return 0xFF; }, [](void*, uint16_t, uint8_t) {}, nullptr,
                      [](void*) { say("claim;"); }, [](void*) { say("release;"); }});
}

} // namespace

TEST(Termination, AnInterruptWithNothingHeldEndsAtOnceAfterTheHooks)
{
    const Outcome o = in_child([] {
        raise(SIGINT);
        say("went on;");
    });
    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_EQ(o.said, "restored;");
}

TEST(Termination, EndingSignalsWaitForTheLastRelease)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        static int sent;
        sent = sig;
        const Outcome o = in_child([] {
            termination_hold();
            termination_hold();
            raise(sent);
            say(termination_pending() == sent ? "waits;" : "lost;");
            termination_release();
            say("inner released;");
            termination_release();
            say("went on;");
        });
        EXPECT_EQ(o.signal, sig);
        EXPECT_EQ(o.said, "waits;inner released;restored;");
    }
}

TEST(Termination, ASecondInterruptEndsAHeldProgram)
{
    const Outcome o = in_child([] {
        termination_hold();
        raise(SIGINT);
        say("waits;");
        raise(SIGINT);
        say("went on;");
    });
    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_EQ(o.said, "waits;restored;");
}

TEST(Termination, AHoldThatNeverEndsDoesNotKeepTheProgramAlive)
{
    const Outcome o = in_child([] {
        termination_hold();
        raise(SIGTERM);
        say("waits;");
        for (;;)
            pause();
    });
    EXPECT_EQ(o.signal, SIGTERM);
    EXPECT_EQ(o.said, "waits;restored;");
}

// The guard's section is the hold: the port is released before the
// program ends, and ending the time slice ends the hold too.
TEST(Termination, TheGuardsSectionHoldsAnInterrupt)
{
    Outcome o = in_child([] {
        use_saying_port();
        mpx_begin_critical();
        mpx_begin_critical();
        raise(SIGINT);
        say("waits;");
        mpx_end_critical();
        say("nested end;");
        mpx_end_critical();
        say("went on;");
    });
    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_EQ(o.said, "claim;waits;nested end;release;restored;");

    o = in_child([] {
        use_saying_port();
        mpx_begin_critical();
        raise(SIGINT);
        say("waits;");
        mpx_release_timeslice();
        say("went on;");
    });
    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_EQ(o.said, "claim;waits;release;restored;");

    // Outside a section an interrupt is not held.
    o = in_child([] {
        use_saying_port();
        mpx_begin_critical();
        mpx_end_critical();
        raise(SIGINT);
        say("went on;");
    });
    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_EQ(o.said, "claim;release;restored;");
}

namespace {

// How the processes of a child's group take the hang-up and the
// termination signal: they end by them, they ignore them, or they shrug off
// the hang-up and, given the termination signal, hang up the program in
// turn and end (a second, different ending signal that comes while the
// first one's ending waits for the group).
enum class GroupWay { EndsByThem, IgnoresThem, HangsUpTheProgram };

pid_t the_program;

void hang_up_the_program_and_end(int)
{
    kill(the_program, SIGHUP);
    _exit(0);
}

// A process group of its own: a leader and a member, both asleep, taking
// the signals `way`. Answered once both are there.
pid_t start_group(GroupWay way)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    the_program = getpid();
    const pid_t leader = fork();
    if (leader == 0) {
        setpgid(0, 0);
        // Not the program's handlers, which the fork left here.
        signal(SIGHUP, way == GroupWay::EndsByThem ? SIG_DFL : SIG_IGN);
        signal(SIGTERM, way == GroupWay::EndsByThem    ? SIG_DFL
                        : way == GroupWay::IgnoresThem ? SIG_IGN
                                                       : hang_up_the_program_and_end);
        if (fork() == 0) {
            ssize_t n = write(ready[1], "", 1);
            (void)n;
            for (;;)
                pause();
        }
        for (;;)
            pause();
    }
    setpgid(leader, leader);
    close(ready[1]);
    char byte;
    ssize_t n = read(ready[0], &byte, 1);
    (void)n;
    close(ready[0]);
    return leader;
}

pid_t group_of_child;

void say_whether_the_group_is_gone()
{
    say(kill(-group_of_child, 0) != 0 ? "group gone;" : "group alive;");
}

} // namespace

// A hang-up reaches the child's whole group, which is waited for before
// the hooks run; a group that ignores it is killed after a while.
TEST(Termination, TheChildsGroupGoesFirst)
{
    for (bool stubborn : {false, true}) {
        SCOPED_TRACE(stubborn ? "ignores the signal" : "ends by it");
        static bool ignoring;
        ignoring = stubborn;
        const Outcome o = in_child([] {
            prctl(PR_SET_CHILD_SUBREAPER, 1); // the member's end comes back here
            group_of_child = start_group(ignoring ? GroupWay::IgnoresThem : GroupWay::EndsByThem);
            at_termination(say_whether_the_group_is_gone);
            termination_child(group_of_child);
            raise(SIGHUP);
            say("went on;");
        });
        EXPECT_EQ(o.signal, SIGHUP);
        EXPECT_EQ(o.said, "group gone;restored;");
    }
}

// The ending runs once, whichever way it began: a hang-up that comes while
// the termination's ending waits for the child's group waits in turn, and
// the program ends by the termination, the hooks run once the group is
// gone.
TEST(Termination, ASecondEndingSignalWaitsForTheFirstsEnding)
{
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "ended at the release" : "ended in the handler");
        static bool in_hold;
        in_hold = held;
        const Outcome o = in_child([] {
            prctl(PR_SET_CHILD_SUBREAPER, 1); // the member's end comes back here
            group_of_child = start_group(GroupWay::HangsUpTheProgram);
            at_termination(say_whether_the_group_is_gone);
            termination_child(group_of_child);
            if (in_hold)
                termination_hold();
            raise(SIGTERM);
            termination_release();
            say("went on;");
        });
        EXPECT_EQ(o.signal, SIGTERM);
        EXPECT_EQ(o.said, "group gone;restored;");
    }
}

namespace {

constexpr std::size_t kMapped = 8192;

// Two pages of a file mapped shared, the file then cut to nothing under the
// mapping, as another program's truncate would: an access faults.
char* mapping_cut_short()
{
    char name[] = "/tmp/kav5-termination-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        _exit(90);
    unlink(name);
    void* map = ftruncate(fd, kMapped) == 0
                    ? mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                    : MAP_FAILED;
    if (map == MAP_FAILED || ftruncate(fd, 0) != 0)
        _exit(91);
    dup2(report_fd, STDERR_FILENO); // the message among what the case reports
    return static_cast<char*>(map);
}

void touch(const char* at)
{
    const volatile char* byte = at;
    (void)*byte;
}

// Under AddressSanitizer the faults passed on go to the sanitizer's own
// handler, which reports them and aborts.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerTakesFaults = true;
#else
constexpr bool kSanitizerTakesFaults = false;
#endif

} // namespace

// A bus error inside a guarded range ends the program as an ending signal
// would, hooks first, then its message and status 1, whether the faults'
// own handler came before the guard or after it; one outside every guarded
// range, after the guard is lifted, or sent by another program stays the
// fault it is, the faults' handler run when there is one.
TEST(Termination, ABusErrorInAGuardedMappingEndsWithItsMessage)
{
    struct Case {
        const char* what;
        void (*scenario)();
        int signal;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"guarded",
         [] {
             char* map = mapping_cut_short();
             guard_mapping(map, kMapped, "the file is gone");
             touch(map + 4096);
         },
         0, 1, "restored;the file is gone\n"},
        {"faults handled before the guard",
         [] {
             termination_install(true);
             char* map = mapping_cut_short();
             guard_mapping(map, kMapped, "the file is gone");
             touch(map);
         },
         0, 1, "restored;the file is gone\n"},
        {"faults handled after the guard",
         [] {
             char* map = mapping_cut_short();
             guard_mapping(map, kMapped, "the file is gone");
             termination_install(true);
             touch(map + kMapped - 1);
         },
         0, 1, "restored;the file is gone\n"},
        {"outside the range",
         [] {
             char* map = mapping_cut_short();
             guard_mapping(map, 4096, "the file is gone");
             touch(map + 4096);
         },
         SIGBUS, -1, ""},
        {"outside the range, faults handled",
         [] {
             char* map = mapping_cut_short();
             guard_mapping(map, 4096, "the file is gone");
             termination_install(true);
             touch(map + 4096);
         },
         SIGBUS, -1, "restored;"},
        {"guard lifted",
         [] {
             char* map = mapping_cut_short();
             guard_mapping(map, kMapped, "the file is gone");
             unguard_mapping(map);
             touch(map);
         },
         SIGBUS, -1, ""},
        {"sent, not a fault",
         [] {
             char* map = mapping_cut_short();
             guard_mapping(map, kMapped, "the file is gone");
             raise(SIGBUS);
         },
         SIGBUS, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = in_child(c.scenario);
        if (c.signal != 0 && kSanitizerTakesFaults) {
            EXPECT_NE(o.signal, 0);
            EXPECT_EQ(o.said.find("the file is gone"), std::string::npos) << o.said;
            continue;
        }
        EXPECT_EQ(o.signal, c.signal);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.said, c.said);
    }
}
