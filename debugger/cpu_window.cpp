// The CPU window, as a placeholder that draws nothing.
#include "debugger/cpu_window.h"

namespace debugger {

common::MSGS Update_Regs() { return common::NO_ERR; }

common::MSGS Cpu_Window(int* key)
{
    if (key)
        *key = 0;
    return common::NO_ERR;
}

} // namespace debugger
