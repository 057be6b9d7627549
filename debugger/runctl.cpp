// Breakpoints and run control, as placeholders: nothing is run or set, and
// each operation answers UNKN_ERR until it is built.
#include "debugger/runctl.h"

namespace debugger {

using common::MSGS;

MSGS Check_Mem_Map(std::uint32_t, std::uint32_t) { return common::NO_ERR; }
MSGS Set_Breakpoint(std::uint32_t) { return common::UNKN_ERR; }
MSGS Clear_Breakpoint(std::uint32_t) { return common::UNKN_ERR; }
MSGS Show_Breakpoints() { return common::UNKN_ERR; }
char Is_Breakpoint(std::uint32_t) { return 0; }
MSGS Run_With_BP() { return common::UNKN_ERR; }
MSGS Run_Free() { return common::UNKN_ERR; }
MSGS Single_Step(std::uint32_t) { return common::UNKN_ERR; }
MSGS Step_Over(std::uint32_t) { return common::UNKN_ERR; }
MSGS Step_Until(std::uint32_t) { return common::UNKN_ERR; }
MSGS Reset_Target() { return common::UNKN_ERR; }
MSGS Modify_Memory(std::uint32_t, std::uint32_t, std::uint32_t) { return common::UNKN_ERR; }
char Enter_Expression(std::uint32_t*, char) { return 0; }

} // namespace debugger
