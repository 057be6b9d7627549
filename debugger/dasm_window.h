// The disassembly window: its drawing from an address (disassembled words or
// the lines of the list file loaded last) and its interactive mode
// (breakpoints, run to cursor, steps).
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>

namespace debugger {

// Most rows the window can have: a 50-row console less its other windows.
constexpr int DASM_ROWS_MAX = 54;

// Interior row (from 1) where the PC row was last drawn, 0 when not shown.
extern int& PC_Row;

// Redraws the window from addr, which becomes Dasm_Addr.
common::MSGS Update_Dasm(std::uint32_t addr);

// One disassembly row at 0-based screen column x, row y.
void Dasm_Line(int x, int y, std::uint32_t addr, std::uint32_t word);

// One source row; marks non-zero lets the breakpoint and PC colours of addr
// apply.
void Source_Line(int x, int y, std::uint32_t addr, const char* line, int marks);

// The full address of an interior row (from 0) drawn in source mode, 0 when
// the row shows none.
std::uint32_t Source_Row_Addr(int row);

// The interactive mode; *key is 0 on return, or the key word of Alt+C or
// Alt+M (its scan code alone) when the user switched windows with Alt held.
common::MSGS Dasm_Window(int* key);

// The module's own state back to its initial values.
void reset_dasm_window();

} // namespace debugger
