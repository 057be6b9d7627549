// The virtual board's time between programs: a program left running runs
// on over it. Small programs assembled with the project's own assembler run
// for a span of board time with the shortcuts (loops and IDLE passed over)
// and without them, and must leave the very same board; the span's bound
// and its measure on the wall clock and under a key script; and what runs
// on (a program under the kernel) and what does not (a halted program, a
// model's stand-in).
#include "asm_source.h"

#include "vboard/board_time.h"
#include "vboard/models.h"
#include "vboard/vboard.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

using vboard::Board;

constexpr uint32_t kCode = 0x809A00;
constexpr uint32_t kData = 0x809B80;
constexpr uint32_t kTimer0 = 0x808020;

// Timer 0 counts to `period` (500: a thousand cycles a round) with the
// interrupts in `enable` (0x100 its own) and GIE set: its vector branches
// to `isr`, which counts the interrupts in R3 by default.
const std::vector<std::string> kTimerSetUp = {
    "        .start  \"vec\",0x809FC9", // timer 0's vector
    "        .sect   \"vec\"",          //
    "        BR      isr",              //
    "        .sect   \"code\"",         //
    "start   LDI     0x80,DP",          // the data's page
    "        LDI     @timer,AR0",       // AR0 -> timer 0's control
    "        LDI     @period,R0",       //
    "        STI     R0,*+AR0(8)",      // its period
    "        LDI     0xC0,R0",          // GO and HLD: it counts
    "        STI     R0,*AR0",          //
};

std::vector<std::string> with_timer(std::vector<std::string> body, const std::string& enable,
                                    const std::string& isr = "isr     ADDI    1,R3",
                                    const std::string& period = "500")
{
    std::vector<std::string> src = {"        .start  \"code\",0x809A00", "        .start  \"data\",0x809B80",
                                    "        .sect   \"data\"", "timer   .word   0x808020",
                                    "period  .word   " + period};
    src.insert(src.end(), kTimerSetUp.begin(), kTimerSetUp.end());
    src.push_back("        LDI     " + enable + ",IE");
    src.push_back("        OR      0x2000,ST");
    src.insert(src.end(), body.begin(), body.end());
    src.push_back(isr);
    src.push_back("        RETI");
    return src;
}

std::vector<std::string> code(std::vector<std::string> body)
{
    std::vector<std::string> src = {"        .start  \"code\",0x809A00",
                                    "        .start  \"data\",0x809B80",
                                    "        .sect   \"data\"",
                                    "result  .word   0",
                                    "flag    .word   0",
                                    "        .sect   \"code\"",
                                    "start   LDI     0x80,DP"};
    src.insert(src.end(), body.begin(), body.end());
    return src;
}

class BoardTime : public asm_test::AsmSource {
protected:
    // A board with the kernel resident and the program running from `start`.
    std::unique_ptr<Board> running(const std::vector<std::string>& src)
    {
        TearDown();
        SetUp();
        auto board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(*board);
        run_both(src);
        EXPECT_EQ(asmcore::err_count, 0) << asm_test::console;
        std::istringstream list(take_list());
        std::string line;
        while (std::getline(list, line)) {
            unsigned address = 0, word = 0;
            if (std::sscanf(line.c_str(), "0x%x 0x%x", &address, &word) == 2)
                vboard::poke(*board, address, word);
        }
        vboard::poke(*board, vboard::kContextAddress + vboard::kCtxPC, kCode);
        vboard::cpu_load_context(*board);
        board->run = vboard::RunState::Running;
        return board;
    }
};

// Everything of the board a program can change or a later program see.
void expect_same_board(const Board& a, const Board& b, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(a.cpu.pc, b.cpu.pc);
    EXPECT_EQ(a.cpu.reg, b.cpu.reg);
    EXPECT_EQ(a.cpu.exp, b.cpu.exp);
    EXPECT_EQ(a.cpu.cycles, b.cpu.cycles);
    EXPECT_EQ(a.cpu.executed, b.cpu.executed);
    EXPECT_EQ(bool(a.cpu.idle), bool(b.cpu.idle));
    EXPECT_EQ(a.cpu.timer_half, b.cpu.timer_half);
    EXPECT_EQ(a.onchip, b.onchip);
    EXPECT_EQ(a.peripheral, b.peripheral);
    EXPECT_EQ(a.run, b.run);
    EXPECT_EQ(a.queue_count, b.queue_count);
    EXPECT_EQ(a.tx_units, b.tx_units);
}

