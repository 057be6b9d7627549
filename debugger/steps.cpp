// Single steps, steps over calls, stepping until an address, and the board
// reset: each step redraws the windows and follows the program counter in
// the disassembly window; a key stops a sequence and stays pending.
#include "debugger/runctl.h"

#include "debugger/cpu_window.h"
#include "debugger/dasm_window.h"
#include "debugger/globals.h"
#include "debugger/mem_window.h"
#include "debugger/redraw.h"
#include "debugger/status_line.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/startup.h"
#include "platform/console.h"

#include <cstdio>

namespace debugger {

using common::MSGS;

namespace {

constexpr std::uint32_t CALL_CYCLES = 3;

constexpr bool is_call(std::uint32_t w)
{
    return (w & 0xFF000000) == 0x62000000 || (w & 0xFDE00000) == 0x70000000;
}

// The counts as the status line shows them: 32-bit signed.
void show_progress(std::uint32_t n, std::uint32_t left)
{
    char text[40];
    std::snprintf(text, sizeof text, "%ld  %ld", static_cast<long>(static_cast<std::int32_t>(n)),
                  static_cast<long>(static_cast<std::int32_t>(left)));
    Status_Line(text, ATTR_STATUS, 1, 0);
}

// The PC before the window's first row becomes that row; after its last
// row, the window moves on so that the PC is the last row.
void follow_pc(std::uint32_t pc)
{
    if (pc < Dasm_Addr)
        Dasm_Addr = pc;
    else if (pc > Dasm_End)
        Dasm_Addr += pc - Dasm_End;
}

// The CPU window first (it reads the context image), then the PC and the
// memory and disassembly windows.
MSGS redraw_after_step()
{
    MSGS rc = Update_Regs();
    if (rc != common::NO_ERR)
        return rc;
    // The step's own outcome, whatever the CPU window keeps of the image.
    if ((rc = common::getmem(common::DEBUG_CTXT + common::CTXT_PC, 1, &common::CTXT[common::CTXT_PC])) !=
        common::NO_ERR)
        return rc;
    common::PC_Appli = common::CTXT[common::CTXT_PC];
    follow_pc(common::PC_Appli);
    if ((rc = Update_Mem(Mem_Addr)) != common::NO_ERR)
        return rc;
    return Update_Dasm(Dasm_Addr);
}

// A run from a call to the word after it, counted as the call's own cycles.
MSGS run_over_call()
{
    const std::uint32_t next = common::PC_Appli + 1;
    MSGS rc = common::NO_ERR;
    if (Is_Breakpoint(next)) {
        rc = Run_With_BP();
    } else {
        // A place that takes no breakpoint runs on until a key or another
        // breakpoint stops the target. The clearing adds nothing to report:
        // a failed run reports itself, a good one took the word out.
        (void)Set_Breakpoint(next);
        rc = Run_With_BP();
        (void)Clear_Breakpoint(next);
    }
    common::enable_Mtask();
    if (rc != common::NO_ERR)
        return rc;
    common::CTXT[common::CTXT_dT] += CALL_CYCLES;
    // A count the kernel did not take would show the wrong cycles.
    if ((rc = common::putmem(common::DEBUG_CTXT + common::CTXT_dT, 1, &common::CTXT[common::CTXT_dT])) !=
        common::NO_ERR)
        return rc;
    if ((rc = redraw_after_step()) != common::NO_ERR)
        return rc;
    return platform::kbhit() ? common::USER_STOP : common::NO_ERR;
}

} // namespace

MSGS Single_Step(std::uint32_t n)
{
    MSGS rc = Remove_Breakpoints();
    if (rc != common::NO_ERR)
        return rc;
    for (std::uint32_t left = n; left > 0;) {
        common::Release_TSlice();
        rc = common::SSTEP_CPU();
        --left;
        if (rc == common::Recover1) {
            // Shown, and the key that dismisses it ends the sequence once
            // the windows are redrawn.
            Status_Line(common::Error_Strg(rc), ATTR_ERROR, 1, 0);
            left = 0;
        } else if (rc != common::NO_ERR) {
            return rc;
        }
        if ((rc = redraw_after_step()) != common::NO_ERR)
            return rc;
        if (platform::kbhit())
            return common::USER_STOP;
        if (left > 0) {
            if (Is_Breakpoint(common::PC_Appli))
                return common::NO_ERR;
            show_progress(n, left);
        }
    }
    return common::NO_ERR;
}

MSGS Step_Over(std::uint32_t n)
{
    if (platform::kbhit())
        platform::bioskey(0);
    // Whether a call is stepped over is told by the word at the PC the
    // target goes on from, not by the one shown while it ran.
    if (n != 0) {
        const MSGS rc = Hold_Target();
        if (rc != common::NO_ERR)
            return rc;
    }
    for (std::uint32_t left = n; left > 0;) {
        std::uint32_t word = 0;
        MSGS rc = common::getmem(common::PC_Appli, 1, &word);
        if (rc != common::NO_ERR || (rc = Remove_Breakpoints()) != common::NO_ERR)
            return rc;
        --left;
        if (is_call(word)) {
            if ((rc = run_over_call()) != common::NO_ERR)
                return rc;
        } else if ((rc = Single_Step(1)) == common::USER_STOP) {
            break;
        } else if (rc != common::NO_ERR) {
            return rc; // a failed step is no success
        }
        if (left > 0) {
            if (Is_Breakpoint(common::PC_Appli))
                return common::NO_ERR;
            show_progress(n, left);
        }
    }
    Status_Line(PROMPT_TEXT, ATTR_STATUS, 1, 0);
    if (n != 0) {
        common::Release_TSlice();
        platform::key_wait_pending();
    }
    return common::NO_ERR;
}

MSGS Step_Until(std::uint32_t address)
{
    for (;;) {
        const MSGS rc = Single_Step(1);
        Status_Line("", ATTR_STATUS, 0, 0);
        if (rc == common::USER_STOP)
            return common::NO_ERR;
        // A step that fails (the link lost, say) would fail again for ever.
        if (rc != common::NO_ERR || common::PC_Appli == address)
            return rc;
    }
}

MSGS Reset_Target()
{
    // The link start-up tells whether the board came back; the command
    // redraws once more afterwards and reports a screen it cannot draw.
    (void)common::KAV_reset();
    const MSGS rc = common::Init_Communication(10000);
    (void)Redraw_All();
    return rc;
}

} // namespace debugger
