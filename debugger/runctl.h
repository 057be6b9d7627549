// Breakpoints, runs and steps of the target program, the memory map and the
// memory pop-ups.
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>

namespace debugger {

common::MSGS Check_Mem_Map(std::uint32_t first, std::uint32_t last);
common::MSGS Set_Breakpoint(std::uint32_t address);
common::MSGS Clear_Breakpoint(std::uint32_t address); // 0 clears all
common::MSGS Show_Breakpoints();
char Is_Breakpoint(std::uint32_t address);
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

} // namespace debugger
