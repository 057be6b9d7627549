// The command-line editor on the status row of the COMMAND window, and the
// one-line text field of the pop-ups.
#pragma once

#include "COMMON/msgs.h"

namespace debugger {

// Edits slot Cmd_Index of the history. NO_ERR when a line is to be run
// (then Cmd_Text and Last_Cmd hold it and Cmd_Index has moved on), else the
// code of a function-key action that failed.
common::MSGS Get_Command();

} // namespace debugger
