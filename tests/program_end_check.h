// Runs code that must end its program and answers the status it ends with.
// The end has to come through platform::end_program, which unwinds to the
// program's main: code that exits the process itself would otherwise end
// the test run with that status too, and a status of 0 would pass unseen,
// so an exit while the code runs ends the run with status 99 instead.
#pragma once

#include "platform/program_end.h"

#include <cstdlib>
#include <functional>
#include <optional>

namespace test_end {

inline bool& body_running()
{
    static bool running = false;
    return running;
}

// The status that `body` ends its program with, or nothing when it returns.
inline std::optional<int> end_status(const std::function<void()>& body)
{
    static const int guard = std::atexit([] {
        if (body_running())
            std::_Exit(99);
    });
    (void)guard;
    struct Running {
        Running() { body_running() = true; }
        ~Running() { body_running() = false; }
    } running;
    try {
        body();
    } catch (const platform::ProgramEnd& end) {
        return end.status;
    }
    return std::nullopt;
}

} // namespace test_end
