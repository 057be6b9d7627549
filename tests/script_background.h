// A program under a key script started in the background (script_run::start),
// for tests that act on the board while it runs (another program's load, a
// link that goes dead): waiting for the frame to act on.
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

// Waits until the screen file holds the text (a frame's header), or a
// minute has passed.
inline void wait_for_screen(const fs::path& dir, const std::string& text)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_text(dir / "screen").find(text) == std::string::npos && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace script_run
