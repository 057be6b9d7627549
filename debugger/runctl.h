// Runs and steps of the target program, the board reset and the memory
// pop-ups, over the breakpoint table and the memory map.
#pragma once

#include "debugger/breakpoints.h"
#include "debugger/mem_map.h"

#include "COMMON/msgs.h"

#include <cstdint>

namespace debugger {

// ---- Texts ------------------------------------------------------------------------

inline constexpr const char* RUNNING_TEXT =
    "CPU Running: Press any key to stop, END to exit KAV5D while running";
inline constexpr const char* END_EXIT_TEXT = "KAV5D exited normaly with application running\n";

// ---- Operations -------------------------------------------------------------------

common::MSGS Run_Target(int with_breakpoints);
common::MSGS Run_With_BP();
common::MSGS Run_Free();
common::MSGS Single_Step(std::uint32_t n);
common::MSGS Step_Over(std::uint32_t n);
common::MSGS Step_Until(std::uint32_t address);
common::MSGS Reset_Target();
// A target that runs freely between commands (the link start-up lets it
// run, and so does a program started before the debugger) is halted, its
// live registers saved by the kernel and read into CTXT and PC_Appli:
// the context the next step or run starts from, which a write while it
// runs would lose to that halt. A halted target is left as it is.
common::MSGS Hold_Target();
common::MSGS Modify_Memory(std::uint32_t address, std::uint32_t count, std::uint32_t value);
// The pop-up expression editor: 1 integer, 2 float, another value a failed
// expression, 0 after Esc.
char Enter_Expression(std::uint32_t* value, char type);

} // namespace debugger
