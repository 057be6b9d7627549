// Ending a program by unwinding to its main (see program_end.h).
#include "platform/program_end.h"

#include "platform/console_backend.h"
#include "platform/dos.h"

#include <csignal>
#include <cstdio>

namespace platform {

void end_program(int status)
{
    throw ProgramEnd{status};
}

int run_program(const std::function<int()>& body)
{
    dos_note_start_signals(); // for the children, before the program changes any
    // A file-size limit (ulimit -f) is a write that fails, reported by the
    // writer with its own message, the old file kept; not a death by signal
    // with the terminal left raw and a temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    int status = 0;
    try {
        status = body();
    } catch (const ProgramEnd& end) {
        std::fflush(nullptr);
        status = end.status;
    }
    // A scripted run ends with its exit frame, and fails when its screen
    // file could not take every frame.
    return detail::script_end(status);
}

} // namespace platform
