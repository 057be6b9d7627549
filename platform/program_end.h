// Ending a program from deep inside it. The code that finds the program
// must end (a quit key, a fatal message, a lost link, a key script that ran
// out) calls end_program, which unwinds to the program's main: files are
// closed, the board lock released and the terminal restored on the way,
// and main exits with the status. A library never ends the process itself,
// so that tests and other programs can call it.
#pragma once

#include <functional>

namespace platform {

// What end_program throws; only run_program catches it.
struct ProgramEnd {
    int status;
};

[[noreturn]] void end_program(int status);

// Runs a program's body and answers its exit status: the body's own, or the
// one that an end_program inside it carried; under a key script, 2 when the
// screen file could not take every frame.
int run_program(const std::function<int()>& body);

} // namespace platform
