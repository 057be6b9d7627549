// The table of run-control operations the display windows call, pointing
// at the run-control module unless a test has replaced an entry.
#include "debugger/window_calls.h"

#include "debugger/runctl.h"

namespace debugger {

namespace {
constexpr WindowCalls RUN_CONTROL{Is_Breakpoint, Set_Breakpoint, Clear_Breakpoint, Show_Breakpoints, Run_With_BP,
                                  Single_Step,   Step_Over,      Check_Mem_Map,    Enter_Expression};
} // namespace

WindowCalls window_calls = RUN_CONTROL;

void reset_window_calls() { window_calls = RUN_CONTROL; }

} // namespace debugger
