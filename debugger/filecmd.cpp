// The file commands, as a placeholder: every code answers UNKN_ERR until
// its handler is built.
#include "debugger/filecmd.h"

namespace debugger {

std::string Previous_File;

common::MSGS Exec_File_Command(int) { return common::UNKN_ERR; }

void reset_filecmd() { Previous_File.clear(); }

} // namespace debugger
