// KAV5D's five help texts and the boxes that show them. The debugger shows
// them from its keys and the HELP command, the manual viewer KAV5HELP from
// its menu; the module needs only the window kit and the help viewer, so
// neither program reaches into the other.
#pragma once

#include "COMMON/msgs.h"

namespace helptexts {

extern const char Commands_Text[]; // " COMMANDS "
extern const char About_Text[];    // " ABOUT "
extern const char Dasm_Text[];     // " DASM "
extern const char Mem_Text[];      // " MEM "
extern const char Cpu_Text[];      // " CPU "

// Each shows its text in a 60x20 box at column 10, row 3 and returns the
// viewer's result: NO_ERR, EXT_HELP (the manual asked for) or OPEN_ERR.
common::MSGS Help_Commands();
common::MSGS Help_About();
common::MSGS Help_Dasm();
common::MSGS Help_Mem();
common::MSGS Help_Cpu();

} // namespace helptexts
