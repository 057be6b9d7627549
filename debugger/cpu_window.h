// The CPU window: the registers of the kernel's saved context in the format
// Reg_Mode, and its interactive register editor.
#pragma once

#include "COMMON/msgs.h"

namespace debugger {

// Reads and shows the registers: NO_ERR or the failed read's code.
common::MSGS Update_Regs();

// The interactive mode; *key is 0 on return, or Alt+D (0x2000) / Alt+M
// (0x3200) when the user switched windows with Alt held.
common::MSGS Cpu_Window(int* key);

} // namespace debugger
