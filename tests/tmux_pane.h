// A program in a real terminal for a test: one pane of a private tmux
// server, 80 x 25 and UTF-8 whatever the caller's locale, keys typed with
// send-keys and the screen read with capture-pane. The server ends with the
// object.
//
//   tmux_pane::Pane pane("kav5d_edit");
//   if (!pane.available()) GTEST_SKIP() << "tmux is not installed";
//   pane.start("cd /tmp && ./kav5d");
//   pane.wait_for("CMD>");
//   pane.keys("-l QUIT"); pane.keys("Enter");
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace tmux_pane {

// The standard output of a shell command.
inline std::string shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

struct Pane {
    std::string socket;

    explicit Pane(const std::string& name) : socket(name + "_" + std::to_string(getpid())) {}
    ~Pane() { shell(tmux("kill-server") + " 2>/dev/null"); }
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    static bool available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

    std::string tmux(const std::string& args) const
    {
        return "LC_ALL=C.UTF-8 tmux -u -L " + socket + " -f /dev/null " + args;
    }

    // Runs the shell command line in the pane; the shell then reports the
    // exit status ("EXIT=n") and keeps the pane open for a while.
    void start(const std::string& command) const
    {
        shell(tmux("new-session -d -s p -x 80 -y 25 \"" + command + "; echo EXIT=\\$?; sleep 30\""));
    }

    std::string screen() const { return shell(tmux("capture-pane -p -t p") + " 2>/dev/null"); }

    void keys(const std::string& k) const { shell(tmux("send-keys -t p " + k)); }

    // Waits up to 10 seconds for the screen to show the text; the screen.
    std::string wait_for(const std::string& text) const
    {
        std::string s;
        for (int i = 0; i < 200; ++i) {
            s = screen();
            if (s.find(text) != std::string::npos)
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the screen never showed \"" << text << "\"; it shows:\n" << s;
        return s;
    }
};

} // namespace tmux_pane
