// Host cost of a program's start on the virtual board after the board was
// left alone for a second or more: taking the board (opening its state file)
// runs a program left running on over that time, up to a second of board
// time, before the program's first exchange. Shown for a board left halted,
// with the kernel's idle loop, in an endless loop, in IDLE waiting for a
// 1 kHz timer interrupt, in a loop under that interrupt, and running
// SAMPLE's Fibonacci rounds (work that must be run, not passed over), each
// with its excess over the board with the idle kernel. The target: a start
// after an endless loop costs at most a quarter of a second more.
#include "vboard/board_time.h"
#include "vboard/residency.h"
#include "vboard/vboard.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Words = std::vector<std::pair<uint32_t, uint32_t>>; // address, word

// Timer 0 at 1 kHz (12500 counts of two cycles) with its interrupt; the
// handler counts in R3:
//   809a00 start LDI 0x80,DP / LDI @timer,AR0 / LDI @period,R0 / STI R0,*+AR0(8)
//   809a04       LDI 0xC0,R0 / STI R0,*AR0 / LDI 0x100,IE / OR 0x2000,ST
//   809a08 sleep IDLE / BR sleep
//   809a0a loop  BR loop
//   809a0b isr   ADDI 1,R3 / RETI
const Words kTimerProgram = {
    {0x809FC9, 0x60809A0B}, {0x809B80, 0x00808020}, {0x809B81, 0x000030D4}, {0x809A00, 0x08700080},
    {0x809A01, 0x08289B80}, {0x809A02, 0x08209B81}, {0x809A03, 0x15400008}, {0x809A04, 0x086000C0},
    {0x809A05, 0x1540C000}, {0x809A06, 0x08760100}, {0x809A07, 0x10752000}, {0x809A08, 0x06000000},
    {0x809A09, 0x60809A08}, {0x809A0A, 0x60809A0A}, {0x809A0B, 0x02630001}, {0x809A0C, 0x78000000},
};
constexpr uint32_t kBranchToLoop = 0x60809A0A; // BR loop, in place of IDLE

// The code and data words of a list file.
Words list_words(const std::string& path)
{
    Words words;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        unsigned address = 0, word = 0;
        if (std::sscanf(line.c_str(), "0x%x 0x%x", &address, &word) == 2)
            words.emplace_back(address, word);
    }
    return words;
}

struct Scenario {
    const char* what;
    bool running;
    Words words;
    uint32_t entry;
};

// The board as the program before left it, a second or more ago.
void leave(vboard::Board& board, const Scenario& s)
{
    vboard::start_kernel(board);
    for (const auto& [address, word] : s.words)
        vboard::poke(board, address, word);
    if (s.entry != 0)
        vboard::poke(board, vboard::kContextAddress + vboard::kCtxPC, s.entry);
    if (s.running) {
        vboard::cpu_load_context(board);
        board.run = vboard::RunState::Running;
    }
    board.time_mark_ns = 1; // long ago
}

// Seconds of host time to take the board as a program's first port access
// does: open the state file, run the board on, let it go.
double take_board(const std::string& path)
{
    using Clock = std::chrono::steady_clock;
    vboard::StateFile state;
    std::string error;
    const auto start = Clock::now();
    if (!vboard::open_state_file(state, vboard::BoardKind::K51, path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    vboard::lock_state_file(state);
    vboard::catch_up(*state.board);
    vboard::unlock_state_file(state);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    vboard::close_state_file(state);
    return seconds;
}

} // namespace

int main()
{
    ::unsetenv("KAV5_CONSOLE"); // the wall clock decides: the mark is long ago, so a whole second
    Words loop = kTimerProgram;
    for (auto& [address, word] : loop)
        if (address == 0x809A08)
            word = kBranchToLoop;
    const std::vector<Scenario> scenarios = {
        {"halted", false, {}, 0},
        {"idle kernel", true, {}, 0},
        {"endless loop (BR to itself)", true, kTimerProgram, 0x809A0A},
        {"IDLE, 1 kHz timer interrupt", true, kTimerProgram, 0x809A00},
        {"loop, 1 kHz timer interrupt", true, loop, 0x809A00},
        {"SAMPLE's Fibonacci rounds", true, list_words(KAV_BINARY_DIR "/target/SAMPLE.KAV"), 0x809A00},
    };
    char folder[] = "/tmp/board_time_bench_XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string path = std::string(folder) + "/board.state";
    constexpr int kRuns = 3;
    double idle = 0;
    std::printf("a start after a second or more of board time left alone (best of %d):\n", kRuns);
    for (const Scenario& s : scenarios) {
        double best = 1e9;
        for (int run = 0; run < kRuns; ++run) {
            vboard::StateFile state;
            std::string error;
            if (!vboard::open_state_file(state, vboard::BoardKind::K51, path, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            leave(*state.board, s);
            vboard::close_state_file(state);
            best = std::min(best, take_board(path));
        }
        if (std::string(s.what) == "idle kernel")
            idle = best;
        std::printf("  %-32s %8.1f ms", s.what, best * 1e3);
        if (idle > 0 && s.running && std::string(s.what) != "idle kernel")
            std::printf("  (%+.1f ms over the idle kernel)", (best - idle) * 1e3);
        std::printf("\n");
    }
    std::filesystem::remove_all(folder);
    return 0;
}
