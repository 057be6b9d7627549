// A program on a terminal ended by a signal (interrupt, quit, hang-up,
// termination) while it waits for a key, which it does inside curses: the
// end waits for that curses call to finish, so that the terminal is given
// back from whole curses state, and it comes within the call's tenth of a
// second, never by the two seconds' limit on a hold. Each case runs in a
// child process on a pseudo-terminal of its own.
#include "support/pty.h"

#include "platform/console.h"
#include "platform/termination.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int report_fd = -1;
int ending_signal = 0; // the signal the case sends

void say(const char* text)
{
    const ssize_t n = write(report_fd, text, std::strlen(text));
    (void)n;
}

// The end that waited for a curses call was left pending by the signal's
// handler and comes when the call is over; one that comes at once, inside
// the handler, has cut into whatever ran. (One that comes by the limit on
// a hold is pending too, but only after two seconds: the test times it.)
void where_the_end_comes()
{
    say(platform::termination_pending() == ending_signal ? "after curses;" : "inside curses;");
}

// A program that shows its screen on the terminal and waits for a key.
[[noreturn]] void waiting_program(const std::string& tty)
{
    setsid();
    const int t = open(tty.c_str(), O_RDWR);
    if (t < 0 || ioctl(t, TIOCSCTTY, 0) != 0)
        _exit(97);
    dup2(t, STDIN_FILENO);
    dup2(t, STDOUT_FILENO);
    setenv("TERM", "xterm", 1);
    unsetenv("KAV5_CONSOLE");
    platform::clrscr();
    platform::cputs("waiting for a key");
    if (!platform::console_interactive())
        _exit(98);
    platform::at_termination(where_the_end_comes);
    say("waiting;");
    platform::bioskey(0);
    say("key;");
    _exit(0);
}

TEST(TerminalEnding, AnEndingSignalWaitsForTheKeyWaitInsideCursesAndEndsThen)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        test_pty::Pty pty;
        ASSERT_TRUE(pty.open());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            report_fd = fds[1];
            ending_signal = sig;
            waiting_program(pty.slave_name);
        }
        close(fds[1]);
        pty.start_reading();
        std::string said;
        char buf[64];
        ssize_t n;
        while (said.find("waiting;") == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0)
            said.append(buf, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // inside the key wait
        const auto sent = std::chrono::steady_clock::now();
        kill(pid, sig);
        int status = 0;
        for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end";
        }
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            said.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1900))
            << "the end came by the limit on a hold, not when the key wait was over";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(said, "waiting;after curses;");
    }
}

} // namespace
