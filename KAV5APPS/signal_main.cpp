// SIGNAL, the spectrum analyzer with peak tracking.
// The program's modules are a library that the tests link too; this file
// alone makes the executable.
#include "KAV5APPS/signal.h"
#include "platform/program_end.h"
#include "vboard/port_backend.h"

int main(int argc, char** argv)
{
    vboard::install_port_backend();
    return platform::run_program([&] { return kav_signal::signal_main(argc, argv); });
}
