// Command files: TAKE replays one through Do_Command, CSAVE and the
// CSAVEALL words write the debugger's context as one. Both take the file
// name from field 1 of ARGS, or "CMDFILE.SAV".
#pragma once

#include "COMMON/msgs.h"

namespace debugger {

// Replays the command file line by line through Do_Command, as if typed.
// A failing line is shown with its number and the replay goes on; END ends
// the file that holds it; a TAKE line replays another file in between.
common::MSGS Take_File();

// Writes the context as a command file that restores it: all 0 for CSAVE,
// 1 for the full saves, which also save on-chip memory as an image whose
// format the code selects (C_CSAVEALL: HEX, C_CSAVEALLCOFF: COFF).
common::MSGS Save_Context(int all, int code);

// Deepest chain of command files replaying one another; the TAKE beyond it
// fails with d_if_lvl, which ends every replay of the chain.
constexpr int TAKE_DEPTH_MAX = 8;

// No replay in progress.
void reset_cmdfile();

} // namespace debugger
