// The whole-screen redraw and the window refresh, both guarded by the check
// that the board's kernel is still the one the debugger started with.
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>

namespace debugger {

// NO_ERR when the kernel still reports the same context-block address;
// COM_ERR when it reports another, else the failed transaction's code.
// DEBUG_CTXT is left unchanged in every case.
common::MSGS Check_Target();

// Clears the screen and draws the four windows (COMMAND active) and the
// history; the key bar and status line are the caller's. A failed check
// returns before the screen is touched.
common::MSGS Redraw_All();

// Redraws the contents of the CPU, memory and disassembly windows, the
// disassembly from addr; PC_Appli takes the context's PC.
common::MSGS Refresh_Windows(std::uint32_t addr);

} // namespace debugger
