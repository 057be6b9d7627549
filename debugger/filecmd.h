// The debugger's file commands: loading programs, symbols and HEX images,
// the conversions to HEX and COFF, the memory-image length limit, the SAVE
// dump and the outside programs (DOS shell, editor, assembler); the
// command files (TAKE, CSAVE and the full saves) are in cmdfile.h.
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>

namespace debugger {

// Runs the file command of `code` with the line already split into ARGS
// and kept in Cmd_Text and Last_Cmd, as Do_Command leaves them. Codes 1,
// 25-27, 29-31, 40, 49-54 and 57-60; UNKN_ERR for any other.
common::MSGS Exec_File_Command(int code);

// Largest word count MEM2HEX and MEM2COFF accept (MAXFLEN sets it).
extern std::uint32_t& Max_File_Len;

// The file commands' state back to its start.
void reset_filecmd();

} // namespace debugger
