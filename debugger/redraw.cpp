// The whole-screen redraw, the window refresh and the kernel check.
#include "debugger/redraw.h"

#include "debugger/cpu_window.h"
#include "debugger/dasm_window.h"
#include "debugger/globals.h"
#include "debugger/mem_window.h"
#include "debugger/status_line.h"

#include "COMMON/kernel.h"
#include "COMMON/startup.h"
#include "COMMON/textwin.h"
#include "platform/console.h"

namespace debugger {

using common::MSGS;

MSGS Check_Target()
{
    // GET_DEBUG_CTXT overwrites DEBUG_CTXT with the address the kernel reports now. The old value
    // is kept for the comparison and written back, so later transfers keep using the block the
    // debugger started with.
    const uint32_t kept = common::DEBUG_CTXT;
    const MSGS rc = common::GET_DEBUG_CTXT();
    const bool moved = common::DEBUG_CTXT != kept;
    common::DEBUG_CTXT = kept;
    if (rc != common::NO_ERR)
        return rc;
    return moved ? common::COM_ERR : common::NO_ERR;
}

MSGS Redraw_All()
{
    MSGS rc = Check_Target();
    if (rc != common::NO_ERR)
        return rc;
    platform::window(1, 1, platform::SCREEN_COLS, platform::screen_height());
    platform::clrscr();
    common::DisableWindow(Win_Dasm);
    common::DisableWindow(Win_Cpu);
    common::DisableWindow(Win_Mem);
    common::EnableWindow(Win_Cmd);
    // The chain stops at the first update that fails. The windows after it stay undrawn and the
    // history is not shown.
    if ((rc = Update_Regs()) != common::NO_ERR || (rc = Update_Dasm(Dasm_Addr)) != common::NO_ERR ||
        (rc = Update_Mem(Mem_Addr)) != common::NO_ERR)
        return rc;
    Show_History();
    return common::NO_ERR;
}

MSGS Refresh_Windows(std::uint32_t addr)
{
    MSGS rc = Check_Target();
    if (rc != common::NO_ERR || (rc = Update_Regs()) != common::NO_ERR || (rc = Update_Mem(Mem_Addr)) != common::NO_ERR)
        return rc;
    // This is reached only after the register and memory updates succeed, so a failure leaves
    // PC_Appli unchanged. The disassembly, drawn last, starts from addr, not from the PC.
    common::PC_Appli = common::CTXT[common::CTXT_PC];
    return Update_Dasm(addr);
}

} // namespace debugger
