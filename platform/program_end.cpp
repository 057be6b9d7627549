// Ending a program by unwinding to its main (see program_end.h).
#include "platform/program_end.h"

#include <cstdio>

namespace platform {

void end_program(int status)
{
    throw ProgramEnd{status};
}

int run_program(const std::function<int()>& body)
{
    try {
        return body();
    } catch (const ProgramEnd& end) {
        std::fflush(nullptr);
        return end.status;
    }
}

} // namespace platform
