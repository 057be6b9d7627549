// A program in a real terminal for a test: one pane of a private tmux
// server, 80 x 25 unless asked otherwise (and resized as a user drags the
// window), UTF-8 whatever the caller's locale, keys typed with send-keys and
// the screen read with capture-pane, with its attributes cell by cell when
// asked. The server ends with the object.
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
#include <vector>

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

// One cell of the screen as the pane shows it: its character (UTF-8) and
// the attributes a terminal without colours has.
struct StyledCell {
    std::string text;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
};

using StyledRow = std::vector<StyledCell>;

// The rows of a screen read with its colours (Pane::screen(true)): the
// escape sequences that set attributes are followed cell by cell.
inline std::vector<StyledRow> styled_rows(const std::string& capture)
{
    std::vector<StyledRow> rows(1);
    StyledCell now;
    for (std::size_t i = 0; i < capture.size();) {
        const unsigned char c = static_cast<unsigned char>(capture[i]);
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E))
                ++end;
            if (end < capture.size() && capture[end] == 'm') {
                std::vector<int> codes;
                std::string params = capture.substr(i + 2, end - i - 2);
                for (std::size_t at = 0;;) {
                    const std::size_t semi = params.find_first_of(";:", at);
                    codes.push_back(std::atoi(params.substr(at, semi - at).c_str()));
                    if (semi == std::string::npos)
                        break;
                    at = semi + 1;
                }
                for (std::size_t k = 0; k < codes.size(); ++k) {
                    switch (codes[k]) {
                    case 0: now = StyledCell{}; break;
                    case 1: now.bold = true; break;
                    case 4: now.underline = true; break;
                    case 7: now.reverse = true; break;
                    case 22: now.bold = false; break;
                    case 24: now.underline = false; break;
                    case 27: now.reverse = false; break;
                    case 38:
                    case 48: k += k + 1 < codes.size() && codes[k + 1] == 5 ? 2 : 4; break; // a colour
                    default: break;
                    }
                }
            }
            i = end + 1;
        } else {
            const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            StyledCell cell = now;
            cell.text = capture.substr(i, length);
            rows.back().push_back(cell);
            i += length;
        }
    }
    return rows;
}

// The cells of the first place the text stands on a row; empty when it
// stands nowhere.
inline StyledRow styled_text(const std::vector<StyledRow>& rows, const std::string& text)
{
    for (const StyledRow& row : rows) {
        std::string line;
        std::vector<std::size_t> cell_at; // the cell of each byte of line
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c].text;
            cell_at.resize(line.size(), c);
        }
        const std::size_t at = line.find(text);
        if (at == std::string::npos)
            continue;
        return StyledRow(row.begin() + static_cast<std::ptrdiff_t>(cell_at[at]),
                         row.begin() + static_cast<std::ptrdiff_t>(cell_at[at + text.size() - 1] + 1));
    }
    return {};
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
    // start left), 80 x 25 unless asked otherwise; the shell then reports
    // the exit status ("EXIT=n") and keeps the pane open for a while.
    void start(const std::string& command, int cols = 80, int rows = 25) const
    {
        shell(tmux("kill-session -t p") + " 2>/dev/null");
        shell(tmux("new-session -d -s p -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " \"" +
                   command + "; echo EXIT=\\$?; sleep 30\""));
    }

    // The terminal resized, as a user drags its window.
    void resize(int cols, int rows) const
    {
        shell(tmux("resize-window -t p -x " + std::to_string(cols) + " -y " + std::to_string(rows)));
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

    // Types Escape and waits up to 10 seconds for what it ends (`gone`) to
    // leave the screen; the screen. A program tells Escape alone from Alt
    // with the next key by the time between them, so the next key waits
    // until this one has done its work, however busy the machine.
    std::string escape_until_gone(const std::string& gone) const
    {
        keys("Escape");
        std::string s;
        for (int i = 0; i < 200; ++i) {
            s = screen();
            if (s.find(gone) == std::string::npos)
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "Escape left \"" << gone << "\" on the screen:\n" << s;
        return s;
    }
};

} // namespace tmux_pane
