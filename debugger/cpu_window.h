// The CPU window: the registers of the kernel's saved context in the format
// Reg_Mode, those changed since the last refresh highlighted, and its
// interactive register editor.
#pragma once

#include "COMMON/kernel.h"
#include "COMMON/msgs.h"

#include <array>
#include <cstdint>

namespace debugger {

// The context as shown at the previous refresh.
extern std::array<std::uint32_t, common::CTXT_WORDS>& Old_CTXT;
// Display names in the context's order.
extern const std::array<const char*, common::CTXT_WORDS> Reg_Names;
extern int& Cpu_Col; // cursor column, 0 or 1 (always 0 in the 43/50-row layout)
extern int& Cpu_Row; // cursor row

// The cycle count as the window shows it: the context's _dT less the step
// overhead, wrapped by the timer period. The context keeps the kernel's.
extern std::uint32_t& Shown_dT;

// Reads and shows the registers: NO_ERR or the failed read's code.
common::MSGS Update_Regs();

// Draws the cell of register reg at interior column dx, row dy.
void Show_Register(int reg, int dx, int dy);

// The interactive mode; *key is 0 on return, or the key word of Alt+D or
// Alt+M (its scan code alone) when the user switched windows with Alt held.
common::MSGS Cpu_Window(int* key);

// The module's own state back to its initial values.
void reset_cpu_window();

} // namespace debugger
