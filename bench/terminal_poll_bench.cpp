// The cost of looking for a key on a terminal: a program on a
// pseudo-terminal (TERM=xterm), its screen shown, polls for keys in a tight
// loop as the debugger's run loop and the tools do. Prints the time of one
// look at the terminal (the screen brought up to date and the waiting keys
// read: what kbhit does every few milliseconds at most) and of one kbhit in
// a polling loop.
#include "platform/console.h"
#include "platform/console_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Costs {
    double look_ns = 0;
    double kbhit_ns = 0;
};

constexpr int LOOKS = 200'000;
constexpr auto POLLING = std::chrono::seconds(1);

double ns_each(Clock::time_point since, long count)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - since).count() / static_cast<double>(count);
}

// The program's side, on the terminal `tty`: its costs through `report`.
[[noreturn]] void poll_on_terminal(const char* tty, int report)
{
    setsid();
    const int t = open(tty, O_RDWR);
    if (t < 0 || ioctl(t, TIOCSCTTY, 0) != 0)
        _exit(2);
    dup2(t, STDIN_FILENO);
    dup2(t, STDOUT_FILENO);
    setenv("TERM", "xterm", 1);
    unsetenv("KAV5_CONSOLE");
    platform::clrscr();
    platform::cputs("polling for keys");
    if (!platform::console_interactive())
        _exit(3);
    platform::console_refresh();

    Costs costs;
    platform::detail::KeyEvent ev{};
    auto start = Clock::now();
    for (int i = 0; i < LOOKS; ++i) {
        platform::detail::term_refresh();
        platform::detail::term_poll(&ev);
    }
    costs.look_ns = ns_each(start, LOOKS);

    long polls = 0;
    start = Clock::now();
    while (Clock::now() - start < POLLING) {
        platform::kbhit();
        ++polls;
    }
    costs.kbhit_ns = ns_each(start, polls);

    platform::console_shutdown();
    const ssize_t n = write(report, &costs, sizeof costs);
    _exit(n == sizeof costs ? 0 : 4);
}

} // namespace

int main()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return 1;
    const std::string tty = ptsname(master);
    const winsize size{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        close(fds[0]);
        poll_on_terminal(tty.c_str(), fds[1]);
    }
    close(fds[1]);
    // What the program draws is read away, as a terminal would.
    Costs costs;
    bool have = false;
    for (;;) {
        pollfd p[2] = {{master, POLLIN, 0}, {fds[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0)
            break;
        char buf[4096];
        if ((p[0].revents & POLLIN) && read(master, buf, sizeof buf) <= 0)
            break;
        if (p[1].revents & (POLLIN | POLLHUP)) {
            have = read(fds[0], &costs, sizeof costs) == sizeof costs;
            break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!have) {
        std::printf("the polling program failed (status %d)\n", status);
        return 1;
    }
    std::printf("one look at the terminal (screen brought up to date, keys read): %.0f ns\n", costs.look_ns);
    std::printf("one kbhit in a polling loop (a look every few ms at most): %.1f ns\n", costs.kbhit_ns);
    return 0;
}
