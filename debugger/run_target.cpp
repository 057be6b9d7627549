// Runs of the target program: with or without breakpoints, polling the link
// for the kernel's stop notice and the keyboard for a key that halts the
// target or, with End, leaves the debugger with the program running; and
// the halt of a target found running before the debugger writes its context.
#include "debugger/runctl.h"

#include "debugger/exec.h"
#include "debugger/globals.h"
#include "debugger/status_line.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/startup.h"
#include "platform/console.h"
#include "platform/keys.h"

namespace debugger {

using common::MSGS;

namespace {

constexpr std::uint32_t ST_REPEAT_MODE = 0x100;

enum class Stop { none, by_target, by_key };

bool any_planted()
{
    for (int i = 0; i < BP_Count; ++i)
        if (BP_Table[static_cast<std::size_t>(i)].planted)
            return true;
    return false;
}

void clear_status() { Status_Line("", ATTR_STATUS, 0, 0); }

// A failure once the breakpoint words may be in target memory: they are
// taken out again where the link still allows, and the first code stands.
MSGS failed_while_planted(MSGS rc)
{
    common::enable_Mtask();
    (void)Remove_Breakpoints();
    Show_History();
    return rc;
}

// A halt that failed: the key that asked for it is taken out of the buffer.
MSGS failed_after_key(MSGS rc)
{
    clear_status();
    platform::bioskey(0);
    return failed_while_planted(rc);
}

// The stop notice, once the acknowledge line shows it.
MSGS take_notice()
{
    uint32_t notice = 0;
    return common::recv_long(&notice);
}

// Three tests in a row, all of them finding the line active.
bool notice_pending()
{
    int active = 0;
    for (int i = 0; i < 3; ++i)
        active += common::HPI_ACK() ? 1 : 0;
    return active == 3;
}

// End: the program goes on running without breakpoint words, and the
// debugger ends with the terminal given back before anything is printed.
MSGS exit_while_running()
{
    if (any_planted()) {
        MSGS rc = common::HALT_CPU();
        if (rc != common::NO_ERR)
            return failed_after_key(rc);
        if ((rc = Remove_Breakpoints()) != common::NO_ERR || (rc = common::RUN_CPU()) != common::NO_ERR) {
            clear_status();
            platform::bioskey(0);
            Show_History();
            return rc;
        }
    }
    Quit_Debugger(END_EXIT_TEXT);
}

// Polls until the target stops itself or a key stops it. NO_ERR with the
// kind of stop, or the code of a failure, cleaned up after.
MSGS poll_until_stop(Stop& stop)
{
    for (;;) {
        if (notice_pending()) {
            stop = Stop::by_target;
            const MSGS rc = take_notice();
            return rc == common::NO_ERR ? rc : failed_while_planted(rc);
        }
        common::enable_Mtask();
        // The pass gives the processor up before it looks at the keyboard,
        // so that a long run does not keep one busy.
        common::Release_TSlice();
        if (platform::kbhit()) {
            // The target may have stopped itself just now: a halt sent into
            // its pending notice would put the link out of step, so the
            // notice is taken and the key left for later.
            common::disable_Mtask();
            if (common::HPI_ACK()) {
                stop = Stop::by_target;
                const MSGS rc = take_notice();
                return rc == common::NO_ERR ? rc : failed_while_planted(rc);
            }
            common::enable_Mtask();
            if (platform::scan_of(platform::bioskey(1)) == platform::scan::END)
                return exit_while_running(); // returns only when it failed
            const MSGS rc = common::HALT_CPU();
            if (rc != common::NO_ERR)
                return failed_after_key(rc);
            stop = Stop::by_key;
            return common::NO_ERR;
        }
        common::disable_Mtask();
    }
}

// The saved PC is one past the breakpoint word; at the end of a repeat
// block the hardware has already gone back to the block's start, which the
// context is turned back from so that the next run repeats correctly. A
// write that fails leaves the context as the kernel saved it, and its code
// is the run's: a run that went on would repeat the block wrongly.
MSGS turn_back_pc(bool& warn)
{
    const uint32_t ctx = common::DEBUG_CTXT;
    uint32_t pc = common::CTXT[common::CTXT_PC];
    const uint32_t rs = common::CTXT[common::CTXT_RS];
    const uint32_t re = common::CTXT[common::CTXT_RE];
    if (pc == rs) {
        if (Is_Breakpoint(re) && Is_Breakpoint(rs - 1))
            warn = true;
        if (Is_Breakpoint(re)) {
            pc = re;
            const uint32_t rc = common::CTXT[common::CTXT_RC] + 1;
            const uint32_t st = common::CTXT[common::CTXT_ST] | ST_REPEAT_MODE;
            MSGS written = common::putmem(ctx + common::CTXT_RC, 1, &rc);
            if (written == common::NO_ERR)
                written = common::putmem(ctx + common::CTXT_ST, 1, &st);
            if (written != common::NO_ERR)
                return written;
        } else {
            --pc;
        }
    } else {
        --pc;
    }
    common::CTXT[common::CTXT_PC] = pc;
    return common::putmem(ctx + common::CTXT_PC, 1, &pc);
}

} // namespace

MSGS Run_Target(int with_breakpoints)
{
    // One step first, so that a breakpoint at the PC does not stop the run
    // at once.
    MSGS rc = common::SSTEP_CPU();
    common::enable_Mtask();
    if (rc != common::NO_ERR)
        return rc;
    if (with_breakpoints && (rc = Plant_Breakpoints()) != common::NO_ERR)
        return failed_while_planted(rc);
    Status_Line(RUNNING_TEXT, ATTR_STATUS, 1, 0);

    common::disable_Mtask();
    if ((rc = common::RUN_CPU()) != common::NO_ERR)
        return failed_while_planted(rc);
    Stop stop = Stop::none;
    if ((rc = poll_until_stop(stop)) != common::NO_ERR)
        return rc;

    clear_status();
    common::enable_Mtask();
    rc = Remove_Breakpoints();
    if (rc == common::NO_ERR)
        rc = common::getmem(common::DEBUG_CTXT, common::CTXT_WORDS, common::CTXT.data());
    if (rc != common::NO_ERR) {
        Show_History();
        return rc;
    }
    bool warn = false;
    if (stop == Stop::by_target && (rc = turn_back_pc(warn)) != common::NO_ERR) {
        Show_History();
        return rc;
    }
    common::PC_Appli = common::CTXT[common::CTXT_PC];
    Show_History();
    if (warn) {
        Status_Line(common::Error_Strg(common::RPTB_ERR), ATTR_ERROR, 1, 0);
        platform::key_wait_pending();
    }
    return common::NO_ERR;
}

MSGS Hold_Target()
{
    uint32_t freerun = 0;
    MSGS rc = common::getmem(common::DEBUG_CTXT + common::CTXT_FREERUN, 1, &freerun);
    if (rc != common::NO_ERR || freerun == 0)
        return rc;
    if ((rc = common::HALT_CPU()) != common::NO_ERR ||
        (rc = common::getmem(common::DEBUG_CTXT, common::CTXT_WORDS, common::CTXT.data())) != common::NO_ERR)
        return rc;
    common::PC_Appli = common::CTXT[common::CTXT_PC];
    return common::NO_ERR;
}

MSGS Run_With_BP() { return Run_Target(1); }

MSGS Run_Free() { return Run_Target(0); }

} // namespace debugger
