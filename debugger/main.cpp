// KAV5D, the debugger of the K5x DSP board.
#include "debugger/kav5d.h"
#include "platform/program_end.h"

int main(int argc, char** argv)
{
    return platform::run_program([&] { return debugger::Debugger_Main(argc, argv); });
}
