// A program under a key script started in the background, for tests that
// act on the board while it runs (another program's load, a link that goes
// dead): the same set-up as script_run::run, with the child's pid returned
// so that the test can stop it between two claims of the port.
//
//   pid_t pid = script_run::start(program, {}, keys, dir, options);
//   ... wait for a frame, act on the board ...
//   script_run::Result r = script_run::finish(pid, dir);
#pragma once

#include "script_run.h"

#include <chrono>
#include <functional>
#include <thread>

namespace script_run {

// `in_child` runs in the child just before the program starts (limits,
// signal dispositions).
inline pid_t start(const fs::path& program, const std::vector<std::string>& args, const std::string& keys,
                   const fs::path& dir, const Options& options = {},
                   const std::function<void()>& in_child = {})
{
    write_text(dir / "keys", keys);
    write_text(dir / "stdin", options.input);
    fs::remove(dir / "screen");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0)
            ::_exit(97);
        const int i = ::open("stdin", O_RDONLY);
        const int o = ::open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (i < 0 || o < 0 || e < 0)
            ::_exit(98);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::setenv("KAV5_CONSOLE", "script", 1);
        ::setenv("KAV5_KEYS", (dir / "keys").c_str(), 1);
        ::setenv("KAV5_SCREEN", (dir / "screen").c_str(), 1);
        ::setenv("KAV5_ROWS", std::to_string(options.rows).c_str(), 1);
        for (const auto& [name, value] : options.env)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (in_child)
            in_child();
        ::alarm(options.timeout_seconds);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(99);
    }
    return pid;
}

// Waits until the screen file holds the text (a frame's header), or a
// minute has passed.
inline void wait_for_screen(const fs::path& dir, const std::string& text)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_text(dir / "screen").find(text) == std::string::npos && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

inline Result finish(pid_t pid, const fs::path& dir)
{
    Result r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    r.out = read_text(dir / "stdout");
    r.err = read_text(dir / "stderr");
    r.screen = read_text(dir / "screen");
    r.frames = parse_frames(r.screen);
    return r;
}

} // namespace script_run
