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
    ~Pane() { stop(); }
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    static bool available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

    std::string tmux(const std::string& args) const
    {
        return "LC_ALL=C.UTF-8 tmux -u -L " + socket + " -f /dev/null " + args;
    }

    // Ends the server and what runs in it, before a test removes the files
    // the program uses.
    void stop() const { shell(tmux("kill-server") + " 2>/dev/null"); }

    // Runs the shell command line in a fresh pane (ending the one a former
    // start left); the shell then reports the exit status ("EXIT=n") and
    // keeps the pane open for a while.
    void start(const std::string& command) const
    {
        shell(tmux("kill-session -t p") + " 2>/dev/null");
        shell(tmux("new-session -d -s p -x 80 -y 25 \"" + command + "; echo EXIT=\\$?; sleep 30\""));
    }

    // The screen's text; with colours, with the escape sequences of its
    // colours and attributes too.
    std::string screen(bool colours = false) const
    {
        return shell(tmux(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t p") + " 2>/dev/null");
    }

    void keys(const std::string& k) const { shell(tmux("send-keys -t p " + k)); }

    // The cursor's column, or -1 where tmux does not say.
    int cursor_x() const
    {
        const std::string x = shell(tmux("display -p -t p '#{cursor_x}'") + " 2>/dev/null");
        return x.empty() ? -1 : std::atoi(x.c_str());
    }

    // Whether the terminal shows the cursor (tmux's cursor flag); false
    // where tmux does not say.
    bool cursor_visible() const
    {
        return shell(tmux("display -p -t p '#{cursor_flag}'") + " 2>/dev/null") == "1\n";
    }

    // Appends every byte the program writes to the pane to the file, from
    // now on.
    void pipe_output(const std::string& file) const { shell(tmux("pipe-pane -t p -o 'cat >> " + file + "'")); }

    // Waits up to 10 seconds for the screen (with colours, see screen) to
    // show the text; the screen.
    std::string wait_for(const std::string& text, bool colours = false) const
    {
        std::string s;
        for (int i = 0; i < 200; ++i) {
            s = screen(colours);
            if (s.find(text) != std::string::npos)
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the screen never showed \"" << text << "\"; it shows:\n" << s;
        return s;
    }
};

} // namespace tmux_pane
