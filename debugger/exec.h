// Command execution: runs one command given its code (see command.h) with
// the line already split into ARGS and kept in Cmd_Text and Last_Cmd.
#pragma once

#include "COMMON/msgs.h"

namespace debugger {

// redraw 1 lets a successful command redraw the whole screen, 0 keeps it.
// NO_ERR or the failure's code; UNKN_ERR for a code without a handler.
common::MSGS Exec_Command(int code, int redraw);

// Leaves the debugger: 80x25 text mode, the exit banner, status 0. The
// target keeps whatever state it has.
[[noreturn]] void Quit_Debugger();

} // namespace debugger
