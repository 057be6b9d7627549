// Command files, as a placeholder: both operations answer UNKN_ERR until
// they are built.
#include "debugger/cmdfile.h"

namespace debugger {

common::MSGS Take_File() { return common::UNKN_ERR; }

common::MSGS Save_Context(int, int) { return common::UNKN_ERR; }

} // namespace debugger
