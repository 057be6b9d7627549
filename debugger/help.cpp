// KAV5D's help texts and the boxes that show them.
#include "debugger/help.h"

#include "COMMON/helptext.h"

namespace debugger {

// Each text is a single CR LF line.
const char Commands_Text[] = "\r\n";
const char About_Text[] = "\r\n";
const char Dasm_Text[] = "\r\n";
const char Mem_Text[] = "\r\n";
const char Cpu_Text[] = "\r\n";

// All five boxes pass Help_Menu the same four numbers, so they share one size and position, and
// each returns its result.
common::MSGS Help_Commands() { return common::Help_Menu(" COMMANDS ", Commands_Text, 10, 60, 3, 20); }
common::MSGS Help_About() { return common::Help_Menu(" ABOUT ", About_Text, 10, 60, 3, 20); }
common::MSGS Help_Dasm() { return common::Help_Menu(" DASM ", Dasm_Text, 10, 60, 3, 20); }
common::MSGS Help_Mem() { return common::Help_Menu(" MEM ", Mem_Text, 10, 60, 3, 20); }
common::MSGS Help_Cpu() { return common::Help_Menu(" CPU ", Cpu_Text, 10, 60, 3, 20); }

} // namespace debugger
