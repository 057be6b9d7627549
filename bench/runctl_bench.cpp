// KAV5D's run control on the virtual board, headless: a run to a breakpoint
// 10 million instructions ahead (target: under 2 s) and XG across 1,000
// steps (target: under 3 s).
#include "debugger/globals.h"
#include "debugger/runctl.h"
#include "kav5d_bench_board.h"

#include "COMMON/kernel.h"
#include "COMMON/startup.h"
#include "vboard/vboard.h"


#include <chrono>
#include <cstdio>
#include <cstdlib>


namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t START = vboard::kOnChipBase;
constexpr uint32_t CTX = vboard::kContextAddress;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool put(uint32_t address, uint32_t word) { return common::putmem(address, 1, &word) == common::NO_ERR; }

} // namespace

int main()
{
    const kav5d_bench::DebuggerOnBoard kav5d("runctl_bench");
    if (!kav5d.ok())
        return 1;

    // The start-up leaves the kernel's idle loop running; the program goes
    // into a halted context, as LOAD puts it.
    bool ok = common::HALT_CPU() == common::NO_ERR;
    // SUBI 1,R5 / BNZ back / NOP: five million rounds, two instructions each.
    ok = ok && put(START, 0x18650001) && put(START + 1, 0x6A06FFFE) && put(START + 2, 0x0C800000) &&
              put(CTX + 8 + 5, 5'000'001) && put(CTX + common::CTXT_PC, START);
    ok = ok && debugger::Set_Breakpoint(START + 2) == common::NO_ERR;
    auto t = Clock::now();
    ok = ok && debugger::Run_With_BP() == common::NO_ERR && common::PC_Appli == START + 2;
    const double run = seconds_since(t);
    std::printf("run to a breakpoint 10 M instructions ahead: %.3f s (target 2)\n", run);

    // 1,000 NOPs, stepped through one by one.
    for (uint32_t i = 0; i <= 1000 && ok; ++i)
        ok = put(START + i, 0x0C800000);
    ok = ok && put(CTX + common::CTXT_PC, START) && debugger::Clear_Breakpoint(0) == common::NO_ERR;
    common::PC_Appli = START;
    t = Clock::now();
    ok = ok && debugger::Step_Until(START + 1000) == common::NO_ERR && common::PC_Appli == START + 1000;
    const double xg = seconds_since(t);
    std::printf("XG across 1000 steps: %.3f s (target 3)\n", xg);

    if (!ok)
        std::printf("a run or step failed\n");
    return ok && run < 2.0 && xg < 3.0 ? 0 : 1;
}
