// The memory window, as a placeholder that draws nothing.
#include "debugger/mem_window.h"

#include "debugger/globals.h"

namespace debugger {

common::MSGS Update_Mem(std::uint32_t addr)
{
    Mem_Addr = addr;
    return common::NO_ERR;
}

common::MSGS Mem_Window(int* key)
{
    if (key)
        *key = 0;
    return common::NO_ERR;
}

} // namespace debugger
