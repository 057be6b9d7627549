// The file commands: loads, conversions, memory images and dumps, the
// maximum file length, and the outside programs (DOS, the editor, KAV5A).
// Exec_Command hands every such code to Exec_File_Command after its own
// argument step.
#pragma once

#include "COMMON/msgs.h"

#include <string>

namespace debugger {

// The handler of a file command: codes 1, 25-27, 29-31, 40 and 49-54
// (command.h names them). UNKN_ERR for a code it does not handle.
common::MSGS Exec_File_Command(int code);

// DASM_file as it was when the command began: a conversion loads that
// file's symbols again when it is done. Exec_Command keeps it.
extern std::string Previous_File;

void reset_filecmd();

} // namespace debugger
