// KAV5D, the debugger of the K5x DSP board.
#include "debugger/kav5d.h"

int main(int argc, char** argv) { debugger::Debugger_Main(argc, argv); }
