// The one-line assembler: ASM and PATCH assemble an instruction or a
// directive straight into target memory.
#pragma once

#include "COMMON/msgs.h"

namespace debugger {

// The ASM/PATCH command (code 32): assembles Last_Cmd, the line as typed,
// with "$" standing for the PC word. Last_Cmd stays as typed.
common::MSGS Patch_Command();

// Assembles the instruction or directive of a patch line ("word address
// text"). A definition line (.set, .def, .sdef) takes its address field as
// the label and writes nothing. MISS_ARG for a missing address or text,
// EXPR_ERR for a bad address, else the assembler's or the write's code.
common::MSGS Patch_Asm(const char* line);

} // namespace debugger
