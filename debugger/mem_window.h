// The memory window: a grid of target words in the format Mem_Type, and its
// interactive mode.
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>

namespace debugger {

// Reads and draws the grid from addr, which becomes Mem_Addr: NO_ERR or
// the failed read's code.
common::MSGS Update_Mem(std::uint32_t addr);

// The interactive mode; *key is 0 on return, or Alt+D (0x2000) / Alt+C
// (0x2E00) when the user switched windows with Alt held.
common::MSGS Mem_Window(int* key);

} // namespace debugger
