// Host time of the debugger's three display windows on a private virtual
// board: the refresh that follows every step (CPU, disassembly and memory
// windows from the board), and the source view of a 30 000-line list file
// opened at an address near its end. Prints the mean time of each; the
// targets are under 1 ms per refresh and under 20 ms per source view.
#include "debugger/cpu_window.h"
#include "debugger/dasm_window.h"
#include "debugger/globals.h"
#include "debugger/kav5d.h"
#include "debugger/mem_window.h"
#include "debugger/redraw.h"
#include "kav5d_bench_board.h"

#include "COMMON/kernel.h"
#include "COMMON/loadstate.h"
#include "COMMON/startup.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/keys.h"
#include "vboard/vboard.h"


#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t PROG = 0x809800;
constexpr int LIST_LINES = 30000;

double ms_since(Clock::time_point t0, int n)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / n;
}

void write_list(const fs::path& path)
{
    std::ofstream f(path);
    f << ">>>> KAV5A list of bench.asm\n";
    for (int i = 0; i < LIST_LINES - 1; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "0x%08x 0x%08x          addi r1,r0   ; line %d\n",
                      PROG + static_cast<unsigned>(i), 0x02000001u, i);
        f << line;
    }
}

} // namespace

int main()
{
    const kav5d_bench::DebuggerOnBoard kav5d("kav5d_windows_bench");
    if (!kav5d.ok())
        return 1;
    vboard::Board* board = kav5d.board.get();
    const fs::path& dir = kav5d.dir;
    platform::headless_push_key(platform::keyword::ESC);
    debugger::Startup_Wait();
    platform::bioskey(0);

    // A step: PC moves on, a register and a memory word change.
    constexpr int STEPS = 2000;
    auto t0 = Clock::now();
    for (int i = 0; i < STEPS; ++i) {
        vboard::poke(*board, common::DEBUG_CTXT + common::CTXT_PC, PROG + static_cast<uint32_t>(i % 16));
        vboard::poke(*board, common::DEBUG_CTXT + common::CTXT_R0 + 1, static_cast<uint32_t>(i));
        vboard::poke(*board, PROG + 3, static_cast<uint32_t>(i));
        if (debugger::Refresh_Windows(debugger::Dasm_Addr) != common::NO_ERR) {
            std::fprintf(stderr, "kav5d_windows_bench: a refresh failed\n");
            return 1;
        }
    }
    std::printf("three-window refresh after a step: %.3f ms (target < 1 ms)\n", ms_since(t0, STEPS));

    write_list(dir / "bench.lst");
    common::set_DASM_file((dir / "bench.lst").string());
    debugger::Src_Mode = 1;
    constexpr int VIEWS = 20;
    t0 = Clock::now();
    for (int i = 0; i < VIEWS; ++i) {
        if (debugger::Update_Dasm(PROG + LIST_LINES - 40) != common::NO_ERR) {
            std::fprintf(stderr, "kav5d_windows_bench: a source view failed\n");
            return 1;
        }
    }
    std::printf("source view, %d-line list file: %.3f ms (target < 20 ms)\n", LIST_LINES, ms_since(t0, VIEWS));
    return 0;
}
