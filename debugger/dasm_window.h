// The disassembly window: its drawing from an address and its interactive
// mode (breakpoints, run to cursor, steps).
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>

namespace debugger {

// Redraws the window from addr, which becomes Dasm_Addr.
common::MSGS Update_Dasm(std::uint32_t addr);

// The interactive mode; *key is 0 on return, or Alt+C (0x2E00) / Alt+M
// (0x3200) when the user switched windows with Alt held.
common::MSGS Dasm_Window(int* key);

} // namespace debugger