// Passing over loops and IDLE leaves the board as running every
// instruction does, to the cycle, for programs that repeat themselves,
// that do work between, that wait for timers with and without interrupts,
// that read the timers, and that stop.
TEST_F(BoardTime, ShortcutsLeaveTheBoardAsRunningEveryInstruction)
{
    struct Case {
        const char* what;
        std::vector<std::string> src;
        uint64_t cycles;
    };
    const std::vector<Case> cases = {
        {"a branch to itself", code({"stop    BR      stop"}), 3'000'001},
        {"a delayed branch to itself",
         code({"stop    BRD     stop", "        NOP", "        NOP", "        NOP"}), 2'999'999},
        {"a poll of a flag nothing sets",
         code({"wait    LDI     @flag,R0", "        BZ      wait", "        STI     R0,@result",
               "stop    BR stop"}),
         2'000'000},
        {"work, then a loop",
         code({"        LDI     20000,R1", "count   ADDI    3,R0", "        SUBI    1,R1",
               "        BNZ     count", "        STI     R0,@result", "stop    BR      stop"}),
         2'000'000},
        {"a repeat block for ever",
         code({"round   LDI     15,RC", "        RPTB    next", "        ADDI    1,R0",
               "next    STI     R0,@result", "        BR      round"}),
         1'000'003},
        {"IDLE woken by the timer", with_timer({"sleep   IDLE", "        BR      sleep"}, "0x100"),
         2'000'000},
        {"a loop the timer interrupts", with_timer({"stop    BR      stop"}, "0x100"), 2'000'000},
        {"IDLE the timer cannot wake", with_timer({"sleep   IDLE", "        BR      sleep"}, "0"), 2'000'000},
        {"a loop beside a timer without interrupt", with_timer({"stop    BR      stop"}, "0"), 2'000'000},
        {"a loop that reads the timer",
         with_timer({"stop    LDI     *+AR0(4),R5", "        LDI     0,R5", "        BR      stop"}, "0"),
         500'000},
        {"an interrupt that leaves the loop as it was",
         with_timer({"stop    BR      stop"}, "0x100", "isr     NOP"), 2'000'000},
        {"a wait for the timer to pass a count",
         with_timer({"wait    LDI     *+AR0(4),R5", "        CMPI    30000,R5", "        BLTD    wait",
                     "        LDI     0,R5", "        NOP", "        NOP", "        LDI     *+AR0(4),R6",
                     "stop    BR      stop"},
                    "0", "isr     NOP", "100000"),
         200'000},
        {"a breakpoint after work",
         code({"        LDI     1000,R1", "count   SUBI    1,R1", "        BNZ     count",
               "        .word   0x74000008", "stop    BR      stop"}),
         1'000'000},
        {"an illegal word after a loop",
         code({"        LDI     1000,R1", "count   SUBI    1,R1", "        BNZ     count",
               "        .word   0xFFFFFFFF"}),
         1'000'000},
    };
    for (const Case& c : cases) {
        auto fast = running(c.src);
        auto slow = running(c.src);
        const uint64_t fast_cycles = vboard::run_board_time(*fast, c.cycles, true);
        const uint64_t slow_cycles = vboard::run_board_time(*slow, c.cycles, false);
        EXPECT_EQ(fast_cycles, slow_cycles) << c.what;
        expect_same_board(*fast, *slow, c.what);
    }
}

// What the programs above leave, worked out by hand.
TEST_F(BoardTime, ProgramsComeOutAsTheBoardsTimeTakesThem)
{
    // 20000 rounds of 6 cycles, then the store: well within the span.
    auto work =
        running(code({"        LDI     20000,R1", "count   ADDI    3,R0", "        SUBI    1,R1",
                      "        BNZ     count", "        STI     R0,@result", "stop    BR      stop"}));
    vboard::run_board_time(*work, 1'000'000);
    EXPECT_EQ(vboard::peek(*work, kData), 60000u);
    EXPECT_EQ(work->cpu.pc, kCode + 6);
    EXPECT_EQ(work->run, vboard::RunState::Running);

    // A count that needs more than the span is where the span leaves it:
    // a round of ADDI and BR takes 5 cycles.
    auto count = running(code({"loop    ADDI    1,R0", "        BR      loop"}));
    EXPECT_EQ(vboard::run_board_time(*count, 5'000'000), 5'000'001u); // the first boundary past it
    EXPECT_EQ(count->cpu.reg[0], 1'000'000u);

    // Timer 0 interrupts about every 1000 cycles (the processor's timers
    // do not count the cycles of taking an interrupt): R3 counts them.
    auto timer = running(with_timer({"sleep   IDLE", "        BR      sleep"}, "0x100"));
    vboard::run_board_time(*timer, 1'000'000);
    EXPECT_GE(timer->cpu.reg[3], 990u);
    EXPECT_LE(timer->cpu.reg[3], 999u);

    // Without its interrupt the timer still counts and flags itself.
    auto flag = running(with_timer({"sleep   IDLE", "        BR      sleep"}, "0"));
    vboard::run_board_time(*flag, 1'000'000);
    EXPECT_EQ(flag->cpu.reg[vboard::kIF] & 0x100, 0x100u);
    EXPECT_LT(vboard::peek(*flag, kTimer0 + 4), 500u);
    EXPECT_EQ(flag->cpu.reg[3], 0u);

    // A breakpoint stops the program as under the kernel: halted, its
    // context saved one past the breakpoint word, the halt notice queued.
    auto stop = running(code({"        LDI     1000,R1", "count   SUBI    1,R1", "        BNZ     count",
                              "        .word   0x74000008", "stop    BR      stop"}));
    vboard::run_board_time(*stop, 1'000'000);
    EXPECT_EQ(stop->run, vboard::RunState::Halted);
    EXPECT_EQ(vboard::peek(*stop, vboard::kContextAddress + vboard::kCtxPC), kCode + 5);
    EXPECT_EQ(vboard::peek(*stop, vboard::kContextAddress + vboard::kCtxFreeRun), 0u);
    EXPECT_NE(stop->tx_units, 0u); // the notice on the lines
}

// Nothing runs on a board whose program does not run: halted under the
// kernel, or stood in for by a model.
TEST_F(BoardTime, OnlyARunningProgramRunsOn)
{
    auto halted = running(code({"loop    ADDI    1,R0", "        BR      loop"}));
    halted->run = vboard::RunState::Halted;
    EXPECT_EQ(vboard::run_board_time(*halted, 1000), 0u);
    EXPECT_EQ(halted->cpu.reg[0], 0u);

    auto model = running(code({"loop    ADDI    1,R0", "        BR      loop"}));
    vboard::attach_model(*model, vboard::ModelId::KavTest, kCode, 2);
    model->run = vboard::RunState::Running;
    EXPECT_EQ(vboard::run_board_time(*model, 1000), 0u);
    EXPECT_EQ(model->cpu.reg[0], 0u);
}

// The span: the wall clock's time since the mark at 25 MHz, at most one
// second of it; under a key script always the whole second.
TEST_F(BoardTime, TheSpanIsTheTimeSinceTheMarkUpToASecond)
{
    const uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count());
    auto board = vboard::make_board(vboard::BoardKind::K51);
    ::unsetenv("KAV5_CONSOLE");
    EXPECT_EQ(vboard::board_time_since_mark(*board), 0u); // never marked
    board->time_mark_ns = now - 400'000'000;
    const uint64_t some = vboard::board_time_since_mark(*board);
    EXPECT_GE(some, 10'000'000u);
    EXPECT_LT(some, vboard::kMaxBoardTimeCycles);
    board->time_mark_ns = now - 5'000'000'000;
    EXPECT_EQ(vboard::board_time_since_mark(*board), vboard::kMaxBoardTimeCycles);
    board->time_mark_ns = now + 60'000'000'000; // the clock went back
    EXPECT_EQ(vboard::board_time_since_mark(*board), 0u);
    vboard::mark_board_time(*board);
    EXPECT_LT(vboard::board_time_since_mark(*board), vboard::kMaxBoardTimeCycles / 10);

    ::setenv("KAV5_CONSOLE", "script", 1);
    EXPECT_EQ(vboard::board_time_since_mark(*board), vboard::kMaxBoardTimeCycles);
    ::unsetenv("KAV5_CONSOLE");
}

} // namespace
