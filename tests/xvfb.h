// A private X server for the tests of the graphics window: Xvfb on a
// display number of its own choosing (-displayfd), reachable only through
// its local socket, ended with the object.
//
//   xvfb::Server x;
//   if (!x.start()) GTEST_SKIP() << x.error;
//   setenv("DISPLAY", x.display.c_str(), 1);
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace xvfb {

struct Server {
    pid_t pid = -1;
    std::string display; // ":N" once started
    std::string error;   // why it did not start

    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    static bool available() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

    bool start()
    {
        if (!available()) {
            error = "Xvfb is not installed";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            error = "no pipe";
            return false;
        }
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            // -noreset: the server would reset as its last client leaves, and
            // refuse the next window that comes at once.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            error = "Xvfb gave no display number";
            stop();
            return false;
        }
        display = ":" + number;
        return true;
    }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        pid = -1;
    }
};

// A display name with no X server behind it.
inline std::string unused_display()
{
    for (int n = 900; n < 1000; ++n) {
        struct stat st {};
        const std::string number = std::to_string(n);
        if (stat(("/tmp/.X11-unix/X" + number).c_str(), &st) != 0 && stat(("/tmp/.X" + number + "-lock").c_str(), &st) != 0)
            return ":" + number;
    }
    return ":999";
}

// Without a display SDL also tries the console's own graphics device, which
// would show a window there: tests of "no display" need a machine without one.
inline bool console_graphics_device()
{
    return access("/dev/dri", F_OK) == 0;
}

} // namespace xvfb
