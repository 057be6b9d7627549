// Expressions and assignments: the register symbols kept equal to the
// kernel's saved context, the "?" command, and target=expression for a
// register, a target memory word or a symbol.
#pragma once

#include "COMMON/msgs.h"

namespace debugger {

// Sets the 37 register symbols from CTXT (F0-F7 as IEEE singles) and the
// location counter ("$") to the PC word.
void Define_Reg_Symbols();

// The "?" command (code 34) and an assignment (code 35) with argc argument
// fields already evaluated: shows the value in Status_Text and, for 35,
// assigns it. Sets redraw to 1 once the argument count is right, so that
// a success redraws the screen for every caller.
common::MSGS Show_Or_Assign(int code, int argc, int& redraw);

// Assigns the expression's value to target: a memory word when Cmd_Text
// begins with "*" (target is then the address), a register, or a symbol.
common::MSGS Assign_Value(const char* target, const char* expression);

} // namespace debugger
