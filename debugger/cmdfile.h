// Command files: TAKE replays one through Do_Command, CSAVE and the
// CSAVEALL words write the debugger's context as one. Both take the file
// name from field 1 of ARGS, or "CMDFILE.SAV".
#pragma once

#include "COMMON/msgs.h"

namespace debugger {

// Replays the command file line by line.
common::MSGS Take_File();

// Writes the command file; all 1 also saves on-chip memory as an image
// whose format the code (59 HEX, 60 COFF) selects.
common::MSGS Save_Context(int all, int code);

} // namespace debugger
