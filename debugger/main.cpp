// KAV5D, the debugger of the K5x DSP board.
#include "debugger/kav5d.h"
#include "platform/program_end.h"
#include "vboard/port_backend.h"

int main(int argc, char** argv)
{
    vboard::install_port_backend();
    return platform::run_program([&] { return debugger::Debugger_Main(argc, argv); });
}
