// Ending a program by unwinding to its main (see program_end.h).
#include "platform/program_end.h"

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
    try {
        return body();
    } catch (const ProgramEnd& end) {
        std::fflush(nullptr);
        return end.status;
    }
}

} // namespace platform
