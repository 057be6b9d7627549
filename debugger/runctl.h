// Breakpoints, runs and steps of the target program, the memory map and the
// memory pop-ups.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>

namespace debugger {

// ---- Breakpoint table -----------------------------------------------------------

constexpr int BP_MAX = 32;
// The word planted at every breakpoint address while the target runs.
constexpr std::uint32_t BP_Opcode = 0x74000008;

struct BP_ENTRY {
    std::uint32_t addr;  // target word address
    std::uint32_t code;  // the word that belongs there
    bool planted;        // BP_Opcode is in target memory in place of code
};

// Rows 0 to BP_Count-1 (globals.h) in the order they were set.
extern std::array<BP_ENTRY, BP_MAX> BP_Table;

// ---- Memory map -------------------------------------------------------------------

enum MEM_ATTR : int { MEM_BOOT = 0, MEM_VALID = 2, MEM_RESERVED = 3 };

struct MEM_MAP {
    std::uint32_t start;
    std::uint32_t length; // 0 ends the table
    int attr;
};

constexpr int MEM_MAP_ROWS = 66;
extern const std::array<MEM_MAP, MEM_MAP_ROWS> Mem_Map;

// ---- Texts ------------------------------------------------------------------------

inline constexpr const char* RUNNING_TEXT =
    "CPU Running: Press any key to stop, END to exit KAV5D while running";
inline constexpr const char* END_EXIT_TEXT = "KAV5D exited normaly with application running\n";

// ---- Operations -------------------------------------------------------------------

// OUT_MAP when any word of first..last is reserved, or the range wraps.
common::MSGS Check_Mem_Map(std::uint32_t first, std::uint32_t last);
common::MSGS Set_Breakpoint(std::uint32_t address);
common::MSGS Clear_Breakpoint(std::uint32_t address); // 0 clears all
common::MSGS Show_Breakpoints();
char Is_Breakpoint(std::uint32_t address);

// Write BP_Opcode at every unplanted row, resp. the saved word back at every
// planted one; both stop at the first failing transfer.
common::MSGS Plant_Breakpoints();
common::MSGS Remove_Breakpoints();

common::MSGS Run_Target(int with_breakpoints);
common::MSGS Run_With_BP();
common::MSGS Run_Free();
common::MSGS Single_Step(std::uint32_t n);
common::MSGS Step_Over(std::uint32_t n);
common::MSGS Step_Until(std::uint32_t address);
common::MSGS Reset_Target();
common::MSGS Modify_Memory(std::uint32_t address, std::uint32_t count, std::uint32_t value);
// The pop-up expression editor: 1 integer, 2 float, another value a failed
// expression, 0 after Esc.
char Enter_Expression(std::uint32_t* value, char type);

// The breakpoint table back to empty.
void reset_runctl();

} // namespace debugger
