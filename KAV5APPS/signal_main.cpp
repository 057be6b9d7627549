// SIGNAL, the spectrum analyzer with peak tracking.
// The program's modules are a library that the tests link too; this file
// alone makes the executable.
#include "KAV5APPS/signal.h"
#include "platform/program_end.h"

int main(int argc, char** argv)
{
    return platform::run_program([&] { return kav_signal::signal_main(argc, argv); });
}
