// One reset for every module of the debugger that keeps state.
#include "debugger/reset.h"

#include "debugger/breakpoints.h"
#include "debugger/cmdfile.h"
#include "debugger/cmdline.h"
#include "debugger/command.h"
#include "debugger/cpu_window.h"
#include "debugger/dasm_window.h"
#include "debugger/exec.h"
#include "debugger/filecmd.h"
#include "debugger/globals.h"
#include "debugger/mem_window.h"
#include "debugger/window_calls.h"

namespace debugger {

// Each listed module's reset runs in turn, with no arguments and no result to check. A module that
// none of these calls reaches carries its state from one test into the next.
void reset_debugger()
{
    reset_globals();
    reset_breakpoints();
    reset_dasm_window();
    reset_mem_window();
    reset_cpu_window();
    reset_filecmd();
    reset_cmdfile();
    reset_command();
    reset_exec();
    reset_cmdline();
    reset_window_calls();
}

} // namespace debugger
