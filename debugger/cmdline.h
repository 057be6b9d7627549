// The command-line editor on the status row of the COMMAND window, and the
// one-line text field of the pop-ups.
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>

namespace debugger {

// Edits slot Cmd_Index of the history and handles the function keys of the
// main screen. NO_ERR when a line is to be run (then Cmd_Text and Last_Cmd
// hold it and Cmd_Index has moved on), else the code of the function-key
// action that failed (Cmd_Index unchanged).
common::MSGS Get_Command();

// Edits text in place in a field of len - 1 visible characters at the
// cursor: NO_ERR for Enter, NO_LINE for Esc (the text is written back in
// both cases). len is at most 91.
common::MSGS Edit_String(char* text, int len);

// The terminating NUL of s.
char* String_End(char* s);

// The routines the editor's keys call in the run control and the windows.
// They point at the real routines; a test points them at recorders.
struct Editor_Calls {
    common::MSGS (*run_with_bp)();
    common::MSGS (*single_step)(std::uint32_t n);
    common::MSGS (*step_over)(std::uint32_t n);
    common::MSGS (*show_breakpoints)();
    common::MSGS (*clear_breakpoint)(std::uint32_t address);
    common::MSGS (*update_regs)();
    common::MSGS (*update_dasm)(std::uint32_t addr);
    common::MSGS (*refresh_windows)(std::uint32_t addr);
    common::MSGS (*dasm_window)(int* key);
    common::MSGS (*cpu_window)(int* key);
    common::MSGS (*mem_window)(int* key);
};
extern Editor_Calls Editor_Call;

void reset_cmdline(); // Editor_Call back at the real routines

} // namespace debugger
