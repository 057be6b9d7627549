// KAV5D in a terminal of its own (a pseudo-terminal that the test holds),
// started as a job by a small job-control parent: stopped by Ctrl+Z and
// continued, the terminal's own cursor shape given back whenever the
// debugger lets the terminal go; and, with another program holding the
// terminal after DOS, ended from outside by a hang-up or a termination
// signal: the debugger hangs up the child's process group and the jobs in
// groups of their own, waits for them, gives the terminal back in the modes
// it had before the debugger started, and ends by that signal. No process
// of its is left but the jobs that let the terminal go: the test is the
// subreaper of whatever would be orphaned, and the child and what it
// started are gone. At QUIT, what still holds the terminal is gone too.
#include "file_text.h"
#include "saved_board.h"
#include "script_run.h"
#include "support/pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_files::read_file;
using test_files::write_file;

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
const fs::path kDebugger = fs::path(KAV_BINARY_DIR) / "debugger" / "kav5d";

using Clock = std::chrono::steady_clock;

using test_pty::Pty;

bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Gone: no such process, or one this test's reaping has not reached yet.
bool gone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

bool stopped(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

// A process id written by a shell into a file, once the file is whole.
pid_t pid_in(const fs::path& file)
{
    const std::string text = read_file(file);
    return text.empty() || text.back() != '\n' ? 0 : static_cast<pid_t>(std::atol(text.c_str()));
}

struct Children : ::testing::Test {
    script_run::TempDir temp;
    const fs::path dir = temp.path;

    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        fs::copy_file(kApps / "K5X.KAV", dir / "K5X.KAV");
        // Orphans come to the test, which reaps them: none may be left.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    // The debugger's environment, in a child about to start it: a terminal
    // of its own, the virtual board in the test's folder, `comspec` as its
    // command processor and a plain shell prompt.
    void set_debugger_environment(const std::string& comspec)
    {
        for (const char* name : {"KAV5_CONSOLE", "KAV5_KEYS", "KAV5_SCREEN", "KAV5_ROWS", "KAV5_GRAPHICS"})
            ::unsetenv(name);
        ::setenv("TERM", "xterm", 1);
        ::setenv("KAV5_LINK", "vboard", 1);
        ::setenv("KAV5_VBOARD_STATE", (dir / "board.state").c_str(), 1);
        ::setenv("COMSPEC", comspec.c_str(), 1);
        ::setenv("PS1", "$ ", 1);
    }

    // The job-control parent: a session of its own on the terminal, the
    // debugger a job in the foreground of it. It answers the debugger's
    // process id through `report`, then its status once it ends, and stays
    // (a session leader that ended would hang the terminal up, which ends
    // whatever runs on it) until the test ends it.
    [[noreturn]] void job_parent(Pty& pty, const std::string& comspec, int report)
    {
        ::setsid();
        const int tty = ::open(pty.slave_name.c_str(), O_RDWR);
        if (tty < 0)
            ::_exit(96);
        const pid_t debugger = ::fork();
        if (debugger == 0) {
            ::setpgid(0, 0);
            ::signal(SIGTTOU, SIG_IGN);
            ::tcsetpgrp(tty, ::getpid());
            ::signal(SIGTTOU, SIG_DFL);
            ::dup2(tty, 0);
            ::dup2(tty, 1);
            ::dup2(tty, 2);
            if (::chdir(dir.c_str()) != 0)
                ::_exit(97);
            set_debugger_environment(comspec);
            ::setenv("ENV", (dir / "profile.sh").c_str(), 1); // read by an interactive sh
            ::execl(kDebugger.c_str(), kDebugger.c_str(), static_cast<char*>(nullptr));
            ::_exit(99);
        }
        ::setpgid(debugger, debugger);
        ssize_t n = ::write(report, &debugger, sizeof debugger);
        int status = 0;
        while (::waitpid(debugger, &status, 0) < 0 && errno == EINTR) {
        }
        const int ended = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        n = ::write(report, &ended, sizeof ended);
        (void)n;
        for (;;)
            ::pause();
    }

    // The debugger started as a job of job_parent on the terminal (the
    // command processor /bin/sh); both ended, with whatever they started,
    // when the record goes, however the test ends.
    struct Job {
        pid_t parent = 0;
        pid_t debugger = 0;
        Job() = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        ~Job()
        {
            if (debugger > 0)
                ::kill(-debugger, SIGKILL);
            if (parent > 0) {
                ::kill(parent, SIGKILL);
                ::waitpid(parent, nullptr, 0);
            }
            until([] { return ::waitpid(-1, nullptr, WNOHANG) < 0; }, 5);
        }
    };

    void start_job(Pty& pty, Job& job)
    {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        job.parent = ::fork();
        if (job.parent == 0) {
            ::close(fds[0]);
            job_parent(pty, "/bin/sh", fds[1]);
        }
        ::close(fds[1]);
        pty.start_reading();
        const bool started = ::read(fds[0], &job.debugger, sizeof job.debugger) == sizeof job.debugger;
        ::close(fds[0]);
        ASSERT_TRUE(started) << "the debugger did not start";
    }

    static pid_t foreground(const Pty& pty)
    {
        pid_t group = 0;
        return ::ioctl(pty.master, TIOCGPGRP, &group) == 0 ? group : -1;
    }

    // An interactive shell with job control on the terminal (the job's
    // parent), and the debugger started as a job of it, with `comspec` as
    // its command processor, up to its first screen.
    void start_in_shell(Pty& pty, Job& job, const std::string& comspec)
    {
        job.parent = ::fork();
        if (job.parent == 0) {
            ::setsid();
            const int tty = ::open(pty.slave_name.c_str(), O_RDWR);
            if (tty < 0 || ::chdir(dir.c_str()) != 0)
                ::_exit(96);
            ::dup2(tty, 0);
            ::dup2(tty, 1);
            ::dup2(tty, 2);
            set_debugger_environment(comspec);
            ::unsetenv("ENV");
            ::setenv("D", kDebugger.c_str(), 1);
            ::execl("/bin/sh", "sh", "-i", static_cast<char*>(nullptr));
            ::_exit(99);
        }
        ASSERT_GT(job.parent, 0);
        pty.start_reading();
        ASSERT_TRUE(until([&] { return pty.shows("$ "); }, 10)) << pty.seen_so_far();
        pty.type("$D\r");
        ASSERT_TRUE(until([&] { return pty.shows("KAV Ready"); }, 30)) << pty.seen_so_far();
        job.debugger = foreground(pty);
        ASSERT_GT(job.debugger, 0);
    }

    // The debugger started as a job of an interactive shell, its DOS running
    // `comspec` with the terminal, and then stopped from elsewhere by
    // `stop`, the shell at the terminal again; the child's process id.
    void stopped_during_dos(Pty& pty, Job& job, const std::string& comspec, int stop, pid_t& child)
    {
        ASSERT_NO_FATAL_FAILURE(start_in_shell(pty, job, comspec));
        pty.type("DOS\r");
        ASSERT_TRUE(
            until([&] { return (child = pid_in(dir / "child.pid")) > 0 && foreground(pty) == child; }, 30))
            << "the child did not get the terminal";
        ::kill(job.debugger, stop);
        ASSERT_TRUE(until([&] { return stopped(job.debugger) && foreground(pty) == job.parent; }, 30))
            << "the shell did not take the terminal";
    }

    struct Outcome {
        int status = -1;      // the debugger's: 128 + signal when one ended it
        bool stopped = false; // found stopped instead of ended
        bool modes_kept = false;
        bool child_gone = false;
        bool grandchild_gone = false;
        std::vector<bool> jobs_gone; // of `jobs`, as the debugger ended
    };

    // Processes the shell started, put here by the test while the child runs.
    std::vector<pid_t> jobs;

    static bool until(const std::function<bool()>& what, int seconds)
    {
        const auto give_up = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < give_up) {
            if (what())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // What a test does while the child runs: with the debugger's and the
    // child's process ids and the terminal.
    using Meanwhile = std::function<void(pid_t debugger, pid_t child, Pty& pty)>;

    // Starts the debugger, types DOS, waits for the child to run, sends the
    // signal to the debugger (none: the test ends it meanwhile) and watches
    // it end, reaping orphans meanwhile.
    Outcome run(const std::string& comspec, int sig, bool with_grandchild, const Meanwhile& meanwhile = {})
    {
        Outcome o;
        Pty pty;
        if (!pty.open()) {
            ADD_FAILURE() << "no pseudo-terminal";
            return o;
        }
        termios before{};
        ::tcgetattr(pty.slave, &before);
        int fds[2];
        if (::pipe(fds) != 0)
            return o;
        const pid_t parent = ::fork();
        if (parent == 0) {
            ::close(fds[0]);
            job_parent(pty, comspec, fds[1]);
        }
        ::close(fds[1]);
        pty.start_reading();
        pid_t debugger = 0;
        if (::read(fds[0], &debugger, sizeof debugger) != sizeof debugger) {
            ADD_FAILURE() << "the debugger did not start";
            ::close(fds[0]);
            return o;
        }

        pid_t child = 0, grandchild = 0;
        if (until([&] { return pty.shows("KAV Ready"); }, 30)) {
            pty.type("DOS\r");
            if (until([&] { return (child = pid_in(dir / "child.pid")) > 0; }, 10) && with_grandchild)
                until([&] { return (grandchild = pid_in(dir / "grandchild.pid")) > 0; }, 10);
        }
        EXPECT_GT(child, 0) << "DOS started nothing";
        EXPECT_TRUE(!with_grandchild || grandchild > 0) << "the child started nothing";
        jobs.clear();
        if (meanwhile && child > 0)
            meanwhile(debugger, child, pty);
        if (sig != 0)
            ::kill(debugger, sig);

        const bool ended = until(
            [&] {
                while (::waitpid(-1, nullptr, WNOHANG) > 0) {
                }
                pollfd p{fds[0], POLLIN, 0};
                return ::poll(&p, 1, 0) == 1 && ::read(fds[0], &o.status, sizeof o.status) == sizeof o.status;
            },
            10);
        ::close(fds[0]);
        o.stopped = !ended && stopped(debugger);
        o.child_gone = child > 0 && gone(child);
        o.grandchild_gone = grandchild > 0 && gone(grandchild);
        for (pid_t job : jobs)
            o.jobs_gone.push_back(gone(job));
        termios after{};
        ::tcgetattr(pty.slave, &after);
        o.modes_kept = same_modes(before, after);

        ::kill(-debugger, SIGKILL);
        if (child > 0)
            ::kill(-child, SIGKILL);
        for (pid_t job : jobs)
            ::kill(job, SIGKILL);
        ::kill(parent, SIGKILL);
        ::waitpid(parent, nullptr, 0);
        until([] { return ::waitpid(-1, nullptr, WNOHANG) < 0; }, 5); // the orphans of a failure
        return o;
    }

    void expect_clean_end(const Outcome& o, int sig, bool with_grandchild)
    {
        EXPECT_FALSE(o.stopped) << "the debugger is stopped";
        EXPECT_EQ(o.status, 128 + sig);
        EXPECT_TRUE(o.modes_kept) << "the terminal's modes were not given back";
        EXPECT_TRUE(o.child_gone) << "the child outlived the debugger";
        if (with_grandchild) {
            EXPECT_TRUE(o.grandchild_gone) << "the child's own child outlived the debugger";
        }
    }
};

// A command processor that runs a program of its own and waits for it.
TEST_F(Children, AnEndingSignalEndsTheChildsGroupFirst)
{
    write_file(dir / "child.sh",
               "#!/bin/sh\n"
               "sleep 60 &\n"
               "echo $! > grandchild.tmp && mv grandchild.tmp grandchild.pid\n"
               "echo $$ > child.tmp && mv child.tmp child.pid\n"
               "wait\n");
    fs::permissions(dir / "child.sh", fs::perms::owner_all);
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(dir / "child.pid");
        fs::remove(dir / "grandchild.pid");
        expect_clean_end(run((dir / "child.sh").string(), sig, true), sig, true);
    }
}

// A child that shrugs off the hang-up is also given the signal that ended
// the debugger, so that it can end in its own way before it would be killed.
TEST_F(Children, AChildThatIgnoresTheHangUpGetsTheEndingSignalToo)
{
    write_file(dir / "child.sh",
               "#!/bin/sh\n"
               "trap '' HUP\n"
               "trap 'echo $$ > ended.tmp && mv ended.tmp ended; exit 0' TERM\n"
               "echo $$ > child.tmp && mv child.tmp child.pid\n"
               "while :; do sleep 1; done\n");
    fs::permissions(dir / "child.sh", fs::perms::owner_all);
    expect_clean_end(run((dir / "child.sh").string(), SIGTERM, false), SIGTERM, false);
    EXPECT_TRUE(fs::exists(dir / "ended")) << "the child was killed without the signal";
}

// An interactive shell takes the terminal for its own process group; it
// ignores a termination request, so the debugger ends it after a while.
TEST_F(Children, AnInteractiveShellIsEndedWithTheDebugger)
{
    write_file(dir / "profile.sh", "echo $$ > child.tmp && mv child.tmp child.pid\n");
    for (int sig : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(dir / "child.pid");
        expect_clean_end(run("/bin/sh", sig, false), sig, false);
    }
}

// Ctrl+Z at the child stops the child's group alone; the debugger follows
// it into the stop, so that the shell that started the debugger has its job
// stopped, and leaves the terminal to the child (a shell with job control
// takes it). Continued by a parent without job control, the terminal still
// the child's, the debugger lets the child go on.
TEST_F(Children, AChildStoppedAtTheTerminalStopsTheDebuggerToo)
{
    write_file(dir / "child.sh",
               "#!/bin/sh\n"
               "echo $$ > child.tmp && mv child.tmp child.pid\n"
               "kill -STOP $$\n"
               "echo $$ > continued.tmp && mv continued.tmp continued\n");
    fs::permissions(dir / "child.sh", fs::perms::owner_all);
    const Outcome o =
        run((dir / "child.sh").string(), SIGTERM, false, [&](pid_t debugger, pid_t child, Pty& pty) {
            auto foreground = [&] { return Children::foreground(pty); };
            ASSERT_TRUE(until([&] { return stopped(debugger); }, 10)) << "the debugger went on";
            EXPECT_EQ(foreground(), child) << "the debugger took the terminal";
            EXPECT_FALSE(fs::exists(dir / "continued"));
            ::kill(debugger, SIGCONT);
            EXPECT_TRUE(until([&] { return pid_in(dir / "continued") == child; }, 10))
                << "the child stayed stopped";
            EXPECT_TRUE(until([&] { return foreground() == debugger; }, 10));
            EXPECT_FALSE(stopped(debugger));
        });
    expect_clean_end(o, SIGTERM, false);
}

// Switches the process has made: it grows once a stopped process has been
// continued and has stopped again.
long context_switches(pid_t pid)
{
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("voluntary_ctxt_switches:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 24);
}

// True once the process ignores a hang-up: a job started with nohup, once
// nohup has set that up (its id is known to the shell before).
bool ignores_hangup(pid_t pid)
{
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("SigIgn:");
    return at != std::string::npos &&
           (std::strtoull(status.c_str() + at + 7, nullptr, 16) & (1ull << (SIGHUP - 1)));
}

// The debugger a job of an interactive shell with job control, and stopped
// from elsewhere (SIGSTOP, which it never sees, or SIGTSTP sent to it
// alone) while the child of DOS holds the terminal: the shell takes the
// terminal meanwhile. At `fg` the
// shell gives it to the debugger's group, and the debugger gives it back
// to the child at once and continues it, one `fg` for the whole job:
// - a child that reads meanwhile stops at the terminal (SIGTTIN), and the
//   debugger, continued in the foreground, does not stop again;
// - a child that ignores that stop (as an interactive shell does) would
//   read an error in the background and end: it has the terminal before
//   it reads;
// - continued in the background (`bg`), the debugger stops again with the
//   child, leaving the shell the terminal, until `fg`.
TEST_F(Children, StoppedFromElsewhereOneFgGivesTheChildTheTerminalBack)
{
    struct Case {
        const char* name;
        bool ignores_stop; // the child ignores SIGTTIN and reads only after `fg`
        bool bg_first;
        int stop = SIGSTOP; // what stops the debugger
    };
    const Case cases[] = {
        {"a child that read meanwhile", false, false},
        {"a child that reads after fg", true, false},
        {"bg, then fg", false, true},
        {"a stop the debugger handles", true, false, SIGTSTP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"child.pid", "got"})
            fs::remove(dir / f);
        fs::remove(dir / "go");
        ASSERT_EQ(::mkfifo((dir / "go").c_str(), 0600), 0);
        write_file(dir / "child.sh", std::string("#!/bin/sh\n") + (c.ignores_stop ? "trap '' TTIN\n" : "") +
                                         "echo $$ > child.tmp && mv child.tmp child.pid\n"
                                         "read go < go\n"
                                         "if read line; then echo \"$line\"; else echo lost; fi > got.tmp\n"
                                         "mv got.tmp got\n");
        fs::permissions(dir / "child.sh", fs::perms::owner_all);

        Pty pty;
        ASSERT_TRUE(pty.open());
        Job job;
        ASSERT_NO_FATAL_FAILURE(start_in_shell(pty, job, (dir / "child.sh").string()));
        auto foreground = [&] { return Children::foreground(pty); };
        // The child goes on past `read go < go`: the test holds the pipe's
        // other end a moment once the child has opened it.
        auto let_child_read = [&] {
            int fd = -1;
            if (!until([&] { return (fd = ::open((dir / "go").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 10))
                return false;
            const bool written = ::write(fd, "\n", 1) == 1;
            ::close(fd);
            return written;
        };

        pty.type("DOS\r");
        pid_t child = 0;
        ASSERT_TRUE(
            until([&] { return (child = pid_in(dir / "child.pid")) > 0 && foreground() == child; }, 10))
            << "the child did not get the terminal";

        ::kill(job.debugger, c.stop);
        ASSERT_TRUE(until([&] { return stopped(job.debugger) && foreground() == job.parent; }, 10))
            << "the shell did not take the terminal";
        if (!c.ignores_stop) {
            ASSERT_TRUE(let_child_read());
            ASSERT_TRUE(until([&] { return stopped(child); }, 10)) << "the child read in the background";
        }
        if (c.bg_first) {
            const long before = context_switches(job.debugger);
            pty.type("bg\r");
            EXPECT_TRUE(
                until([&] { return context_switches(job.debugger) > before && stopped(job.debugger); }, 10))
                << "continued in the background, the debugger did not stop again";
            EXPECT_EQ(foreground(), job.parent) << "the debugger took the terminal from the shell";
            EXPECT_TRUE(stopped(child));
        }
        pty.type("fg\r");
        EXPECT_TRUE(until([&] { return foreground() == child && !stopped(child); }, 10))
            << "the child did not get the terminal back";
        EXPECT_FALSE(stopped(job.debugger)) << "the debugger stopped again";
        if (c.ignores_stop) {
            EXPECT_TRUE(let_child_read());
        }
        pty.type("hello\r");
        EXPECT_TRUE(until([&] { return read_file(dir / "got") == "hello\n"; }, 10))
            << "the child read: " << read_file(dir / "got");
        if (child > 0)
            ::kill(-child, SIGKILL);
    }
}

// Brought back by fg after a stop from elsewhere, the one it never saw
// (SIGSTOP) or one it took its child's job into (SIGTSTP), the debugger
// gives its child the terminal, continues it and tells it to redraw
// (SIGWINCH): an editor's screen has the shell's lines over it.
TEST_F(Children, BroughtBackByFgTheChildIsToldToRedraw)
{
    write_file(dir / "child.sh",
               "#!/bin/sh\n"
               "trap 'echo > redrawn.tmp && mv redrawn.tmp redrawn' WINCH\n"
               "echo $$ > child.tmp && mv child.tmp child.pid\n"
               "while :; do sleep 0.1; done\n");
    fs::permissions(dir / "child.sh", fs::perms::owner_all);
    for (int stop : {SIGSTOP, SIGTSTP}) {
        SCOPED_TRACE(strsignal(stop));
        for (const char* f : {"child.pid", "redrawn"})
            fs::remove(dir / f);
        Pty pty;
        ASSERT_TRUE(pty.open());
        Job job;
        pid_t child = 0;
        ASSERT_NO_FATAL_FAILURE(stopped_during_dos(pty, job, (dir / "child.sh").string(), stop, child));
        EXPECT_FALSE(fs::exists(dir / "redrawn"));
        pty.type("fg\r");
        EXPECT_TRUE(until([&] { return foreground(pty) == child && fs::exists(dir / "redrawn"); }, 30))
            << "the child was not told to redraw";
        ::kill(-child, SIGKILL);
    }
}

// The child ends while the debugger is stopped from elsewhere (SIGSTOP) and
// its shell has the terminal; continued in the background (SIGCONT from
// elsewhere), the debugger does not take the terminal back from the shell
// but stops again, until the shell's fg.
TEST_F(Children, ContinuedInTheBackgroundAfterItsChildEndedTheDebuggerWaitsForFg)
{
    write_file(dir / "child.sh",
               "#!/bin/sh\n"
               "echo $$ > child.tmp && mv child.tmp child.pid\n"
               "read go < go\n");
    fs::permissions(dir / "child.sh", fs::perms::owner_all);
    ASSERT_EQ(::mkfifo((dir / "go").c_str(), 0600), 0);
    Pty pty;
    ASSERT_TRUE(pty.open());
    Job job;
    pid_t child = 0;
    ASSERT_NO_FATAL_FAILURE(stopped_during_dos(pty, job, (dir / "child.sh").string(), SIGSTOP, child));
    int fd = -1;
    ASSERT_TRUE(until([&] { return (fd = ::open((dir / "go").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 30));
    EXPECT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
    ASSERT_TRUE(until([&] { return gone(child); }, 30)) << "the child did not end";

    const long before = context_switches(job.debugger);
    ::kill(job.debugger, SIGCONT);
    EXPECT_TRUE(until([&] { return context_switches(job.debugger) > before && stopped(job.debugger); }, 30))
        << "continued in the background, the debugger did not stop again";
    EXPECT_EQ(foreground(pty), job.parent) << "the debugger took the terminal from the shell";
    const std::size_t mark = pty.seen_so_far().size();
    pty.type("fg\r");
    EXPECT_TRUE(until(
        [&] {
            return foreground(pty) == job.debugger && !stopped(job.debugger) &&
                   pty.seen_so_far().find("ISASSEMBLY", mark) != std::string::npos;
        },
        30))
        << "fg did not bring the debugger back";
}

// Ctrl+Z stops the debugger every time: while a program runs on the board
// (the run's loop brings the screen up to date every few milliseconds),
// while it waits for a command, and while it waits for Enter after another
// program, with the terminal in the shell's modes. Continued, it takes the
// terminal again and draws its screen whole (or writes its prompt again),
// and the run goes on. So too after a stop it never saw (SIGSTOP from
// elsewhere), when the shell has taken the terminal back in its own modes.
TEST_F(Children, CtrlZStopsTheDebuggerEveryTime)
{
    fs::copy_file(fs::path(KAV_BINARY_DIR) / "target" / "SAMPLE.KAV", dir / "SAMPLE.KAV");
    Pty pty;
    ASSERT_TRUE(pty.open());
    termios shell_modes{};
    ASSERT_EQ(::tcgetattr(pty.slave, &shell_modes), 0);
    Job job;
    ASSERT_NO_FATAL_FAILURE(start_job(pty, job));
    const pid_t debugger = job.debugger;
    auto send = [&](const std::string& bytes) { // at once, as a terminal sends a key's sequence
        const ssize_t n = ::write(pty.master, bytes.data(), bytes.size());
        (void)n;
    };
    auto shows_from = [&](std::size_t mark, const std::string& text) {
        return until([&] { return pty.seen_so_far().find(text, mark) != std::string::npos; }, 10);
    };
    // Ctrl+Z, the stop and the terminal's modes meanwhile (or a stop from
    // elsewhere, after which the shell sets its own modes), then the
    // continuation; with `back`, the text that shows the screen again, and
    // the program's modes.
    enum class Stop { ctrl_z, from_elsewhere };
    auto stop_and_continue = [&](const char* back, Stop how = Stop::ctrl_z) {
        termios now{};
        if (how == Stop::ctrl_z) {
            send("\x1a");
            if (!until([&] { return stopped(debugger); }, 3))
                return ::testing::AssertionFailure() << "Ctrl+Z was lost";
            ::tcgetattr(pty.slave, &now);
            if (!same_modes(now, shell_modes))
                return ::testing::AssertionFailure() << "the terminal was not given back in the shell's modes";
        } else {
            ::kill(debugger, SIGSTOP);
            if (!until([&] { return stopped(debugger); }, 3))
                return ::testing::AssertionFailure() << "SIGSTOP did not stop it";
            ::tcsetattr(pty.slave, TCSANOW, &shell_modes);
        }
        const std::size_t mark = pty.seen_so_far().size();
        ::kill(debugger, SIGCONT);
        if (!back && !until([&] { return !stopped(debugger); }, 3))
            return ::testing::AssertionFailure() << "continued, it stayed stopped";
        if (!back)
            return ::testing::AssertionSuccess();
        if (!shows_from(mark, back))
            return ::testing::AssertionFailure() << "continued, the screen did not come back";
        auto program_modes = [&] {
            return ::tcgetattr(pty.slave, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0;
        };
        if (!until(program_modes, 3))
            return ::testing::AssertionFailure() << "continued, the terminal is not in the program's modes";
        return ::testing::AssertionSuccess();
    };

    ASSERT_TRUE(shows_from(0, "KAV Ready"));
    vboard_test::SavedBoard board;
    ASSERT_TRUE(board.open((dir / "board.state").string())) << board.error;
    const volatile vboard::Board& shared = *board; // another process changes it
    send("\x1b");
    ASSERT_TRUE(shows_from(0, "Enter a command or F1 for help")); // Escape taken alone, not as Alt
    pty.type("LOAD SAMPLE\r");
    send("\x1b[15~"); // F5
    EXPECT_TRUE(until([&] { return shared.run == vboard::RunState::Running; }, 10));
    // A loss came about one time in ten: enough tries to catch it. Most
    // come while the screen is drawn again after the last.
    for (int i = 0; i < 50 && !HasFailure(); ++i) {
        SCOPED_TRACE("while a program runs, try " + std::to_string(i + 1));
        EXPECT_TRUE(stop_and_continue(i % 10 == 9 ? "Running:" : nullptr));
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
    }
    for (int i = 0; i < 3 && !HasFailure(); ++i) {
        SCOPED_TRACE("while a program runs, stopped from elsewhere, try " + std::to_string(i + 1));
        EXPECT_TRUE(stop_and_continue("Running:", Stop::from_elsewhere));
    }
    pty.type(" "); // stops the run
    EXPECT_TRUE(until([&] { return shared.run != vboard::RunState::Running; }, 10));
    for (int i = 0; i < 4 && !HasFailure(); ++i) {
        SCOPED_TRACE("while waiting for a command, try " + std::to_string(i + 1));
        EXPECT_TRUE(stop_and_continue("ISASSEMBLY", i % 2 ? Stop::from_elsewhere : Stop::ctrl_z));
    }
    const std::size_t mark = pty.seen_so_far().size();
    pty.type("\x7fKAV5A NOPE\r");
    EXPECT_TRUE(shows_from(mark, "Hit Enter to return to KAV5D"));
    for (Stop how : {Stop::ctrl_z, Stop::from_elsewhere})
        EXPECT_TRUE(stop_and_continue("Hit Enter to return to KAV5D", how)) << "while waiting for Enter";
    const std::size_t back = pty.seen_so_far().size();
    pty.type("\r");
    EXPECT_TRUE(shows_from(back, "ISASSEMBLY"));
}

// The cursor's last shape in what the terminal got, in xterm's words: the
// style set (1 block, 2 steady block, 3 underline) or "own" for the
// terminal's own shape given back (style 0); "" for none.
std::string last_cursor_shape(const std::string& output)
{
    const std::size_t at = output.rfind(" q");
    if (at == std::string::npos || at < 3 || output.compare(at - 3, 2, "\x1b[") != 0)
        return "";
    switch (output[at - 1]) {
    case '0': return "own";
    case '1': return "block";
    case '2': return "steady block";
    case '3': return "underline";
    default: return "?";
    }
}

// Insert and overwrite mode show their cursor shapes as they change, and
// whenever the debugger lets the terminal go the terminal gets its own
// shape back before anything else runs on it: at Ctrl+Z before the
// debugger stops, at DOS before the shell starts, and when a signal ends
// it. Its own is its default style, not the steady block that xterm's
// type names as its reset, which would lose a user's bar or blinking
// cursor.
TEST_F(Children, TheCursorShapeShowsAtOnceAndIsTheTerminalsOwnWhenTheDebuggerLetsGo)
{
    Pty pty;
    ASSERT_TRUE(pty.open());
    Job job;
    ASSERT_NO_FATAL_FAILURE(start_job(pty, job));
    // The shape last set in what came after `mark` (up to `text`, once
    // that has come) becomes `want` within a few seconds.
    auto shape_becomes = [&](std::size_t mark, const std::string& text, const std::string& want) {
        std::string shape = "(no " + text + ")";
        if (until(
                [&] {
                    const std::string seen = pty.seen_so_far();
                    const std::size_t end = text.empty() ? seen.size() : seen.find(text, mark);
                    if (end == std::string::npos)
                        return false;
                    shape = last_cursor_shape(seen.substr(mark, end - mark));
                    return shape == want;
                },
                5))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the cursor's shape is " << (shape.empty() ? "unset" : shape);
    };
    ASSERT_TRUE(until([&] { return pty.shows("KAV Ready"); }, 30));
    std::size_t mark = pty.seen_so_far().size();
    pty.type("\x1b"); // past the banner, to the command line
    EXPECT_TRUE(shape_becomes(mark, "Enter a command", "block")) << "overwrite mode";
    mark = pty.seen_so_far().size();
    pty.type("\x1b[2~"); // Ins
    EXPECT_TRUE(shape_becomes(mark, "", "underline")) << "insert mode";

    mark = pty.seen_so_far().size();
    pty.type("\x1a");
    ASSERT_TRUE(until([&] { return stopped(job.debugger); }, 3)) << "Ctrl+Z was lost";
    EXPECT_TRUE(shape_becomes(mark, "", "own")) << "stopped";
    mark = pty.seen_so_far().size();
    ::kill(job.debugger, SIGCONT);
    EXPECT_TRUE(shape_becomes(mark, "ISASSEMBLY", "underline")) << "continued";
    // A stop it never saw, during which another program may have set a
    // shape of its own: continued, it sets its own again.
    mark = pty.seen_so_far().size();
    ::kill(job.debugger, SIGSTOP);
    ASSERT_TRUE(until([&] { return stopped(job.debugger); }, 3));
    ::kill(job.debugger, SIGCONT);
    EXPECT_TRUE(shape_becomes(mark, "ISASSEMBLY", "underline")) << "continued after a stop it never saw";

    mark = pty.seen_so_far().size();
    pty.type("DOS\r");
    EXPECT_TRUE(shape_becomes(mark, "Type EXIT", "own")) << "DOS";
    mark = pty.seen_so_far().size();
    pty.type("exit\r");
    EXPECT_TRUE(shape_becomes(mark, "", "underline")) << "back from DOS, waiting for a key after the command";

    mark = pty.seen_so_far().size();
    ::kill(job.debugger, SIGTERM);
    EXPECT_TRUE(until([&] { return gone(job.debugger); }, 10)) << "SIGTERM did not end the debugger";
    EXPECT_TRUE(shape_becomes(mark, "", "own")) << "ended by a signal";
}

// An interactive shell with job control puts each job in a process group
// of its own, out of reach of a signal to the shell's group; a shell that
// ends on its hang-up leaves them to whoever adopts orphans. Ended by a
// signal, the debugger leaves none of them: a job in the background and
// one in the foreground, whichever shell ran them.
TEST_F(Children, TheShellsJobsEndWithTheDebugger)
{
    write_file(dir / "profile.sh", "echo $$ > child.tmp && mv child.tmp child.pid\n");
    write_file(dir / "bash.sh",
               "#!/bin/sh\n"
               "echo $$ > child.tmp && mv child.tmp child.pid\n"
               "exec bash --norc --noprofile -i\n");
    fs::permissions(dir / "bash.sh", fs::perms::owner_all);
    write_file(dir / "jobs",
               "sleep 2001 &\n"
               "echo $! > bg.tmp && mv bg.tmp bg.pid\n"
               "sh -c 'echo $$ > fg.tmp && mv fg.tmp fg.pid && exec sleep 1001'\n");
    std::vector<std::string> shells{"/bin/sh"};
    if (std::system("command -v bash >/dev/null 2>&1") == 0)
        shells.push_back((dir / "bash.sh").string());
    for (const std::string& shell : shells)
        for (int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(shell + ", " + strsignal(sig));
            for (const char* f : {"child.pid", "bg.pid", "fg.pid"})
                fs::remove(dir / f);
            const Outcome o = run(shell, sig, false, [&](pid_t, pid_t child, Pty& pty) {
                pty.type(". ./jobs\r");
                pid_t bg = 0, fg = 0;
                ASSERT_TRUE(until(
                    [&] { return (bg = pid_in(dir / "bg.pid")) > 0 && (fg = pid_in(dir / "fg.pid")) > 0; },
                    10))
                    << pty.seen_so_far();
                jobs = {bg, fg};
                EXPECT_NE(::getpgid(bg), child); // each a job of its own
                EXPECT_NE(::getpgid(fg), child);
            });
            expect_clean_end(o, sig, false);
            EXPECT_EQ(o.jobs_gone, (std::vector<bool>{true, true}));
        }
}

// The shell left with EXIT, its jobs in the background come to the
// debugger, which reaps each as it ends. At QUIT those that still hold the
// terminal are hung up and gone before the debugger is; those that let the
// terminal go run on, as the user started them: one with its input and
// output elsewhere, and one with its output elsewhere whose input the shell
// left on the terminal (which it can no longer read once the debugger is
// gone).
TEST_F(Children, AtQuitJobsThatHoldTheTerminalEndWithTheDebugger)
{
    write_file(dir / "profile.sh", "echo $$ > child.tmp && mv child.tmp child.pid\n");
    write_file(dir / "jobs",
               "sleep 2002 &\n"
               "echo $! > held.tmp && mv held.tmp held.pid\n"
               "sleep 2003 </dev/null >/dev/null 2>&1 &\n"
               "echo $! > free.tmp && mv free.tmp free.pid\n"
               "sleep 2004 >/dev/null 2>&1 &\n"
               "echo $! > out.tmp && mv out.tmp out.pid\n"
               "sleep 0.3 &\n"
               "echo $! > short.tmp && mv short.tmp short.pid\n"
               "exit\n");
    pid_t short_job = 0;
    bool short_reaped = false;
    const Outcome o = run("/bin/sh", 0, false, [&](pid_t debugger, pid_t child, Pty& pty) {
        pty.type(". ./jobs\r");
        ASSERT_TRUE(until([&] { return gone(child); }, 10)) << "the shell did not end";
        jobs = {pid_in(dir / "held.pid"), pid_in(dir / "free.pid"), pid_in(dir / "out.pid")};
        short_job = pid_in(dir / "short.pid");
        ASSERT_GT(short_job, 0);
        // Ended, and reaped by the debugger: no zombie of it stays.
        short_reaped = until([&] { return ::kill(short_job, 0) != 0; }, 10);
        ASSERT_TRUE(until([&] { return foreground(pty) == debugger; }, 10))
            << "the debugger did not take the terminal back";
        pty.type("QUIT\r");
    });
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.modes_kept);
    EXPECT_TRUE(short_reaped) << "an ended job stayed a zombie";
    EXPECT_EQ(o.jobs_gone, (std::vector<bool>{true, false, false}));
}

// Jobs that let the terminal go run on however the debugger ends: one
// started with nohup, and a daemon in a session of its own that shrugs off
// a hang-up. Ended by a signal, with the shell still there or left with
// EXIT (its jobs then the debugger's), the debugger hangs them up, as a
// terminal that closes does, and leaves them.
TEST_F(Children, JobsThatLetTheTerminalGoOutliveADebuggerEndedByASignal)
{
    write_file(dir / "profile.sh", "echo $$ > child.tmp && mv child.tmp child.pid\n");
    write_file(dir / "jobs",
               "nohup sleep 3001 >/dev/null 2>&1 &\n"
               "echo $! > nohup.tmp && mv nohup.tmp nohup.pid\n"
               "setsid sh -c 'trap \"\" HUP; echo $$ > daemon.tmp && mv daemon.tmp daemon.pid && "
               "exec sleep 3002' </dev/null >/dev/null 2>&1 &\n");
    for (bool shell_left : {false, true})
        for (int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(shell_left ? "after EXIT, " : "in the shell, ") + strsignal(sig));
            for (const char* f : {"child.pid", "nohup.pid", "daemon.pid"})
                fs::remove(dir / f);
            const Outcome o = run("/bin/sh", sig, false, [&](pid_t debugger, pid_t child, Pty& pty) {
                pty.type(". ./jobs\r");
                pid_t nohup_job = 0, daemon = 0;
                ASSERT_TRUE(until(
                    [&] {
                        return (nohup_job = pid_in(dir / "nohup.pid")) > 0 && ignores_hangup(nohup_job) &&
                               (daemon = pid_in(dir / "daemon.pid")) > 0;
                    },
                    10))
                    << pty.seen_so_far();
                jobs = {nohup_job, daemon};
                if (!shell_left)
                    return;
                pty.type("exit\r");
                ASSERT_TRUE(until([&] { return gone(child); }, 10)) << "the shell did not end";
                ASSERT_TRUE(until([&] { return foreground(pty) == debugger; }, 10))
                    << "the debugger did not take the terminal back";
            });
            expect_clean_end(o, sig, false);
            EXPECT_EQ(o.jobs_gone, (std::vector<bool>{false, false}));
        }
}

} // namespace
