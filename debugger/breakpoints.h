// The breakpoint table: up to 32 addresses with the words that belong
// there, planted into target memory only while the target runs, and the
// box that lists them.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>

namespace debugger {

constexpr int BP_MAX = 32;
// The word planted at every breakpoint address while the target runs.
constexpr std::uint32_t BP_Opcode = 0x74000008;

struct BP_ENTRY {
    std::uint32_t addr;  // target word address
    std::uint32_t code;  // the word that belongs there
    bool planted;        // BP_Opcode is in target memory in place of code
};

// Rows 0 to BP_Count-1 in the order they were set.
extern std::array<BP_ENTRY, BP_MAX>& BP_Table;
extern int& BP_Count;

common::MSGS Set_Breakpoint(std::uint32_t address);
common::MSGS Clear_Breakpoint(std::uint32_t address); // 0 clears all
char Is_Breakpoint(std::uint32_t address);

// Write BP_Opcode at every unplanted row, resp. the saved word back at every
// planted one; both stop at the first failing transfer.
common::MSGS Plant_Breakpoints();
common::MSGS Remove_Breakpoints();

// The box of the table's addresses (DB, F6); waits for a key and reads it.
common::MSGS Show_Breakpoints();

// The breakpoint table back to empty.
void reset_breakpoints();

} // namespace debugger
