// Command execution: runs one command given its code (see command.h) with
// the line already split into ARGS and kept in Cmd_Text and Last_Cmd.
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>

namespace debugger {

// redraw 1 lets a successful command redraw the whole screen, 0 keeps it.
// NO_ERR or the failure's code; UNKN_ERR for a code without a handler.
common::MSGS Exec_Command(int code, int redraw);

// Leaves the debugger: 80x25 text mode, the screen cleared, the farewell
// text and the exit banner, then the program ends with status 0
// (platform::end_program). The target keeps whatever state it has.
[[noreturn]] void Quit_Debugger(const char* farewell = "");

// The breakpoint, run and step operations the commands call: runctl.h's,
// or a test's recorders.
struct RunControl {
    common::MSGS (*set_breakpoint)(std::uint32_t address);
    common::MSGS (*clear_breakpoint)(std::uint32_t address);
    common::MSGS (*show_breakpoints)();
    char (*is_breakpoint)(std::uint32_t address);
    common::MSGS (*run_with_bp)();
    common::MSGS (*run_free)();
    common::MSGS (*single_step)(std::uint32_t n);
    common::MSGS (*step_over)(std::uint32_t n);
    common::MSGS (*step_until)(std::uint32_t address);
    common::MSGS (*reset_target)();
    common::MSGS (*modify_memory)(std::uint32_t address, std::uint32_t count, std::uint32_t value);
};
extern RunControl Exec_Run_Control;

// Exec_Run_Control back to runctl.h's operations.
void reset_exec();

} // namespace debugger
