// The memory window: a grid of target words in the format Mem_Type, the
// words changed since the last refresh highlighted, and its interactive
// mode (cell cursor, typing over a cell, expression pop-ups, growing).
#pragma once

#include "COMMON/msgs.h"
#include "COMMON/textwin.h"

#include <cstdint>

namespace debugger {

// Most cells a grid holds: the grown window on a 50-row console has 188.
constexpr int MEM_CELLS_MAX = 200;

extern std::uint32_t& Mem_End;       // first address past the last cell
extern double& Q_Scale;              // 2 to the power of -Q_Bits, set at each Q format refresh
extern int& Mem_Grown;               // 1 while the interactive mode has grown the window
extern std::uint32_t& Mem_Cursor;    // address of the first cell of the cursor row
extern int& Mem_Col;                 // cursor column in the grid

// Reads and draws the grid from addr, which becomes Mem_Addr: NO_ERR or
// the failed read's code.
common::MSGS Update_Mem(std::uint32_t addr);

// Three blanks, the 32 binary digits of value (bit 31 first) and "b":
// 37 characters and the NUL.
void Bin_String(char* out, std::uint32_t value);

// 1 for the scan codes of the digit keys and of A-F.
int Hex_Key(int scan);

// 1 for Hex_Key's scan codes, Space, and the sign and point keys (main
// keyboard and keypad) when ch is the character they stand for.
int Num_Key(int scan, char ch);

// Cells per grid row of the current type in the window as it is.
int Mem_Cells_Per_Row();

// The interactive mode; *key is 0 on return, or the key word of Alt+D or
// Alt+C (its scan code alone) when the user switched windows with Alt held.
common::MSGS Mem_Window(int* key);

// The module's own state back to its initial values.
void reset_mem_window();

} // namespace debugger
