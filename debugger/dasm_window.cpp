// The disassembly window, as a placeholder that draws nothing: the window
// keeps its frame and empty interior until the real drawing is built.
#include "debugger/dasm_window.h"

#include "debugger/globals.h"

namespace debugger {

common::MSGS Update_Dasm(std::uint32_t addr)
{
    Dasm_Addr = addr;
    return common::NO_ERR;
}

common::MSGS Dasm_Window(int* key)
{
    if (key)
        *key = 0;
    return common::NO_ERR;
}

} // namespace debugger
