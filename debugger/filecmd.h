// The debugger's file commands: loading programs, symbols and HEX images,
// the conversions to HEX and COFF, the memory-image length limit, the SAVE
// dump, the outside programs (DOS shell, editor, assembler) and the
// command files (TAKE, CSAVE and the full saves).
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>

namespace debugger {

// Runs the file command of `code` with the line already split into ARGS
// and kept in Cmd_Text and Last_Cmd, as Do_Command leaves them. Codes 1,
// 25-27, 29-31, 40, 49-54 and 57-60; UNKN_ERR for any other.
common::MSGS Exec_File_Command(int code);

// Writes the context as a command file named by field 1 of ARGS, or
// "CMDFILE.SAV": all 0 for CSAVE, 1 for the full saves, whose image format
// code selects (C_CSAVEALL: HEX, C_CSAVEALLCOFF: COFF).
common::MSGS Save_Context(int all, int code);

// Replays the command file named by field 1 of ARGS, or "CMDFILE.SAV",
// line by line through Do_Command.
common::MSGS Take_File();

// Largest word count MEM2HEX and MEM2COFF accept (MAXFLEN sets it).
extern std::uint32_t Max_File_Len;

// Deepest chain of command files replaying one another.
constexpr int TAKE_DEPTH_MAX = 8;

void reset_filecmd();

} // namespace debugger
