// Runs a program of the system under a key script (KAV5_CONSOLE=script) as
// a process of its own in a given folder, and reads back what it did: exit
// status, standard output and error, and the frames of its screen file.
//
//   script_run::Result r = script_run::run(program, {"arg"}, "F1\nq\n", dir);
//   EXPECT_EQ(r.status, 0);
//   EXPECT_TRUE(r.frames.back().shows("LOADED WITH NO ERROR"));
//   script_run::expect_screen_file(r, fixture);   // whole screen file
//
// Setting KAV5_UPDATE_SCREENS=1 in the test's environment writes the
// screens of a run as the expected files instead of comparing them.
#pragma once

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace script_run {

namespace fs = std::filesystem;

// One frame of a screen file.
struct Frame {
    std::string header;              // "=== key F1 (line 3)" or "=== exit 0"
    std::vector<std::string> rows;   // the text rows, UTF-8, trailing blanks cut
    std::vector<std::string> attrs;  // the attribute rows, 160 hex digits each
    std::string cursor;              // "cursor row 5 col 12 normal"

    // The text rows as one string, a line each.
    std::string text() const
    {
        std::string s;
        for (const std::string& r : rows)
            s += r + "\n";
        return s;
    }
    bool shows(const std::string& what) const { return text().find(what) != std::string::npos; }
    bool is_exit() const { return header.rfind("=== exit ", 0) == 0; }
    // The attribute byte of a cell (0-based row and column).
    int attr(int row, int col) const
    {
        return std::stoi(attrs.at(static_cast<size_t>(row)).substr(static_cast<size_t>(col) * 2, 2), nullptr, 16);
    }
};

struct Options {
    std::vector<std::pair<std::string, std::string>> env; // more variables for the program
    int rows = 25;                                        // KAV5_ROWS
    std::string input;                                    // its standard input
    unsigned timeout_seconds = 120;                       // then the program is killed
};

struct Result {
    int status = -1;       // exit status; 128 + signal when a signal ended it
    std::string out, err;  // standard output and error
    std::string screen;    // the screen file as written
    std::vector<Frame> frames;
};

inline std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

inline bool is_attr_row(const std::string& line)
{
    if (line.size() != 160)
        return false;
    for (char c : line)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The frames of a screen file. A text row is at most 80 characters, so the
// first line of 160 hex digits starts the attribute rows.
inline std::vector<Frame> parse_frames(const std::string& screen)
{
    std::vector<Frame> frames;
    std::istringstream in(screen);
    std::string line;
    Frame* f = nullptr;
    enum { none, text, attrs } part = none;
    while (std::getline(in, line)) {
        if (part == none) {
            if (line.rfind("=== ", 0) != 0)
                continue; // not a frame: skipped
            frames.push_back(Frame{line, {}, {}, {}});
            f = &frames.back();
            part = text;
            continue;
        }
        if (part == text && !is_attr_row(line)) {
            f->rows.push_back(line);
            continue;
        }
        if (is_attr_row(line)) {
            f->attrs.push_back(line);
            part = attrs;
            continue;
        }
        f->cursor = line;
        part = none;
    }
    return frames;
}

// The child's side of a start: in folder `dir`, standard input from `in`,
// output into `out` and (when given) errors into `err`, the variables `env`
// set and `unset` removed, `in_child` run last; then the program.
struct ChildSetup {
    fs::path in, out, err;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;
    unsigned timeout_seconds = 0; // then the program is killed (0: never)
};

[[noreturn]] inline void exec_in_child(const fs::path& program, const std::vector<std::string>& args,
                                       const fs::path& dir, const ChildSetup& setup,
                                       const std::function<void()>& in_child = {})
{
    if (::chdir(dir.c_str()) != 0)
        ::_exit(97);
    const int i = ::open(setup.in.c_str(), O_RDONLY);
    const int o = ::open(setup.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = setup.err.empty()        ? 2
                  : setup.err == setup.out ? o
                                           : ::open(setup.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0)
        ::_exit(98);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    for (const auto& [name, value] : setup.env)
        ::setenv(name.c_str(), value.c_str(), 1);
    for (const std::string& name : setup.unset)
        ::unsetenv(name.c_str());
    if (in_child)
        in_child();
    ::alarm(setup.timeout_seconds); // a program stuck elsewhere than on keys
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(99);
}

// Exit status of a finished child; 128 + signal when a signal ended it.
inline int wait_status(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Starts the program with the key script in `dir` (its working folder; the
// files "keys", "screen", "stdin", "stdout" and "stderr" are written there)
// and answers its pid. `in_child` runs in the child just before the program
// starts (limits, signal dispositions).
inline pid_t start(const fs::path& program, const std::vector<std::string>& args, const std::string& keys,
                   const fs::path& dir, const Options& options = {},
                   const std::function<void()>& in_child = {})
{
    write_text(dir / "keys", keys);
    write_text(dir / "stdin", options.input);
    fs::remove(dir / "screen");
    ChildSetup setup{dir / "stdin", dir / "stdout", dir / "stderr", {}, {}, options.timeout_seconds};
    setup.env = {{"KAV5_CONSOLE", "script"},
                 {"KAV5_KEYS", (dir / "keys").string()},
                 {"KAV5_SCREEN", (dir / "screen").string()},
                 {"KAV5_ROWS", std::to_string(options.rows)}};
    setup.env.insert(setup.env.end(), options.env.begin(), options.env.end());
    const pid_t pid = ::fork();
    if (pid == 0)
        exec_in_child(program, args, dir, setup, in_child);
    return pid;
}

// Waits for a run begun by `start` and reads back what it did.
inline Result finish(pid_t pid, const fs::path& dir)
{
    Result r;
    r.status = wait_status(pid);
    r.out = read_text(dir / "stdout");
    r.err = read_text(dir / "stderr");
    r.screen = read_text(dir / "screen");
    r.frames = parse_frames(r.screen);
    return r;
}

// Runs the program with the key script in `dir` to its end.
inline Result run(const fs::path& program, const std::vector<std::string>& args, const std::string& keys,
                  const fs::path& dir, const Options& options = {})
{
    return finish(start(program, args, keys, dir, options), dir);
}

// A program run with no key script: standard input from `in` (/dev/null
// unless given), its output (and its errors, with `errors_too`) into `out`,
// in folder `dir`, with the variables `env` set and `unset` removed.
struct Detached {
    fs::path in = "/dev/null";
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;
    bool errors_too = false;
    unsigned timeout_seconds = 0; // then the program is killed (0: never)
};

struct Outcome {
    int status = -1;
    std::string out;
    pid_t pid = -1; // the process that ran, ended by now
};

inline Outcome run_detached(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
                            const fs::path& out, const Detached& how = {})
{
    const ChildSetup setup{how.in, out, how.errors_too ? out : fs::path{}, how.env, how.unset, how.timeout_seconds};
    const pid_t pid = ::fork();
    if (pid == 0)
        exec_in_child(program, args, dir, setup);
    Outcome o;
    o.status = wait_status(pid);
    o.out = read_text(out);
    o.pid = pid;
    return o;
}

// Compares the run's screen file with an expected file; with
// KAV5_UPDATE_SCREENS=1 writes it as the expected file instead.
inline void expect_screen_file(const Result& r, const fs::path& expected)
{
    const char* update = std::getenv("KAV5_UPDATE_SCREENS");
    if (update && std::string(update) == "1") {
        write_text(expected, r.screen);
        return;
    }
    ASSERT_TRUE(fs::exists(expected)) << expected << " is missing; the run wrote:\n" << r.screen;
    EXPECT_EQ(r.screen, read_text(expected)) << "screens differ from " << expected;
}

// A fresh folder under /tmp for one test, removed with the object.
struct TempDir : test_files::TempFolder {
    TempDir() : TempFolder("kav5_script_") {}
};

} // namespace script_run
